#pragma once
// The process's performance log: the UI log's lines (already masked and
// stamped), newest last, for the debug log viewer. It keeps at most
// `kMaxLines`; the oldest go first. The viewer trims, reads and clears it.
//
// `install` hooks it to the UI logger once per process; later calls do
// nothing. Any thread may append (the worker logs too); reads answer a copy.
#include <QStringList>

namespace app {

class PerformanceLog {
 public:
  static constexpr int kMaxLines = 5000;

  static PerformanceLog& instance();
  static void install();

  void append(const QString& line);
  QStringList lines() const;
  int size() const;
  // Drops the oldest lines until at most `kMaxLines` remain.
  void trim();
  void clear();

 private:
  PerformanceLog() = default;
};

}  // namespace app
