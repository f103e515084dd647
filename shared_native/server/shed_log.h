#pragma once
// The log of connections the server sheds (closed unanswered to keep room
// for other clients). A flood of them must not flood the log: the first of a
// period is written as it is, the others only counted, and once the period
// is over one line gives the count. Used by the intake's thread alone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vp {

class ShedLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ShedLog(Clock::duration period) : period_(period) {}

  // A connection shed, with the line that says why: that line when it is
  // the first of a period; the summary when one is due (this one counted
  // in the next); else nothing.
  std::optional<std::string> shed(const std::string& line, Clock::time_point now);
  // "[Server] Dropped <n> connections in the last <period>" once the period
  // of the last line written is over and some were counted; nothing else.
  std::optional<std::string> summary(Clock::time_point now);

 private:
  const Clock::duration period_;
  bool open_ = false;
  Clock::time_point since_{};
  uint64_t counted_ = 0;
};

}  // namespace vp
