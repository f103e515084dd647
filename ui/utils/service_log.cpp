/*
 * Masks credentials in a log line, then passes it to the observer and to either the sink or Qt's
 * console output. The four public functions differ in level alone and meet in write. Both hooks
 * sit in slots behind one mutex, which the setters hold while swapping and write holds while
 * copying.
 */
#include "utils/service_log.h"

#include <mutex>

#include <QDebug>

#include "frame/credential_mask.h"

namespace app {

namespace {
std::mutex hooks_mutex;
// A function-local static is built on first use, so logging works even from another file's static
// initialisers.
ServiceLogObserver& sinkSlot() {
  static ServiceLogObserver sink;
  return sink;
}
ServiceLogObserver& observerSlot() {
  static ServiceLogObserver observer;
  return observer;
}

void writeToConsole(ServiceLogLevel level, const QString& message, const QString& tag) {
  const QString line = "[" + tag + "] " + message;
  switch (level) {
    case ServiceLogLevel::Debug: qDebug().noquote() << line; break;
    case ServiceLogLevel::Info: qInfo().noquote() << line; break;
    case ServiceLogLevel::Warning: qWarning().noquote() << line; break;
    case ServiceLogLevel::Error: qCritical().noquote() << line; break;
  }
}

void write(ServiceLogLevel level, const QString& raw_message, const QString& tag) {
  // Lines carry stream URLs, which hold panel credentials in their paths.
  const QString message = QString::fromStdString(catalog::log::mask_credentials(raw_message.toStdString()));
  // The hooks are copied under the lock and called after it is released, so a slow hook does not
  // block other threads. A hook replaced meanwhile may still receive this one line.
  ServiceLogObserver sink;
  ServiceLogObserver observer;
  {
    std::lock_guard lock(hooks_mutex);
    sink = sinkSlot();
    observer = observerSlot();
  }
  if (observer) observer(level, message, tag);
  if (sink) {
    sink(level, message, tag);
  } else {
    writeToConsole(level, message, tag);
  }
}
}  // namespace

void logDebug(const QString& message, const QString& tag) { write(ServiceLogLevel::Debug, message, tag); }
void logInfo(const QString& message, const QString& tag) { write(ServiceLogLevel::Info, message, tag); }
void logWarning(const QString& message, const QString& tag) { write(ServiceLogLevel::Warning, message, tag); }
void logError(const QString& message, const QString& tag) { write(ServiceLogLevel::Error, message, tag); }

ServiceLogObserver setServiceLogSink(ServiceLogObserver sink) {
  std::lock_guard lock(hooks_mutex);
  return std::exchange(sinkSlot(), std::move(sink));
}

ServiceLogObserver setServiceLogObserver(ServiceLogObserver observer) {
  std::lock_guard lock(hooks_mutex);
  return std::exchange(observerSlot(), std::move(observer));
}

}  // namespace app
