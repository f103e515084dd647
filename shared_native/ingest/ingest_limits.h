#pragma once
// Size limits for reading provider files and inflating provider data.
//
// CATALOG_MAX_INGEST_BYTES is read at every call (a change applies to the
// next file): digits after optional white space and sign, up to the first
// other character ("100MB" is 100); 0 or no digits means no limit. Unset or
// empty, streams get a default far above what any real provider sends, so
// that a runaway source is refused instead of filling the disk and the
// catalogue: the largest real playlists and panel lists (get_vod_streams of
// panels with 100,000+ films) are around 100 MB, so catalogue sources stop at
// 512 MiB; guides of panels with tens of thousands of channels reach one or
// two GB uncompressed, so guides stop at 4 GiB (they are streamed and only a
// window of them is kept). Whatever lands in memory at once (whole-file
// reads, in-memory inflation) is capped at 1 GiB while the variable is
// unset, so a gzip bomb or a huge file cannot exhaust memory.

#include <cstdint>

namespace catalog::ingest {

// The cap for in-memory results while CATALOG_MAX_INGEST_BYTES is unset: 1 GiB.
inline constexpr uint64_t kDefaultInMemoryLimit = uint64_t{1} << 30;

inline constexpr uint64_t kDefaultCatalogueLimit = uint64_t{512} << 20;
inline constexpr uint64_t kDefaultGuideLimit = uint64_t{4} << 30;

// The limit for streamed files: the variable's, else `fallback`; 0 means none.
uint64_t max_ingest_bytes(uint64_t fallback = kDefaultCatalogueLimit);
// The limit for results held whole in memory; 0 means none (only when the
// variable says so).
uint64_t max_in_memory_bytes();

// Reads a limit text as max_ingest_bytes does (an overflowing value gives
// UINT64_MAX; a leading "-" negates modulo 2^64 like the C library does).
uint64_t parse_limit(const char* text);

inline constexpr const char* kFileLimitError = "File exceeds CATALOG_MAX_INGEST_BYTES limit";

}  // namespace catalog::ingest
