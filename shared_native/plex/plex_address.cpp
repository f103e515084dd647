/*
 * Splits URLs by hand to answer two questions: may a token travel to this address, and do two URLs
 * share an origin. The token rule goes through host_of and is_local_address, which also accept a
 * bare host. The origin check uses the stricter origin_of, which returns nothing for text it
 * cannot read as an absolute http or https URL. No name lookup takes place.
 */
#include "plex/plex_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "hls/hls_playlist.h"

namespace catalog::plex {

namespace {

// Takes unsigned char because std::tolower is undefined for negative values, which plain char can
// give for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The prefix must already be in lower case, since just the text is converted.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// origin_of stores scheme and host in lower case and a port without leading zeros, so plain member
// comparison is enough.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// Scheme, host and port of an absolute http(s) URL; nothing for any other.
std::optional<Origin> origin_of(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = lower(url.substr(0, scheme_end));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  // The authority is cut off before the search for '@', so that an '@' in a path or query is not
  // taken for the end of user information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
    authority = authority.substr(0, close + 1);
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  // Also refuses a host with two colons and no brackets: "a:1:2" leaves "1:2" as the port. An
  // empty port passes and gets the scheme's default.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  origin.host = lower(authority);
  origin.port = port.empty() ? (origin.scheme == "https" ? "443" : "80") : std::string(port);
  while (origin.port.size() > 1 && origin.port.front() == '0') origin.port.erase(0, 1);
  return origin;
}

}  // namespace

std::string host_of(std::string_view url_or_host) {
  std::string_view rest = url_or_host;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
    rest.remove_prefix(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    return std::string(close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1));
  }
  // Two or more colons without brackets: a bare IPv6 address, no port.
  if (std::count(rest.begin(), rest.end(), ':') > 1) return std::string(rest);
  return std::string(rest.substr(0, rest.find(':')));
}

bool is_local_address(std::string_view url_or_host) {
  const std::string host = lower(host_of(url_or_host));
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  // inet_pton takes just the four-part dotted form, so a host name or a short form such as "127.1"
  // counts as remote.
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  const uint32_t ip = ntohl(address.s_addr);
  // Compares the top bits. For the 12-bit block, 172.20.x.x shifted right by 20 gives 0xAC1 like
  // the base, while 172.32.x.x gives 0xAC2.
  const auto in_block = [ip](uint32_t base, int bits) { return (ip >> (32 - bits)) == (base >> (32 - bits)); };
  return in_block(0x0A000000u, 8) || in_block(0xAC100000u, 12) || in_block(0xC0A80000u, 16) ||
         in_block(0x7F000000u, 8);
}

bool may_send_token(std::string_view url) {
  return starts_with_ignoring_case(url, "https://") || is_local_address(url);
}

std::string resolve_server_reference(std::string_view server_url, std::string_view reference) {
  return hls::resolve_url(std::string(server_url), std::string(reference));
}

bool same_origin(std::string_view url, std::string_view server_url) {
  const auto a = origin_of(url);
  const auto b = origin_of(server_url);
  // Both must have parsed: two unreadable URLs would otherwise compare equal as empty optionals.
  return a && b && *a == *b;
}

}  // namespace catalog::plex
