/*
 * Fetches a URL on a libcurl handle made for that one call and released on every return path. Both
 * public functions get their handle from new_handle, which sets what they share, then add what
 * differs: a body sink for the download, a request without a body for the test. No state is kept
 * between calls.
 */
#include "http/url_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "frame/credential_mask.h"
#include "frame/vyk_functions.h"
#include "http/curl_callbacks.h"
#include "http/transfer_policy.h"

namespace catalog::http {

namespace {

constexpr const char* kContext = "NativeCurl";
constexpr const char* kUserAgent = "Orvel/1.0 (tvOS)";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

void sink_log(int32_t level, const std::string& message) { catalog_log_message(level, kContext, message.c_str()); }

// Null when libcurl gives no handle, so callers check before they set more options. The time limit
// covers the whole transfer, connecting and redirects included. libcurl copies the URL string, so
// `url` need not outlive this call.
EasyHandle new_handle(const std::string& url, long timeout_seconds) {
  EasyHandle handle(curl_easy_init());
  if (!handle) return handle;
  apply_transfer_policy(handle.get());
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeout_seconds);
  return handle;
}

}  // namespace

bool download_to_string(const char* url, std::string& buffer) {
  // Must come first: building a std::string from a null pointer is undefined.
  if (!url) return false;
  sink_log(0, "Starting download: " + log::mask_credentials(url));
  EasyHandle handle = new_handle(url, 300);
  if (!handle) return false;
  // Collected apart from `buffer`, so a transfer that breaks halfway leaves the caller's text as
  // it was.
  std::string body;
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle.get());
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  handle.reset();
  // Checked before the status, because a connection lost in mid-body can still have delivered a
  // 200.
  if (code != CURLE_OK) {
    sink_log(3, std::string("Download failed: ") + curl_easy_strerror(code));
    return false;
  }
  if (status < 200 || status > 299) {
    // An error page is not the document that was asked for.
    sink_log(3, "Download failed: HTTP " + std::to_string(status) + " (" + std::to_string(body.size()) + " bytes)");
    return false;
  }
  sink_log(0, "Download finished: " + std::to_string(status) + " (" + std::to_string(body.size()) + " bytes)");
  buffer = std::move(body);
  return true;
}

bool test_url(const std::string& url) {
  sink_log(0, "Testing URL: " + log::mask_credentials(url));
  EasyHandle handle = new_handle(url, 30);
  if (!handle) return false;
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  const CURLcode code = curl_easy_perform(handle.get());
  long status = 0;
  // Stays 0 in the log when the transfer failed.
  if (code == CURLE_OK) curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  sink_log(0, "Test URL result: " + std::to_string(status) + " (res=" + std::to_string(static_cast<int>(code)) + ")");
  return code == CURLE_OK && status == 200;
}

}  // namespace catalog::http
