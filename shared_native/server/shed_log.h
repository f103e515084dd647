#pragma once
// The log of connections the server sheds (closed unanswered to keep room
// for other clients). A flood of them must not flood the log: for each
// reason, the first of a period is written as it is, the others only
// counted, and once the period is over one line gives the count. Used by
// the intake's thread alone.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vp {

class ShedLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ShedLog(Clock::duration period) : period_(period) {}

  // A connection shed, with the line that says why: that line when it is
  // the first of its reason's period; else nothing (counted).
  std::optional<std::string> shed(const std::string& line, Clock::time_point now);
  // "[Server] Dropped <n> connections in the last <period>: <line>" for each
  // reason whose period is over with some counted.
  std::vector<std::string> summary(Clock::time_point now);

 private:
  struct Period {
    Clock::time_point since{};
    uint64_t counted = 0;
  };
  const Clock::duration period_;
  std::map<std::string, Period> open_;
};

}  // namespace vp
