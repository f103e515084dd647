/*
 * Turns CATALOG_MAX_INGEST_BYTES into a byte limit. An empty variable counts as unset for streams,
 * but as no limit for in-memory results.
 */
#include "ingest/ingest_limits.h"

#include <cstdlib>
#include <limits>

#include "frame/text_util.h"

namespace catalog::ingest {

uint64_t parse_limit(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (util::is_ascii_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!util::is_ascii_digit(*p)) return 0;
  uint64_t value = 0;
  for (; util::is_ascii_digit(*p); ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying: after 1844674407370955161, a digit 5 still fits and a 6 gives the
    // maximum, whatever the sign.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
    value = value * 10 + digit;
  }
  // "-1" becomes UINT64_MAX.
  return negative ? 0 - value : value;
}

uint64_t max_ingest_bytes(uint64_t fallback) {
  const char* text = std::getenv("CATALOG_MAX_INGEST_BYTES");
  return text && *text ? parse_limit(text) : fallback;
}

uint64_t max_in_memory_bytes() {
  const char* text = std::getenv("CATALOG_MAX_INGEST_BYTES");
  return text ? parse_limit(text) : kDefaultInMemoryLimit;
}

}  // namespace catalog::ingest
