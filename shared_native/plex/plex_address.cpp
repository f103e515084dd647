#include "plex/plex_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace catalog::plex {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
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
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  const uint32_t ip = ntohl(address.s_addr);
  const auto in_block = [ip](uint32_t base, int bits) { return (ip >> (32 - bits)) == (base >> (32 - bits)); };
  return in_block(0x0A000000u, 8) || in_block(0xAC100000u, 12) || in_block(0xC0A80000u, 16) ||
         in_block(0x7F000000u, 8);
}

bool may_send_token(std::string_view url) {
  return starts_with_ignoring_case(url, "https://") || is_local_address(url);
}

}  // namespace catalog::plex
