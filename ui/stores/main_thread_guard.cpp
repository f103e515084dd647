/*
 * Compares the calling thread with the marked one and turns a match into a logged refusal.
 */
#include "stores/main_thread_guard.h"

#include <QThread>

#include "utils/logger.h"

namespace app {

bool MainThreadMarker::isMain() const {
  const std::thread::id marked = marked_.load();
  // A default id means no thread was marked yet; until then the guard lets each thread through.
  return marked != std::thread::id() && marked == std::this_thread::get_id();
}

bool MainThreadMarker::guard(const QString& operation, bool allowOnMain) const {
  if (allowOnMain || !isMain()) return true;
  QString line = QLatin1String(tag_) + operation + QStringLiteral(" is disallowed on main isolate");
  const QString name = QThread::currentThread()->objectName();
  if (!name.isEmpty()) line += QStringLiteral(" (") + name + QStringLiteral(")");
  line += QLatin1String(routeHint_);
  logAt(zenthra::VykLogLevel::warn, line);
  return false;
}

}  // namespace app
