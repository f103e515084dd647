#include "server/shed_log.h"

namespace vp {

namespace {

std::string period_text(ShedLog::Clock::duration period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period).count();
  if (seconds == 60) return "minute";
  if (seconds >= 1) return std::to_string(seconds) + " s";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()) + " ms";
}

}  // namespace

std::optional<std::string> ShedLog::shed(const std::string& line, Clock::time_point now) {
  std::optional<std::string> due = summary(now);
  if (open_) {
    ++counted_;
    return due;
  }
  open_ = true;
  since_ = now;
  counted_ = 0;
  return line;
}

std::optional<std::string> ShedLog::summary(Clock::time_point now) {
  if (!open_ || now - since_ < period_) return std::nullopt;
  if (counted_ == 0) {
    open_ = false;
    return std::nullopt;
  }
  const uint64_t count = counted_;
  // A new period starts with the summary: a storm that goes on gives one line a period.
  since_ = now;
  counted_ = 0;
  return "[Server] Dropped " + std::to_string(count) + " connections in the last " + period_text(period_);
}

}  // namespace vp
