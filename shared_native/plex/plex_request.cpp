/*
 * Builds the identifying header set and decides whether the access token may go along with a
 * request. Two gates apply in media_server_get: the URL must have the server's origin, and
 * token_for must accept the server's address. A token stopped at either gate is dropped from the
 * headers, but the request is still sent.
 */
#include "plex/plex_request.h"

#include <cstdlib>
#include <mutex>
#include <random>

#include "frame/credential_mask.h"
#include "frame/logger.h"
#include "frame/text_util.h"
#include "http/http_client.h"
#include "plex/plex_address.h"

namespace catalog::plex {

namespace {
// Used both to set the token entry and to filter it out in plex_header_parameters, so the two must
// keep sharing this name.
constexpr const char* kTokenHeader = "X-Plex-Token";
constexpr const char* kPlexPrefix = "X-Plex-";
}  // namespace

http::HeaderMap build_plex_headers(const char* client_identifier, const char* token) {
  http::HeaderMap headers;
  headers["X-Plex-Client-Identifier"] = client_identifier ? client_identifier : kDefaultClientIdentifier;
  // The one name here without the X-Plex- prefix, so plex_header_parameters never turns it into a
  // query parameter.
  headers["Accept"] = "application/json";
  headers["X-Plex-Product"] = "Orvel";
  headers["X-Plex-Version"] = "1.1.0";
  headers["X-Plex-Model"] = "standalone";
  headers["X-Plex-Features"] = "external-media,indirect-media,hub-style-list";
  headers["X-Plex-Drm"] = "widevine";
  headers["X-Plex-Provider-Version"] = "7.2";
  headers["X-Plex-Text-Format"] = "plain";
  headers["X-Plex-Platform"] = "Windows";
  headers["X-Plex-Device"] = "PC";
  if (token && *token) headers[kTokenHeader] = token;
  return headers;
}

// Draws 32 digits and puts a dash before digits 8, 12, 16 and 20, giving groups of 8-4-4-4-12.
// Digit 12 is fixed to 4 as the version, and digit 16 is drawn from 8 to b as the variant.
std::string generate_uuid_v4() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::uniform_int_distribution<int> digit(0, 15);
  std::uniform_int_distribution<int> variant(8, 11);
  std::string id;
  id.reserve(36);
  // The generator is shared by all threads and each draw changes its state, so the lock covers the
  // whole loop.
  std::lock_guard<std::mutex> guard(mutex);
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    if (i == 12) {
      id += '4';
    } else if (i == 16) {
      id += kHex[variant(generator)];
    } else {
      id += kHex[digit(generator)];
    }
  }
  return id;
}

std::string account_origin() {
  const char* configured = std::getenv("CATALOG_PLEX_ACCOUNT_ORIGIN");
  // An empty variable counts as unset. The loop below strips every closing slash, so
  // account_link_page can append "/link" without doubling it.
  std::string origin = configured && *configured ? configured : kDefaultAccountOrigin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string account_link_page() { return account_origin() + "/link"; }

std::string token_for(std::string_view destination, const char* token) {
  // Without a token there is nothing to withhold, so this returns before the check and no warning
  // is logged.
  if (!token || !*token) return std::string();
  if (may_send_token(destination)) return token;
  log::warning("Not sending the access token in the clear to a remote address: " +
                   log::mask_credentials(destination),
               kComponent);
  return std::string();
}

http::HeaderMap media_server_headers(std::string_view server_url, const char* token) {
  const std::string allowed = token_for(server_url, token);
  return build_plex_headers(kMediaServerClientIdentifier, allowed.c_str());
}

std::optional<std::string> media_server_get(std::string_view server_url, const std::string& url, const char* token) {
  http::HttpClient client(nullptr);
  // Paths from the server's answers (a guide key) are part of some URLs:
  // the token goes only where the URL still points at the server.
  const char* allowed = same_origin(url, server_url) ? token : nullptr;
  http::HttpResult result = client.get(url, media_server_headers(server_url, allowed), false, kRequestTimeoutSeconds);
  if (result.status_code != 200) return std::nullopt;
  // The body is a member of a local result, so it needs the explicit move to avoid a copy.
  return std::move(result.body);
}

std::string plex_header_parameters(const http::HeaderMap& headers, bool encode, bool with_token) {
  std::string out;
  for (const auto& [name, value] : headers) {
    // rfind with position 0 tests only the start of the name. Each match adds its own closing "&",
    // so "X-Plex-Product=Orvel&" can be followed directly by more parameters.
    if (name.rfind(kPlexPrefix, 0) != 0) continue;
    if (!with_token && name == kTokenHeader) continue;
    out += name + "=" + (encode ? util::url_encode(value) : value) + "&";
  }
  return out;
}

}  // namespace catalog::plex
