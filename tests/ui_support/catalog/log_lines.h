#pragma once
// The UI log's lines while alive, for tests that check what was reported.
#include <memory>
#include <mutex>

#include <QStringList>

#include "utils/logger.h"

namespace app::catalog::testing {

class LogLines {
 public:
  LogLines() {
    setLoggerObserverForTesting([state = state_](char level, const QString&, const QString& line) {
      std::lock_guard lock(state->mutex);
      state->lines << QString(QChar(level)) + QStringLiteral(" ") + line;
    });
  }
  ~LogLines() { setLoggerObserverForTesting(nullptr); }
  // True when a line of `level` ('I', 'W', 'E', 'D') contains `part`.
  bool has(char level, const QString& part) const {
    for (const QString& line : lines())
      if (line.startsWith(QChar(level)) && line.contains(part)) return true;
    return false;
  }
  int count(char level) const {
    int n = 0;
    for (const QString& line : lines()) n += line.startsWith(QChar(level)) ? 1 : 0;
    return n;
  }
  QStringList lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    QStringList lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace app::catalog::testing
