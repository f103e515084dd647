#pragma once
// The name=value pairs of #EXTM3U and #EXTINF lines.
//
// Blanks and tabs before a name are skipped; the name runs to the next "=".
// A value that starts with a double quote runs to the next double quote (no
// escapes); any other value runs to the next blank (a tab does not end it) or
// the end. Reading stops at a missing "=", a "=" at the very end or a missing
// closing quote; pairs read before that stay. `on_pair(name, value)` gets views
// into `text`, valid as long as `text` is.

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace catalog::parsers {

// The first `c` in [p, end), or end. Attribute names and values are short,
// so this scans inline instead of calling memchr for every piece.
inline const char* find_char(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (mask) return p + __builtin_ctz(mask);
  }
#endif
  while (p < end && *p != c) ++p;
  return p;
}

template <typename OnPair>
void read_attribute_pairs(std::string_view text, OnPair&& on_pair) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return;
    const char* equals = find_char(p, end, '=');
    if (equals == end || equals + 1 == end) return;
    const std::string_view name(p, equals - p);
    const char* value = equals + 1;
    if (*value == '"') {
      ++value;
      const char* close = find_char(value, end, '"');
      if (close == end) return;
      on_pair(name, std::string_view(value, close - value));
      p = close + 1;
    } else {
      const char* value_end = find_char(value, end, ' ');
      on_pair(name, std::string_view(value, value_end - value));
      p = value_end;
    }
  }
}

}  // namespace catalog::parsers
