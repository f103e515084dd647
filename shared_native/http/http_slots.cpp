// Table functions of the HTTP client (slots 169 to 172) and the URL and
// login tests (slots 40 to 42). Each builds what it needs per call; a cache
// handle passed in stays owned by the caller.
#include <memory>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "http/ca_bundle.h"
#include "http/http_client.h"
#include "http/http_json.h"
#include "http/url_fetch.h"
#include "http/xtream_login_check.h"

using catalog::http::HttpCache;
using catalog::http::HttpClient;
using vyk::api::quiet;
using vyk::api::reporting;

namespace {

// Borrows the caller's cache: the client never closes it.
std::shared_ptr<HttpCache> borrow(void* cache) {
  // The deleter does nothing, so the caller must keep the cache open until the call returns; the
  // client that holds this pointer lives no longer than that.
  return std::shared_ptr<HttpCache>(static_cast<HttpCache*>(cache), [](HttpCache*) {});
}

// Checks the URL before the operation runs, so the callers' lambdas may turn it into a
// std::string. A failed transfer still gives JSON with its error filled in.
template <typename Operation>
char* run_operation(const char* url, Operation&& operation) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!url) {
      vyk::api::set_last_error("URL is null");
      return nullptr;
    }
    char* json = catalog::http::http_result_to_json(operation());
    if (!json) vyk::api::set_last_error("Out of memory");
    return json;
  });
}

}  // namespace

extern "C" char* catalog_http_get(void* cache, const char* url, const char* headers_json, bool use_cache,
                                  uint32_t timeout_sec) {
  return run_operation(url, [&] {
    // With no cache handle the client has nothing to look up or store, whatever use_cache says.
    HttpClient client(cache ? borrow(cache) : nullptr);
    return client.get(url, catalog::http::parse_headers_json(headers_json), use_cache, timeout_sec);
  });
}

extern "C" char* catalog_http_post(const char* url, const char* body, const char* headers_json, uint32_t timeout_sec) {
  return run_operation(url, [&] {
    HttpClient client(nullptr);
    // A std::string must not be built from a null pointer, so a null body is sent as an empty one.
    return client.post(url, body ? body : "", catalog::http::parse_headers_json(headers_json), timeout_sec);
  });
}

extern "C" char* catalog_http_download(void* cache, const char* url, const char* headers_json, bool use_cache) {
  return run_operation(url, [&] {
    HttpClient client(cache ? borrow(cache) : nullptr);
    // No guard is passed, so this download has no cancel flag, stall limit or size limit; the
    // client's default of 300 seconds for the whole download still bounds it.
    return client.download(url, catalog::http::parse_headers_json(headers_json), use_cache);
  });
}

extern "C" void catalog_http_set_ca_bundle(const char* path) {
  // Null and an empty path mean the same.
  vyk::api::reporting_void([&] { catalog::http::configure_ca_bundle(path ? path : ""); });
}

extern "C" bool catalog_xstream_test_login(const char* server, const char* username, const char* password) {
  // Returns before any request and without setting the last error.
  if (!server || !username || !password) return false;
  return quiet<bool>(false, [&] { return catalog::http::check_xtream_login(server, username, password); });
}

extern "C" bool catalog_test_url(const char* url) {
  if (!url) return false;
  return quiet<bool>(false, [&] { return catalog::http::test_url(url); });
}
