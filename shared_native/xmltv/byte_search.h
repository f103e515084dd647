#pragma once
// Searches inside one guide element, which spans tens of bytes: inline, so
// the many short searches per programme cost no library call each, sixteen
// bytes at a time where the processor has SSE2. Same answers as
// std::string_view's find.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace catalog::xmltv {

// The first `c` at or after `from`; npos when there is none.
inline size_t find_byte(std::string_view text, size_t from, char c) {
  if (from >= text.size()) return std::string_view::npos;
  const char* p = text.data() + from;
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle));
    if (mask != 0) return static_cast<size_t>(p - text.data()) + static_cast<size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == c) return static_cast<size_t>(p - text.data());
  }
  return std::string_view::npos;
}

// The first of the bytes `a`, `b` and `c` at or after `from`; npos when
// there is none.
inline size_t find_any_of_3(std::string_view text, size_t from, char a, char b, char c) {
  if (from >= text.size()) return std::string_view::npos;
  const char* p = text.data() + from;
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  const __m128i na = _mm_set1_epi8(a), nb = _mm_set1_epi8(b), nc = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, na), _mm_cmpeq_epi8(block, nb)), _mm_cmpeq_epi8(block, nc));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return static_cast<size_t>(p - text.data()) + static_cast<size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b || *p == c) return static_cast<size_t>(p - text.data());
  }
  return std::string_view::npos;
}

// The first occurrence of `needle` (not empty) at or after `from`.
inline size_t find_text(std::string_view text, std::string_view needle, size_t from = 0) {
  while (from + needle.size() <= text.size()) {
    const size_t at = find_byte(text, from, needle.front());
    if (at == std::string_view::npos || at + needle.size() > text.size()) return std::string_view::npos;
    size_t matched = 1;
    while (matched < needle.size() && text[at + matched] == needle[matched]) ++matched;
    if (matched == needle.size()) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace catalog::xmltv
