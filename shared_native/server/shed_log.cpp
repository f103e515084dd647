#include "server/shed_log.h"

namespace vp {

namespace {

std::string period_text(ShedLog::Clock::duration period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period).count();
  if (seconds == 60) return "minute";
  if (seconds >= 1) return std::to_string(seconds) + " s";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()) + " ms";
}

// "[Server] Connection dropped: too many clients ..." -> "too many clients ...";
// "[Server] Connection closed before ..." -> "Connection closed before ...".
std::string reason_of(const std::string& line) {
  const std::size_t colon = line.rfind(": ");
  if (colon != std::string::npos) return line.substr(colon + 2);
  const std::size_t tag = line.rfind("] ");
  return tag == std::string::npos ? line : line.substr(tag + 2);
}

}  // namespace

std::optional<std::string> ShedLog::shed(const std::string& line, Clock::time_point now) {
  auto [it, fresh] = open_.try_emplace(line, Period{now, 0});
  if (fresh) return line;
  // A period over and nothing summed yet starts afresh with this line.
  if (now - it->second.since >= period_ && it->second.counted == 0) {
    it->second.since = now;
    return line;
  }
  ++it->second.counted;
  return std::nullopt;
}

std::vector<std::string> ShedLog::summary(Clock::time_point now) {
  std::vector<std::string> out;
  for (auto it = open_.begin(); it != open_.end();) {
    Period& period = it->second;
    if (now - period.since < period_) {
      ++it;
      continue;
    }
    if (period.counted == 0) {
      it = open_.erase(it);
      continue;
    }
    out.push_back("[Server] Dropped " + std::to_string(period.counted) + " connections in the last " +
                  period_text(period_) + ": " + reason_of(it->first));
    // A storm that goes on gives one line a period.
    period = Period{now, 0};
    ++it;
  }
  return out;
}

}  // namespace vp
