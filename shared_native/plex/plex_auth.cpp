/*
 * Talks to the account service for PIN sign-in and the home user list. A caller runs
 * begin_pin_flow once, shows the code, then repeats poll_pin_token with the returned id until a
 * token arrives; that token is what list_home_users takes. No state is kept between calls, and
 * each failure comes back as an empty optional without a reason.
 */
#include "plex/plex_auth.h"

#include "frame/json_writer.h"
#include "http/http_client.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

namespace catalog::plex {

namespace {

// The PIN id as text: account services send it as a number, older ones as a
// string.
std::optional<std::string> pin_id_text(simdjson::dom::element root) {
  if (auto text = string_member(root, "id")) return std::string(*text);
  if (auto number = int_member(root, "id")) return std::to_string(*number);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> begin_pin_flow(const char* client_identifier, const char* product, const char* version,
                                          const char* device) {
  const std::string url = account_origin() + "/api/v2/pins";
  http::HeaderMap headers = build_plex_headers(client_identifier, nullptr);
  // Null keeps whatever build_plex_headers set; an empty string replaces it.
  if (product) headers["X-Plex-Product"] = product;
  if (version) headers["X-Plex-Version"] = version;
  if (device) headers["X-Plex-Device"] = device;
  http::HttpClient client(nullptr);
  const http::HttpResult result = client.post(url, "{}", headers, kRequestTimeoutSeconds);
  if (result.status_code < 200 || result.status_code > 299) return std::nullopt;
  auto root = parse_json(result.body);
  if (!root) return std::nullopt;
  auto code = string_member(*root, "code");
  if (!code) return std::nullopt;
  auto id = pin_id_text(*root);
  if (!id) return std::nullopt;
  std::string out = "{\"id\": ";
  // append_escaped writes the surrounding quotes too, so the literals here add none.
  json::append_escaped(out, *id);
  out += ", \"code\": ";
  json::append_escaped(out, *code);
  out += ", \"verification_url\": ";
  json::append_escaped(out, account_link_page());
  return out + "}";
}

std::optional<std::string> poll_pin_token(const char* client_identifier, const char* pin_id) {
  if (!pin_id) return std::nullopt;
  const std::string url = account_origin() + "/api/v2/pins/" + pin_id;
  http::HttpClient client(nullptr);
  const http::HttpResult result =
      client.get(url, build_plex_headers(client_identifier, nullptr), false, kRequestTimeoutSeconds);
  if (result.status_code != 200) return std::nullopt;
  auto root = parse_json(result.body);
  if (!root) return std::nullopt;
  auto token = string_member(*root, "authToken");
  // A null or empty token means the PIN is not linked yet. The caller sees the same empty result
  // as for a failed request, so it can simply poll again.
  if (!token || token->empty()) return std::nullopt;
  std::string out = "{\"token\":";
  json::append_escaped(out, *token);
  return out + "}";
}

std::optional<std::string> list_home_users(const char* client_identifier, const char* account_token) {
  const std::string url = account_origin() + "/api/v2/home/users";
  // Kept in a named string because the header builder below receives a pointer into it.
  const std::string token = token_for(url, account_token);
  http::HttpClient client(nullptr);
  http::HttpResult result =
      client.get(url, build_plex_headers(client_identifier, token.c_str()), false, kRequestTimeoutSeconds);
  // Parsing serves as a check alone; the body is returned exactly as received.
  if (result.status_code != 200 || !parse_json(result.body)) return std::nullopt;
  // A member of a local is not moved implicitly, so without std::move the body would be copied.
  return std::move(result.body);
}

}  // namespace catalog::plex
