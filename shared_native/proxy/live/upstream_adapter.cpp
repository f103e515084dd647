/*
 * Chooses the adapter for a live URL from marks in its text alone, with no request made, and
 * shortens a masked URL into the session name for log records.
 */
#include "proxy/live/upstream_adapter.h"

#include <algorithm>
#include <cctype>

#include "frame/credential_mask.h"
#include "proxy/live/hls_adapter.h"
#include "proxy/live/http_ts_adapter.h"

namespace vp {

bool is_hls_url(const std::string& url) {
  // Compared on a lower-cased copy, so "protocol%3DHLS" matches too; the adapter still gets the
  // URL as it came.
  std::string lower(url);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(".m3u8") != std::string::npos || lower.find("protocol=hls") != std::string::npos ||
         lower.find("protocol%3dhls") != std::string::npos;
}

std::unique_ptr<UpstreamAdapter> make_upstream_adapter(const std::string& url, std::shared_ptr<IptvLog> log) {
  if (is_hls_url(url)) return std::make_unique<HlsAdapter>(url, std::move(log));
  return std::make_unique<HttpTsAdapter>(url, std::move(log));
}

std::string adapter_log_session(const std::string& url) {
  return catalog::log::masked_prefix(url, 32, catalog::log::UrlDetail::kOrigin);
}

}  // namespace vp
