#pragma once
// Size limits for reading provider files and inflating provider data.
//
// CATALOG_MAX_INGEST_BYTES is read at every call (a change applies to the
// next file): digits after optional white space and sign, up to the first
// other character ("100MB" is 100); unset, empty, 0 or no digits means no
// limit. Streams (stream_file) follow it alone. Whatever lands in memory at
// once (whole-file reads, in-memory inflation) is also capped when the
// variable is unset, so a gzip bomb or a huge file cannot exhaust memory.

#include <cstdint>

namespace catalog::ingest {

// The cap for in-memory results while CATALOG_MAX_INGEST_BYTES is unset: 1 GiB.
inline constexpr uint64_t kDefaultInMemoryLimit = uint64_t{1} << 30;

// The limit for streamed files; 0 means none.
uint64_t max_ingest_bytes();
// The limit for results held whole in memory; 0 means none (only when the
// variable says so).
uint64_t max_in_memory_bytes();

// Reads a limit text as max_ingest_bytes does (an overflowing value gives
// UINT64_MAX; a leading "-" negates modulo 2^64 like the C library does).
uint64_t parse_limit(const char* text);

inline constexpr const char* kFileLimitError = "File exceeds CATALOG_MAX_INGEST_BYTES limit";

}  // namespace catalog::ingest
