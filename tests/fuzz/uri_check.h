#pragma once
// Whether a resolved reference is absolute: it starts with a scheme (a
// letter, then letters, digits, "+", "-" or ".") and a colon. Fetches keep
// to http and https (the transfer policy), so other schemes are only text.
#include <cctype>
#include <string_view>

namespace fuzzing {

inline bool has_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace fuzzing
