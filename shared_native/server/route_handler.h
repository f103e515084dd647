#pragma once
// The function types that owners of routes register with the local server.
// The server keeps a copy of each handler per route and calls it on a worker
// thread without holding any server lock, so a handler may add or remove
// routes. Handlers may be called on several threads at once.
//
// An exception derived from std::exception thrown by a RouteHandler becomes a
// 500 response with its text; thrown by a StreamRouteHandler it counts as a
// decline.

#include <functional>
#include <optional>

#include "server/http_request.h"
#include "server/http_response.h"

namespace vp {

using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;
// An empty result declines the request, which goes on to the buffered routes.
using StreamRouteHandler = std::function<std::optional<HttpStreamResponse>(const HttpRequest&)>;

}  // namespace vp
