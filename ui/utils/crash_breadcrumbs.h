#pragma once
// The last error records of the process, kept in memory only (at most 50,
// oldest first) for a later crash report. Thread-safe.
#include <QString>
#include <QStringList>

namespace app {

class CrashBreadcrumbs {
 public:
  static constexpr int kMaxEntries = 50;
  static constexpr int kMaxStackLines = 12;

  CrashBreadcrumbs() = delete;
  // "[<local ISO time with ms>][ERROR] <source>: <error>" and up to 12 stack lines.
  static void recordError(const QString& source, const QString& error, const QString& stack = {});
  static QStringList entries();
  static void clearForTesting();
};

}  // namespace app
