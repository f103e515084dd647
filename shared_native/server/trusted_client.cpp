#include "server/trusted_client.h"

#include <algorithm>
#include <array>
#include <string>

#include "frame/text_util.h"

namespace vp {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return catalog::util::ascii_lower(x) == catalog::util::ascii_lower(y);
         });
}

bool names_this_server(const std::string& authority, uint16_t port) {
  static constexpr std::array<const char*, 2> kNames = {"127.0.0.1", "localhost"};
  for (const char* name : kNames) {
    if (iequals(authority, std::string(name) + ":" + std::to_string(port))) return true;
    if (port == 80 && iequals(authority, name)) return true;
  }
  return false;
}

}  // namespace

bool is_trusted_client(bool peer_is_loopback, const HttpRequest& request, uint16_t own_port) {
  if (!peer_is_loopback) return false;
  auto host = request.headers.find("host");
  if (host == request.headers.end() || !names_this_server(host->second, own_port)) return false;
  auto origin = request.headers.find("origin");
  if (origin == request.headers.end()) return true;
  constexpr std::string_view kScheme = "http://";
  const std::string& value = origin->second;
  return value.size() > kScheme.size() && iequals(value.substr(0, kScheme.size()), std::string(kScheme)) &&
         names_this_server(value.substr(kScheme.size()), own_port);
}

}  // namespace vp
