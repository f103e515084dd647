#include "http/ca_bundle.h"

#include <curl/curl.h>

#include <mutex>

namespace catalog::http {

namespace {
std::mutex g_ca_mutex;
std::string g_ca_path;
}  // namespace

void set_ca_bundle(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_ca_mutex);
  g_ca_path = path;
}

std::string ca_bundle() {
  std::lock_guard<std::mutex> guard(g_ca_mutex);
  return g_ca_path;
}

void apply_ca_bundle(CURL* handle) {
  const std::string path = ca_bundle();
  if (!path.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, path.c_str());
}

}  // namespace catalog::http
