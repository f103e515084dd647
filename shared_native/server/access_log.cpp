/*
 * Formats the log line for an answered request, with its query string cut off.
 */
#include "server/access_log.h"

namespace vp {

// Without a "?", find returns npos and substr keeps the whole path.
std::string path_for_log(const std::string& path) { return path.substr(0, path.find('?')); }

std::string access_line(const HttpRequest& request, const HttpResponse& response, size_t bytes_sent,
                        int64_t duration_ms) {
  return request.method + " " + path_for_log(request.path) + " -> " + std::to_string(response.status) + " " +
         response.reason + " (" + std::to_string(bytes_sent) + " bytes) in " + std::to_string(duration_ms) + "ms";
}

}  // namespace vp
