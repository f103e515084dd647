/*
 * Keeps the process-wide CA bundle path and puts it on curl handles. Setters replace the path
 * under the mutex and pass it on to the error reporter; each handle set-up reads a fresh copy, so
 * a change applies from the next set-up on.
 */
#include "http/ca_bundle.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <filesystem>

#include "frame/error_report.h"
#include "frame/logger.h"

namespace catalog::http {

namespace {
constexpr const char* kComponent = "HttpClientTLS";

std::mutex g_ca_mutex;
std::string g_ca_path;
// Limits the line about the default trust store to one per process; the exchange lets a single
// thread win.
std::atomic<bool> g_absence_logged{false};
}  // namespace

void set_ca_bundle(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(g_ca_mutex);
    g_ca_path = path;
  }
  // The error reports leave the process over TLS too, with the same trust.
  log::ErrorReporter::process().set_ca_bundle(path);
}

std::string ca_bundle() {
  std::lock_guard<std::mutex> guard(g_ca_mutex);
  return g_ca_path;
}

void configure_ca_bundle(const std::string& path) {
  set_ca_bundle(path);
  if (path.empty()) {
    log::info("CA bundle cleared", kComponent);
    return;
  }
  // With an error code these calls do not throw. A missing file is no error and logs exists=false,
  // size=0, while a directory exists but has no file size and logs stat_error.
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  uintmax_t size = 0;
  if (exists && !error) {
    size = std::filesystem::file_size(path, error);
  }
  std::string line = "CA bundle path set: " + path + " (exists=" + (exists ? "true" : "false");
  if (error) {
    line += ", stat_error=" + error.message();
  } else {
    line += ", size=" + std::to_string(exists ? size : 0);
  }
  log::info(line + ")", kComponent);
}

void apply_ca_bundle(CURL* handle) {
  const std::string path = ca_bundle();
  if (!path.empty()) {
    // libcurl copies the string, so the local path may end with this function.
    curl_easy_setopt(handle, CURLOPT_CAINFO, path.c_str());
    log::debug("Applying CAINFO: " + path, kComponent);
  } else if (!g_absence_logged.exchange(true)) {
    log::debug("No CA bundle configured; using default trust store", kComponent);
  }
}

}  // namespace catalog::http
