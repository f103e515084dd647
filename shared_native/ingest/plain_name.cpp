#include "ingest/plain_name.h"

#include <cstddef>

namespace catalog::content {

namespace {

unsigned byte_at(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
}

// The length of the bidirectional control that starts at `i`, or 0.
std::size_t bidi_control_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) { return byte_at(text, at); };
  if (byte(i) == 0xe2) {
    // U+202A..U+202E: E2 80 AA..AE; U+2066..U+2069: E2 81 A6..A9.
    if (byte(i + 1) == 0x80 && byte(i + 2) >= 0xaa && byte(i + 2) <= 0xae) return 3;
    if (byte(i + 1) == 0x81 && byte(i + 2) >= 0xa6 && byte(i + 2) <= 0xa9) return 3;
  }
  return 0;
}

// The length of the unwanted character that starts at `i`, or 0.
std::size_t unwanted_at(std::string_view text, std::size_t i) {
  const unsigned lead = byte_at(text, i);
  if (lead < 0x20 || lead == 0x7f) return 1;
  // C1: U+0080..U+009F.
  if (lead == 0xc2 && byte_at(text, i + 1) >= 0x80 && byte_at(text, i + 1) <= 0x9f) return 2;
  return bidi_control_at(text, i);
}

// The bytes of the first `max_chars` code points of `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

std::string_view plain_name(std::string_view text, std::string& scratch) {
  std::size_t first = 0;
  while (first < text.size() && unwanted_at(text, first) == 0) ++first;
  if (first == text.size()) {
    // A name may hold up to four bytes a character: shorter ones are whole.
    if (text.size() <= kMaxCatalogueNameChars) return text;
    const std::size_t cut = prefix_bytes(text, kMaxCatalogueNameChars);
    if (cut == text.size()) return text;
    scratch.assign(text.substr(0, cut));
    return scratch;
  }
  scratch.assign(text.substr(0, first));
  for (std::size_t i = first; i < text.size();) {
    if (const std::size_t skip = unwanted_at(text, i)) {
      i += skip;
    } else {
      scratch += text[i++];
    }
  }
  scratch.resize(prefix_bytes(scratch, kMaxCatalogueNameChars));
  return scratch;
}

std::string without_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t skip = bidi_control_at(text, i)) {
      i += skip;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace catalog::content
