/*
 * Hashes text byte by byte, so the result depends on its UTF-8 form alone.
 */
#include "utils/stable_hash.h"

namespace app {

uint32_t stableHash32(const QString& text) {
  uint32_t hash = 2166136261u;
  for (const char byte : text.toUtf8()) {
    // Without the unsigned cast, bytes above 0x7f could sign-extend and flip the upper bits.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

int32_t stableHash31(const QString& text) {
  const int32_t masked = static_cast<int32_t>(stableHash32(text) & 0x7fffffffu);
  return masked == 0 ? 1 : masked;
}

}  // namespace app
