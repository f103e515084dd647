/*
 * Decides whether caller-supplied text may be stored, with one test for plain names and values and
 * one for http or https addresses. Both only inspect the bytes and never trim or change the text.
 */
#include "api/input_rules.h"

#include <cstdint>

namespace catalog::api {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool plain_text_ok(std::string_view text, std::size_t max_chars, bool allow_empty) {
  if (text.empty()) return allow_empty;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    if (chars >= max_chars) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x20 || lead == 0x7f) return false;
    // C1 controls are U+0080..U+009F: 0xC2 0x80..0x9F in UTF-8.
    if (lead == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return false;
    // The lead byte gives the width of the character, so 0xC3 steps over two bytes and "é" costs
    // one of max_chars, not two.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    i += length;
  }
  return true;
}

bool web_address_ok(std::string_view text) {
  std::string_view rest;
  if (starts_with_nocase(text, "http://")) {
    rest = text.substr(7);
  } else if (starts_with_nocase(text, "https://")) {
    rest = text.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace catalog::api
