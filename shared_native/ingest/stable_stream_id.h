#pragma once
// The stream id of channels whose source has no numeric id (M3U, HDHomeRun
// line-ups): 64-bit FNV-1a of a text key with the top bit cleared, so the
// same text gives the same non-negative id in every ingest and store.

#include <cstdint>
#include <string_view>

namespace catalog::parsers {

inline int64_t stable_stream_id(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return static_cast<int64_t>(hash & 0x7fffffffffffffffULL);
}

}  // namespace catalog::parsers
