/*
 * Keeps formatted error records in one process-wide queue under a mutex and drops the oldest once
 * the limit is passed.
 */
#include "utils/crash_breadcrumbs.h"

#include <deque>
#include <mutex>

#include <QDateTime>

namespace app {
namespace {

std::mutex mutex;
std::deque<QString>& store() {
  static std::deque<QString> entries;
  return entries;
}

}  // namespace

void CrashBreadcrumbs::recordError(const QString& source, const QString& error, const QString& stack) {
  QString record = source + QStringLiteral(": ") + error;
  const QString trimmed = stack.trimmed();
  if (!trimmed.isEmpty()) {
    // A stack of 15 lines keeps its first 12; the check above keeps a blank stack from adding an
    // empty line.
    QStringList lines = trimmed.split(QLatin1Char('\n'));
    if (lines.size() > kMaxStackLines) lines = lines.mid(0, kMaxStackLines);
    record += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
  }
  // The record is built before the lock is taken, so the mutex is held only while the queue
  // changes.
  const QString entry = QStringLiteral("[") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                        QStringLiteral("][ERROR] ") + record;
  std::lock_guard lock(mutex);
  store().push_back(entry);
  while (store().size() > static_cast<size_t>(kMaxEntries)) store().pop_front();
}

QStringList CrashBreadcrumbs::entries() {
  std::lock_guard lock(mutex);
  return QStringList(store().begin(), store().end());
}

void CrashBreadcrumbs::clearForTesting() {
  std::lock_guard lock(mutex);
  store().clear();
}

}  // namespace app
