/*
 * Turns a download's byte counts into progress records at a limited rate. transfer_progress wraps
 * the callback in a closure that drops calls coming too soon, words the amounts with
 * megabytes_text and hands the rest to report.
 */
#include "sync/transfer_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace catalog::sync {

std::string megabytes_text(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

ByteProgress transfer_progress(const ProgressCallback& callback, const std::string& provider_name, SyncStage stage,
                               const std::string& label) {
  if (!callback) return {};
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(500);
  // A transfer done within the first half second needs no record of its own.
  auto last = std::make_shared<Clock::time_point>(Clock::now());
  // `last` is shared because std::function may be copied, and all copies must keep to one clock.
  return [callback, provider_name, stage, label, last](uint64_t received, uint64_t total) {
    const auto now = Clock::now();
    if (now - *last < kInterval) return;
    *last = now;
    std::string message = label + " " + megabytes_text(received);
    double fraction = 0.0;
    if (total > 0) {
      message += " of " + megabytes_text(total);
      // At 44 of 44 MB the ratio is 1.0 and is cut to 0.99.
      fraction = std::min(0.99, static_cast<double>(received) / static_cast<double>(total));
    }
    report(callback, provider_name, stage, message, fraction);
  };
}

}  // namespace catalog::sync
