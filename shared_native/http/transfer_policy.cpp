#include "http/transfer_policy.h"

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <mutex>

#include "http/ca_bundle.h"

namespace catalog::http {

namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::mutex g_resolve_mutex;
// libcurl reads a resolve list during the transfer without copying it, so
// every list ever set stays alive; the back one is current (null: none).
std::deque<std::unique_ptr<curl_slist, SlistDeleter>> g_resolve_lists;

curl_slist* current_resolve_list() {
  std::lock_guard<std::mutex> guard(g_resolve_mutex);
  return g_resolve_lists.empty() ? nullptr : g_resolve_lists.back().get();
}

}  // namespace

void set_resolve_overrides(const std::vector<std::string>& entries) {
  curl_slist* list = nullptr;
  for (const auto& entry : entries) {
    if (curl_slist* grown = curl_slist_append(list, entry.c_str())) list = grown;
  }
  std::lock_guard<std::mutex> guard(g_resolve_mutex);
  g_resolve_lists.emplace_back(list);
}

void apply_transfer_policy(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  apply_ca_bundle(handle);
  if (curl_slist* resolve = current_resolve_list()) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
}

}  // namespace catalog::http
