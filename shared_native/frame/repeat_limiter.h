#pragma once
// Holds back a log line that repeats while nothing changes: the first one
// goes out, the ones that follow within `period` are only counted, and the
// next one after the period goes out with that count. A different line (the
// situation changed) goes out at once. Header-only, so the core, the host and
// the UI library share it without linking each other. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace catalog::log {

class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepeatLimiter(Clock::duration period) : period_(period) {}

  // Whether `line` is to be written now: the count of the lines held back
  // since the last one written, or nothing when this one is only counted.
  std::optional<uint64_t> admit(const std::string& line = {}, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    if (written_ && line == last_line_ && now - last_written_ < period_) {
      ++held_back_;
      return std::nullopt;
    }
    written_ = true;
    last_line_ = line;
    last_written_ = now;
    const uint64_t held_back = held_back_;
    held_back_ = 0;
    return held_back;
  }

  // The situation cleared: the next line goes out at once, with the count.
  void reset() {
    std::lock_guard lock(mutex_);
    written_ = false;
  }

 private:
  const Clock::duration period_;
  std::mutex mutex_;
  bool written_ = false;
  std::string last_line_;
  Clock::time_point last_written_;
  uint64_t held_back_ = 0;
};

}  // namespace catalog::log
