/*
 * Registers a log observer on construction, appends what it receives under a mutex, and
 * unregisters on destruction. Readers get copies taken under that same lock, so they can iterate
 * while other threads still log.
 */
#pragma once
// Records the lines written to the UI log while it lives (tests only).
#include <cstdint>
#include <mutex>
#include <vector>

#include <QString>

#include "utils/logger.h"

namespace app::testing {

class ServiceLogCapture {
 public:
  struct Line {
    zenthra::VykLogLevel level;
    QString message;
  };
  ServiceLogCapture() {
    // The callback keeps `this`, so the returned id must be removed before the object's members
    // go.
    id_ = addLogObserver([this](zenthra::VykLogLevel level, const QString&, const QString& message, const QString&) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, message});
    });
  }
  ~ServiceLogCapture() { removeLogObserver(id_); }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<QString> containing(const QString& part) const {
    std::vector<QString> found;
    for (const Line& line : lines()) {
      if (line.message.contains(part)) found.push_back(line.message);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  std::uint64_t id_ = 0;
};

}  // namespace app::testing
