#include "debug/performance_log.h"

#include <mutex>

#include "utils/logger.h"

namespace app {

namespace {
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}
QStringList& store() {
  static QStringList lines;
  return lines;
}
void trimLocked(QStringList& lines) {
  if (lines.size() > PerformanceLog::kMaxLines) lines.erase(lines.begin(), lines.end() - PerformanceLog::kMaxLines);
}
}  // namespace

PerformanceLog& PerformanceLog::instance() {
  static PerformanceLog log;
  return log;
}

void PerformanceLog::install() {
  static const bool installed = [] {
    addLogObserver([](zenthra::VykLogLevel, const QString&, const QString&, const QString& line) {
      PerformanceLog::instance().append(line);
    });
    return true;
  }();
  (void)installed;
}

void PerformanceLog::append(const QString& line) {
  std::lock_guard<std::mutex> guard(logLock());
  QStringList& lines = store();
  lines.append(line);
  // Trimmed in batches, so a busy log does not shift the list on every line.
  if (lines.size() > kMaxLines + 256) trimLocked(lines);
}

QStringList PerformanceLog::lines() const {
  std::lock_guard<std::mutex> guard(logLock());
  return store();
}

int PerformanceLog::size() const {
  std::lock_guard<std::mutex> guard(logLock());
  return static_cast<int>(store().size());
}

void PerformanceLog::trim() {
  std::lock_guard<std::mutex> guard(logLock());
  trimLocked(store());
}

void PerformanceLog::clear() {
  std::lock_guard<std::mutex> guard(logLock());
  store().clear();
}

}  // namespace app
