/*
 * Replaces credentials in free text, such as log lines, URLs and JSON, with a fixed mask.
 * mask_credentials() copies the text and runs one in-place pass per pattern: user info before a
 * host, key=value pairs, stream paths and JSON members. Each pass runs only if a cheap search
 * finds its marker. Cutting URLs down to scheme and host is an optional last step, and
 * masked_prefix() shortens the result only after masking.
 */
#include "frame/credential_mask.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace catalog::log {

namespace {

constexpr std::string_view kMask = "***";

constexpr std::array<std::string_view, 17> kSecretKeys = {
    "user",          "username", "pass",    "password",     "passwd",  "pwd",
    "token",         "access_token",        "refresh_token", "auth",   "auth_token",
    "api_key",       "apikey",   "x-plex-token", "deviceauth", "passcode", "secret"};

constexpr std::array<std::string_view, 4> kXtreamKinds = {"live", "movie", "series", "timeshift"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The whole key must match, whatever its letter case: "Token" counts, "tokens" does not.
bool is_secret_key(std::string_view key) {
  return std::any_of(kSecretKeys.begin(), kSecretKeys.end(), [&](std::string_view k) { return iequals(k, key); });
}

bool ends_value(char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         std::isspace(static_cast<unsigned char>(c));
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || std::isspace(static_cast<unsigned char>(c));
}

// True where a key may begin: at the start of the text or just after '?', '&', ';' or white space.
bool starts_key(const std::string& s, size_t pos) {
  if (pos == 0) return true;
  const char c = s[pos - 1];
  return c == '?' || c == '&' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

void mask_user_info(std::string& s) {
  for (size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
    const size_t begin = at + 3;
    size_t end = begin;
    while (end < s.size() && !ends_authority(s[end])) ++end;
    const size_t sign = s.rfind('@', end == 0 ? 0 : end - 1);
    // An '@' before `begin` belongs to earlier text, not to this URL.
    if (sign == std::string::npos || sign < begin || sign >= end) continue;
    const std::string_view info(s.data() + begin, sign - begin);
    const std::string masked = info.find(':') != std::string_view::npos ? "***:***" : "***";
    s.replace(begin, sign - begin, masked);
  }
}

void mask_query_values(std::string& s) {
  // The replacement lies behind `eq` and holds no '=', so the search can go on from there in the
  // changed string. "?user=bob&x=1" becomes "?user=***&x=1".
  for (size_t eq = s.find('='); eq != std::string::npos; eq = s.find('=', eq + 1)) {
    size_t key_begin = eq;
    while (key_begin > 0 && !starts_key(s, key_begin) && s[key_begin - 1] != '=') --key_begin;
    if (!starts_key(s, key_begin)) continue;
    if (!is_secret_key(std::string_view(s).substr(key_begin, eq - key_begin))) continue;
    size_t value_end = eq + 1;
    while (value_end < s.size() && !ends_value(s[value_end])) ++value_end;
    if (value_end == eq + 1) continue;
    s.replace(eq + 1, value_end - eq - 1, kMask);
  }
}

void mask_xtream_paths(std::string& s) {
  for (std::string_view kind : kXtreamKinds) {
    const std::string needle = "/" + std::string(kind) + "/";
    for (size_t pos = s.find(needle); pos != std::string::npos; pos = s.find(needle, pos + 1)) {
      const size_t user_begin = pos + needle.size();
      const size_t user_end = s.find('/', user_begin);
      if (user_end == std::string::npos || user_end == user_begin) continue;
      const size_t pass_end = s.find('/', user_end + 1);
      if (pass_end == std::string::npos || pass_end == user_end + 1) continue;
      // A third segment must follow, so the proxy's own /live/<provider>/<id>
      // paths stay readable.
      if (pass_end + 1 >= s.size() || ends_authority(s[pass_end + 1])) continue;
      const std::string_view user(s.data() + user_begin, user_end - user_begin);
      const std::string_view pass(s.data() + user_end + 1, pass_end - user_end - 1);
      // A query mark, blank or quote inside either segment means that the slashes found do not
      // belong to one plain path.
      if (user.find_first_of("?# \"'") != std::string_view::npos || pass.find_first_of("?# \"'") != std::string_view::npos)
        continue;
      s.replace(user_begin, pass_end - user_begin, "***/***");
    }
  }
}

// "name": "value" and "name": 1234 members of JSON text (a provider list, a
// request body) whose name is a secret key.
void mask_json_members(std::string& s) {
  // Works backwards from each colon to the quoted name before it, then forwards to the value.
  for (size_t colon = s.find(':'); colon != std::string::npos; colon = s.find(':', colon + 1)) {
    size_t close = colon;
    while (close > 0 && (s[close - 1] == ' ' || s[close - 1] == '\t')) --close;
    // Requiring two characters before the colon also keeps `quote - 1` below from wrapping around.
    if (close < 2 || s[close - 1] != '"') continue;
    const size_t quote = close - 1;
    const size_t open = s.rfind('"', quote - 1);
    if (open == std::string::npos || open + 1 >= quote) continue;
    if (!is_secret_key(std::string_view(s).substr(open + 1, quote - open - 1))) continue;
    size_t value = colon + 1;
    while (value < s.size() && (s[value] == ' ' || s[value] == '\t')) ++value;
    if (value >= s.size()) continue;
    size_t end = value;
    if (s[value] == '"') {
      end = value + 1;
      while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
      // A backslash steps over two characters, so an escaped quote does not end the value; in text
      // cut right after a backslash that step lands one past the end.
      end = std::min(end, s.size());
      if (end == value + 1) continue;  // an empty text hides nothing
      s.replace(value + 1, end - value - 1, kMask);
    } else {
      while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '-' || s[end] == '.')) ++end;
      // An object or array matches no character here and is left alone, though its own members are
      // still visited by later colons.
      if (end == value || s.compare(value, end - value, "null") == 0) continue;
      // A bare value gets quotes along with the mask, so 1234 becomes the JSON string "***".
      s.replace(value, end - value, std::string("\"") + std::string(kMask) + "\"");
    }
  }
}

bool starts_with_nocase(std::string_view text, size_t at, std::string_view prefix) {
  // `at` must not exceed the text's size, or the unsigned subtraction wraps. Only the text is
  // lowercased, so `prefix` must be given in lower case.
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

bool ends_url_run(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A URL cut before its "@" leaves "user:password" where host and port
// belong; a port of anything but digits tells it apart.
bool is_host_and_port(std::string_view authority) {
  const size_t colon = authority.rfind(':');
  // A ']' after the last colon means the colon is inside a bracketed IPv6 address without a port,
  // as in "[::1]".
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) return true;
  const std::string_view port = authority.substr(colon + 1);
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string cut_urls_to_origin(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t scheme_length =
        starts_with_nocase(text, i, "http://") ? 7 : starts_with_nocase(text, i, "https://") ? 8 : 0;
    if (scheme_length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    size_t run_end = i + scheme_length;
    while (run_end < text.size() && !ends_url_run(text[run_end])) ++run_end;
    const std::string_view rest = text.substr(i + scheme_length, run_end - i - scheme_length);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    // User info, masked or not, is removed here, leaving what follows the last '@'.
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    out.append(text.substr(i, scheme_length));
    out.append(is_host_and_port(authority) ? authority : kMask);
    i = run_end;
  }
  return out;
}

}  // namespace

std::string mask_credentials(std::string_view text, UrlDetail urls) {
  std::string s(text);
  const bool has_scheme = s.find("://") != std::string::npos;
  if (has_scheme) mask_user_info(s);
  if (s.find('=') != std::string::npos) mask_query_values(s);
  if (s.find('/') != std::string::npos) mask_xtream_paths(s);
  if (s.find("\":") != std::string::npos || s.find("\" :") != std::string::npos) mask_json_members(s);
  // Runs last because it discards paths and queries; the passes above still have to mask secrets
  // that stand outside URLs.
  if (urls == UrlDetail::kOrigin && has_scheme) s = cut_urls_to_origin(s);
  return s;
}

std::string masked_prefix(std::string_view text, size_t limit, UrlDetail urls) {
  std::string masked = mask_credentials(text, urls);
  if (masked.size() > limit) masked.resize(limit);
  return masked;
}

}  // namespace catalog::log
