#pragma once
// The frame every Plex call shares: the identifying header set, the two
// destinations (the account service and a media server), the token rule,
// the random session identifiers and the request time-outs.
//
// Nothing here keeps state between calls except the identifier generator
// (one per process, draws serialised). Any thread; several at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_result.h"

namespace catalog::plex {

inline constexpr uint32_t kRequestTimeoutSeconds = 60;
inline constexpr uint32_t kProbeTimeoutSeconds = 5;
inline constexpr const char* kComponent = "Plex";
inline constexpr const char* kDefaultClientIdentifier = "Orvel-Native-Client";
// What a media server is told the client is.
inline constexpr const char* kMediaServerClientIdentifier = "Orvel";
inline constexpr const char* kDefaultAccountOrigin = "https://plex.tv";

// The header set of one request, ordered by name byte by byte; the token
// entry only for a non-empty token. A null client identifier sends the
// default one, an empty one is sent empty.
http::HeaderMap build_plex_headers(const char* client_identifier, const char* token);

// 36 lower-case hexadecimal digits and dashes in the version-4 form.
std::string generate_uuid_v4();

// The account service's origin without a closing slash: the
// CATALOG_PLEX_ACCOUNT_ORIGIN environment value when set and not empty,
// read at every call, else kDefaultAccountOrigin.
std::string account_origin();
// The page on which a user enters a PIN's code.
std::string account_link_page();

// The token as it may travel to `destination` (see may_send_token): the
// token itself, or empty when the destination is plain http to a host that
// is not private or loopback (one warning line then, URL masked).
std::string token_for(std::string_view destination, const char* token);

// The header set for a media server at `server_url`: client identifier
// "Orvel" and the token as token_for lets it travel.
http::HeaderMap media_server_headers(std::string_view server_url, const char* token);

// GET of `url` with the media-server header set for `server_url` (60 s):
// the body of a 200 answer, nullopt for any other status or no answer.
std::optional<std::string> media_server_get(std::string_view server_url, const std::string& url, const char* token);

// One query parameter per header entry whose name begins with "X-Plex-",
// in the set's order: "name=value&", the value percent-encoded when
// `encode` is set; the token entry only when `with_token`.
std::string plex_header_parameters(const http::HeaderMap& headers, bool encode, bool with_token);

}  // namespace catalog::plex
