#include "http/xtream_login_check.h"

#include <simdjson.h>

#include "frame/credential_mask.h"
#include "frame/vyk_functions.h"
#include "http/http_client.h"
#include "xtream/url_builders.h"

namespace catalog::http {

bool xtream_account_authorised(const std::string& json) {
  simdjson::dom::parser parser;
  simdjson::dom::element auth;
  if (parser.parse(json).at_key("user_info").at_key("auth").get(auth) != simdjson::SUCCESS) return false;
  int64_t number = 0;
  std::string_view text;
  bool flag = false;
  if (auth.get_int64().get(number) == simdjson::SUCCESS) return number == 1;
  if (auth.get_string().get(text) == simdjson::SUCCESS) return text == "1";
  if (auth.get_bool().get(flag) == simdjson::SUCCESS) return flag;
  return false;
}

bool check_xtream_login(const std::string& server, const std::string& username, const std::string& password) {
  const std::string url = xtream::login_url(server, username, password);
  const std::string masked = log::mask_credentials(url);
  catalog_log_message(0, "NativeCurl", ("Testing login: " + masked).c_str());
  HttpClient client(nullptr);
  const HttpResult result = client.get(url, {}, false, 30);
  const bool ok = result.error.empty() && result.status_code >= 200 && result.status_code <= 299 &&
                  xtream_account_authorised(result.body);
  catalog_log_message(0, "NativeCurl",
                      ("Login test result: " + std::to_string(result.status_code) + (ok ? " (authorised)" : " (refused)"))
                          .c_str());
  return ok;
}

}  // namespace catalog::http
