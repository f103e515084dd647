#pragma once
// The JSON string escaping of the core's writers, for any output text that
// has append(const char*, size_t) and push_back(char). Backspace, tab, line
// feed, form feed, carriage return, the double quote and the backslash get
// their two-character escapes, other bytes below 0x20 "\u00XX"; every other
// byte (UTF-8 sequences, the solidus) is copied.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace catalog::json {

namespace detail {
inline bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

inline size_t plain_run_bytewise(const char* text, size_t from, size_t size) {
  while (from < size && !is_special(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// Non-zero when one of the eight bytes is below 0x20, '"' or '\\'.
inline uint64_t special_in_word(const char* bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
}

#if defined(__SSE2__)
// Bit i set when byte i of the 16 needs escaping.
inline unsigned special_mask16(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif
}  // namespace detail

// The length of the leading run of `text` that needs no escaping. Reads only
// inside [text, text + size).
inline size_t plain_run(const char* text, size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
      if (const unsigned mask = detail::special_mask16(text + i)) return i + __builtin_ctz(mask);
    }
    if (i == size) return size;
    // The last, overlapping block; bytes before `i` are known to be plain.
    const unsigned mask = detail::special_mask16(text + size - 16) >> (16 - (size - i));
    return mask ? i + __builtin_ctz(mask) : size;
  }
#endif
  if (size >= 8) {
    if (!detail::special_in_word(text) && !detail::special_in_word(text + size - 8)) return size;
    return detail::plain_run_bytewise(text, 0, size);
  }
  return detail::plain_run_bytewise(text, 0, size);
}

// The escape of one byte that needs one; returns its length (2 or 6).
size_t escape_of(unsigned char c, char out[6]);

namespace detail {
// memcpy for the short runs of JSON fields, without a library call; reads and
// writes only the `size` bytes.
inline void copy_bytes(char* dst, const char* src, size_t size) {
  if (size >= 16) {
    std::memcpy(dst, src, size);
  } else if (size >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + size - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + size - 8, &tail, 8);
  } else if (size >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + size - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + size - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < size; ++i) dst[i] = src[i];
  }
}
}  // namespace detail

// Writes `text` quoted and escaped at `dst`, which has room for
// json_string_bound(text.size()) bytes; returns the end of what it wrote.
// Plain blocks are checked and copied 16 bytes at a time.
inline size_t json_string_bound(size_t size) { return 6 * size + 2; }
inline char* write_json_string(char* dst, std::string_view text) {
  *dst++ = '"';
  const char* p = text.data();
  size_t left = text.size();
#if defined(__SSE2__)
  // While 16 or more bytes remain, the room left is at least 6 * 16 bytes, so
  // a whole block may be stored even when only part of it is kept.
  while (left >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
    const unsigned mask = detail::special_mask16(p);
    if (!mask) {
      dst += 16;
      p += 16;
      left -= 16;
      continue;
    }
    const size_t plain = static_cast<size_t>(__builtin_ctz(mask));
    dst += plain;
    dst += escape_of(static_cast<unsigned char>(p[plain]), dst);
    p += plain + 1;
    left -= plain + 1;
  }
#endif
  for (;;) {
    const size_t run = plain_run(p, left);
    detail::copy_bytes(dst, p, run);
    dst += run;
    p += run;
    left -= run;
    if (left == 0) break;
    dst += escape_of(static_cast<unsigned char>(*p), dst);
    ++p;
    --left;
  }
  *dst++ = '"';
  return dst;
}

template <typename Out>
void append_json_string(Out& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  size_t left = text.size();
  for (;;) {
    const size_t run = plain_run(p, left);
    out.append(p, run);
    p += run;
    left -= run;
    if (left == 0) break;
    char escape[6];
    out.append(escape, escape_of(static_cast<unsigned char>(*p), escape));
    ++p;
    --left;
  }
  out.push_back('"');
}

}  // namespace catalog::json
