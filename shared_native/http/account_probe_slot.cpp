// The account probe: the panel's own answer to a login request, whatever its
// status, so that the caller can show a panel's error page or JSON error.
// Null, with the last error untouched, for a null argument or a transfer that
// did not complete.
#include <string>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "http/url_fetch.h"
#include "xtream/url_builders.h"

extern "C" char* catalog_xstream_get_provider_basics(const char* server, const char* username, const char* password) {
  if (!server || !username || !password) return nullptr;
  return vyk::api::quiet<char*>(nullptr, [&]() -> char* {
    const std::string url = catalog::xtream::login_url(server, username, password);
    std::string body;
    long status = 0;
    if (!catalog::http::fetch_body(url.c_str(), body, status)) return nullptr;
    return vyk::api::copy_to_c_string(body);
  });
}
