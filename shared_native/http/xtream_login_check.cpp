/*
 * Logs in to a panel and judges its answer from the HTTP status and the JSON account document.
 * check_xtream_login fetches the document and passes a 2xx body to xtream_account_authorised; the
 * refusal and unreadable checks work on a status and body the caller already has. Each check
 * parses the body afresh and keeps nothing between calls.
 */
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
  // simdjson carries an error along the chain, so broken JSON, a missing user_info and a missing
  // auth all end in this one test.
  if (parser.parse(json).at_key("user_info").at_key("auth").get(auth) != simdjson::SUCCESS) return false;
  int64_t number = 0;
  std::string_view text;
  bool flag = false;
  if (auth.get_int64().get(number) == simdjson::SUCCESS) return number == 1;
  if (auth.get_string().get(text) == simdjson::SUCCESS) return text == "1";
  if (auth.get_bool().get(flag) == simdjson::SUCCESS) return flag;
  return false;
}

namespace {
// Returns a copy because the view points into the parser's memory. A missing key or a value that
// is not text gives an empty string.
std::string text_at(simdjson::dom::element object, const char* key) {
  std::string_view text;
  if (!object.is_object() || object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// Not the opposite of xtream_account_authorised: an auth of 2, "" or null is neither accepted
// there nor a refusal here.
bool auth_refuses(simdjson::dom::element auth) {
  int64_t number = 0;
  std::string_view text;
  bool flag = true;
  if (auth.get_int64().get(number) == simdjson::SUCCESS) return number == 0;
  if (auth.get_string().get(text) == simdjson::SUCCESS) return text == "0";
  if (auth.get_bool().get(flag) == simdjson::SUCCESS) return !flag;
  return false;
}
}  // namespace

std::optional<std::string> xtream_refusal(int status, const std::string& body) {
  const bool refused_by_status = status == 401 || status == 403;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) != simdjson::SUCCESS || !root.is_object()) {
    // An empty string is still a refusal, just one without words; nullopt means no refusal. An
    // HTML page with 403 gives the first, with 500 the second.
    if (refused_by_status) return std::string();
    return std::nullopt;
  }
  simdjson::dom::element user_info;
  // True for a user_info of any type, even null or []. An "error" text beside it then does not
  // count as a refusal by itself.
  const bool has_user_info = root["user_info"].get(user_info) == simdjson::SUCCESS;
  std::string words = has_user_info ? text_at(user_info, "message") : std::string();
  if (words.empty()) words = text_at(root, "message");
  const std::string error = text_at(root, "error");
  if (words.empty()) words = error;
  simdjson::dom::element auth;
  const bool refused_by_auth =
      has_user_info && user_info["auth"].get(auth) == simdjson::SUCCESS && auth_refuses(auth);
  // A "message" supplies words but never decides: {"message":"hi"} with status 200 returns
  // nullopt.
  if (refused_by_status || refused_by_auth || (!has_user_info && !error.empty())) return words;
  return std::nullopt;
}

std::optional<std::string> xtream_login_unreadable(int status, const std::string& body) {
  if (status < 200 || status > 299) return std::nullopt;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) == simdjson::SUCCESS && root.is_object()) return std::nullopt;
  const auto first = body.find_first_not_of(" \t\r\n");
  // An empty or blank body has no first character, so npos is ruled out before indexing; such a
  // body gets the second text.
  if (first != std::string::npos && body[first] == '<') {
    return std::string("The panel answered the login with a web page instead of the account. Check the server "
                       "address");
  }
  return std::string("The panel's answer to the login was cut short or is not JSON. Try again later");
}

bool check_xtream_login(const std::string& server, const std::string& username, const std::string& password) {
  const std::string url = xtream::login_url(server, username, password);
  const std::string masked = log::mask_credentials(url);
  catalog_log_message(0, "NativeCurl", ("Testing login: " + masked).c_str());
  HttpClient client(nullptr);
  const HttpResult result = client.get(url, {}, false, 30);
  // The body is parsed only after a clean transfer with a 2xx status. False therefore also covers
  // a timeout or a server error, not just a rejected password.
  const bool ok = result.error.empty() && result.status_code >= 200 && result.status_code <= 299 &&
                  xtream_account_authorised(result.body);
  catalog_log_message(0, "NativeCurl",
                      ("Login test result: " + std::to_string(result.status_code) + (ok ? " (authorised)" : " (refused)"))
                          .c_str());
  return ok;
}

}  // namespace catalog::http
