#pragma once
// Which requests count as coming from this machine's own user.
//
// A loopback peer alone is not enough: a web page in a local browser can make
// the browser send requests to 127.0.0.1 (and a rebound DNS name can point
// there). Such requests carry the page's Host or Origin, so trust needs a
// loopback peer whose Host names this server ("127.0.0.1:<port>" or
// "localhost:<port>"; the bare name when the port is 80) and whose Origin,
// when present, is this server's own origin.

#include <cstdint>

#include "server/http_request.h"

namespace vp {

bool is_trusted_client(bool peer_is_loopback, const HttpRequest& request, uint16_t own_port);

}  // namespace vp
