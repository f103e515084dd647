/*
 * Swaps in its own log observer on construction, keeps the lines under a lock and puts the earlier
 * observer back on destruction. Captures must therefore nest: the last one made has to end first.
 */
#pragma once
// Records the service log lines written while it lives (tests only).
#include <mutex>
#include <utility>
#include <vector>

#include <QString>

#include "utils/service_log.h"

namespace app::testing {

class ServiceLogCapture {
 public:
  struct Line {
    ServiceLogLevel level;
    QString message;
  };
  ServiceLogCapture() {
    previous_ = setServiceLogObserver([this](ServiceLogLevel level, const QString& message, const QString&) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, message});
    });
  }
  ~ServiceLogCapture() { setServiceLogObserver(std::move(previous_)); }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<QString> containing(const QString& part) const {
    std::vector<QString> found;
    // Searches the copy that `lines()` returns, so the lock is not held during the search and
    // logging can go on.
    for (const Line& line : lines()) {
      if (line.message.contains(part)) found.push_back(line.message);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  ServiceLogObserver previous_;
};

}  // namespace app::testing
