/*
 * Answers two questions about a request: whether it counts as the local user's, and whether a
 * browser sent it for a page of another origin. The first needs a loopback peer and compares Host
 * and Origin with fixed names and the server's port. The second ignores the peer and compares
 * Origin and Referer with the request's own Host. Both ignore ASCII case and keep no state.
 */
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

// The whole authority has to match: for port 8080 "localhost:8080" passes, while "localhost" and
// "localhost:80801" do not.
bool names_this_server(const std::string& authority, uint16_t port) {
  static constexpr std::array<const char*, 2> kNames = {"127.0.0.1", "localhost"};
  for (const char* name : kNames) {
    if (iequals(authority, std::string(name) + ":" + std::to_string(port))) return true;
    if (port == 80 && iequals(authority, name)) return true;
  }
  return false;
}

std::string lowered(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = catalog::util::ascii_lower(c);
  return out;
}

// "http://<host>" and then the end (an Origin) or a path, query or fragment
// (a Referer); anything else, "null" included, is another origin.
bool names_own_origin(const std::string& value, const std::string& own_origin, bool whole) {
  const std::string text = lowered(value);
  if (text.compare(0, own_origin.size(), own_origin) != 0) return false;
  if (text.size() == own_origin.size()) return true;
  if (whole) return false;
  const char next = text[own_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

bool is_cross_site_request(const HttpRequest& request) {
  auto site = request.headers.find("sec-fetch-site");
  if (site != request.headers.end()) {
    const std::string value = lowered(site->second);
    if (value == "cross-site" || value == "same-site") return true;
  }
  auto host = request.headers.find("host");
  // Without a Host there is no own origin to match, so the empty string makes a present Origin or
  // a non-empty Referer count as foreign.
  const std::string own_origin = host == request.headers.end() ? std::string() : "http://" + lowered(host->second);
  auto origin = request.headers.find("origin");
  if (origin != request.headers.end() && (own_origin.empty() || !names_own_origin(origin->second, own_origin, true))) {
    return true;
  }
  auto referer = request.headers.find("referer");
  return referer != request.headers.end() && !referer->second.empty() &&
         (own_origin.empty() || !names_own_origin(referer->second, own_origin, false));
}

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
