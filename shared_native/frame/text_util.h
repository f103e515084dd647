#pragma once
// Small text helpers shared across the core.

#include <string>
#include <string_view>
#include <vector>

namespace catalog::util {

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string url_encode(std::string_view text);

// "+" becomes a space and "%XY" with two hexadecimal digits becomes that
// byte; a "%" that is not followed by two hexadecimal digits stays as it is.
std::string url_decode(std::string_view text);

// Cuts at every separator; n separators give n + 1 pieces (views into text).
std::vector<std::string_view> split(std::string_view text, char separator);

// ASCII classes that never consult the process locale.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The view without leading and trailing blanks, tabs, line feeds, vertical
// tabs, form feeds and carriage returns (a view into `text`).
inline std::string_view trim_view(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
// The same as an owned copy.
std::string trim(std::string_view text);

}  // namespace catalog::util
