#include "proxy/live/http_ts_adapter.h"

#include <curl/curl.h>

#include "http/transfer_policy.h"

namespace vp {

HttpTsAdapter::HttpTsAdapter(std::string url, std::shared_ptr<IptvLog> log)
    : url_(std::move(url)), log_(std::move(log)) {}

HttpTsAdapter::~HttpTsAdapter() { stop(); }

bool HttpTsAdapter::start() {
  thread_.start([this] { log_->log(adapter_log_session(url_), name(), kIptvInfo, "Starting upstream fetch: " + url_); },
                [this] { fetch(); });
  return true;
}

void HttpTsAdapter::stop() { thread_.stop(); }

size_t HttpTsAdapter::write_body(char* data, size_t size, size_t count, void* self) {
  auto* adapter = static_cast<HttpTsAdapter*>(self);
  size_t bytes = size * count;
  if (!adapter->thread_.running()) return 0;
  if (adapter->data_callback_) adapter->data_callback_(reinterpret_cast<const uint8_t*>(data), bytes);
  return adapter->thread_.running() ? bytes : 0;
}

// Called by libcurl about once a second even while no byte arrives, so a stop
// ends a silent transfer without waiting for the low-speed limit.
int HttpTsAdapter::progress(void* self, long long, long long, long long, long long) {
  return static_cast<HttpTsAdapter*>(self)->thread_.running() ? 0 : 1;
}

void HttpTsAdapter::fetch() {
  const std::string session = adapter_log_session(url_);
  CURL* handle = curl_easy_init();
  if (!handle) {
    log_->log(session, name(), kIptvError, "Failed to initialize CURL");
    if (error_callback_) error_callback_("Failed to initialize CURL");
    return;
  }
  // http and https only, also after redirects: a panel cannot send the proxy to file:// or elsewhere.
  catalog::http::apply_transfer_policy(handle);
  log_->log(session, name(), kIptvDebug, "CURL perform starting");
  curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpTsAdapter::write_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HttpTsAdapter::progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // An error page is no part of the stream: it ends the transfer as an error.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1000L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    log_->log(session, name(), kIptvInfo, "Upstream fetch completed normally");
  } else if (thread_.running()) {
    std::string message = std::string("CURL error: ") + curl_easy_strerror(code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      // The engine reads the status: a stream the upstream does not have is not asked for again.
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      message = "CURL error: HTTP " + std::to_string(status);
    }
    if (code == CURLE_OPERATION_TIMEDOUT) message += " (low-speed timeout - connection stalled)";
    if (code == CURLE_COULDNT_CONNECT) message += " (connection refused or timeout)";
    if (code == CURLE_COULDNT_RESOLVE_HOST) message += " (DNS resolution failed)";
    log_->log(session, name(), kIptvError, "Upstream fetch failed: " + message);
    if (error_callback_) error_callback_(message);
  }
  curl_easy_cleanup(handle);
  thread_.finished();
}

}  // namespace vp
