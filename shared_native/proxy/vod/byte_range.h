#pragma once
// The Range request header: only the first range of a "bytes=" value is read.
//
// A value that is not a byte range, or that is malformed (a missing or
// non-numeric number, a number beyond 64 bits), gives no range, so the caller
// serves the whole resource as HTTP asks. Order and sign are not checked:
// what is satisfiable is the caller's decision.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vp {

struct ByteRange {
  int64_t start = 0;     // first byte; -N for a suffix range of the last N bytes
  int64_t end = 0;       // last byte, inclusive; meaningful only when has_end
  bool has_end = false;  // whether the range names its last byte
  // True for the suffix form "bytes=-N". It tells "bytes=-0" (start 0, a
  // zero-length suffix that no resource can satisfy: answer 416) apart from
  // "bytes=0-" (the whole resource).
  bool suffix = false;

  bool zero_length_suffix() const { return suffix && start == 0; }
};

std::optional<ByteRange> parse_range_header(std::string_view value);

// No file is this large: a range that names a position beyond it is
// unsatisfiable, and keeping positions below it leaves every sum of a
// position and a chunk, read-ahead or length inside 64 bits.
inline constexpr int64_t kMaxRangePosition = int64_t{1} << 62;

// The last byte one answer to a non-suffix range covers: its end, or for an
// open range start + limit - 1, never more than `limit` bytes from the start
// (limit 1 or more, at most kMaxRangePosition). Nothing when no resource can
// satisfy the range: a negative start, a start past kMaxRangePosition, an
// end before the start.
std::optional<int64_t> bounded_last_byte(const ByteRange& range, int64_t limit);

}  // namespace vp
