#pragma once
// The server's per-request log lines. Paths are written up to their first
// "?": query strings carry proxied upstream URLs and must not reach the log.

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http_request.h"
#include "server/http_response.h"

namespace vp {

std::string path_for_log(const std::string& path);

// "<method> <path> -> <status> <reason> (<bytes> bytes) in <ms>ms"
std::string access_line(const HttpRequest& request, const HttpResponse& response, size_t bytes_sent,
                        int64_t duration_ms);

}  // namespace vp
