#pragma once
// The window of time around `now` that a streamed import keeps. No window
// when `now` is 0 or less; an hour count of 0 or less leaves its side open.
// A programme touching a bound is inside. Pure.

#include <cstdint>
#include <limits>

namespace catalog::xmltv {

struct TimeWindow {
  int64_t now = 0;
  int32_t hours_before = 0;
  int32_t hours_after = 0;

  // Hours are widened before multiplying, so large counts cannot overflow.
  int64_t lower() const { return hours_before > 0 ? now - int64_t{hours_before} * 3600 : 0; }
  int64_t upper() const {
    return hours_after > 0 ? now + int64_t{hours_after} * 3600 : std::numeric_limits<int64_t>::max();
  }
  bool contains(int64_t start, int64_t stop) const {
    if (now <= 0) return true;
    return stop >= lower() && start <= upper();
  }
};

}  // namespace catalog::xmltv
