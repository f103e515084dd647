/*
 * Parses settings with the C library's number functions and turns every unusable text into the
 * caller's default.
 */
#include "epg/env_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace catalog::util {

int32_t env_int(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  // Cleared first, as strtoll sets errno on overflow but never resets an older ERANGE.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || value < 1 || value > std::numeric_limits<int32_t>::max()) return fallback;
  return static_cast<int32_t>(value);
}

uint64_t env_uint64(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // strtoull would accept "-1" and wrap it to the largest value, so a digit must come first.
  if (!std::isdigit(static_cast<unsigned char>(*text))) return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno == ERANGE || value == 0) return fallback;
  return value;
}

}  // namespace catalog::util
