#include "utils/service_log.h"

#include <mutex>

#include <QDebug>

#include "frame/credential_mask.h"

namespace app {

namespace {
std::mutex observer_mutex;
ServiceLogObserver& observerSlot() {
  static ServiceLogObserver observer;
  return observer;
}

void write(ServiceLogLevel level, const QString& raw_message, const QString& tag) {
  // Lines carry stream URLs, which hold panel credentials in their paths.
  const QString message = QString::fromStdString(catalog::log::mask_credentials(raw_message.toStdString()));
  ServiceLogObserver observer;
  {
    std::lock_guard lock(observer_mutex);
    observer = observerSlot();
  }
  if (observer) observer(level, message, tag);
  const QString line = "[" + tag + "] " + message;
  switch (level) {
    case ServiceLogLevel::Debug: qDebug().noquote() << line; break;
    case ServiceLogLevel::Info: qInfo().noquote() << line; break;
    case ServiceLogLevel::Warning: qWarning().noquote() << line; break;
    case ServiceLogLevel::Error: qCritical().noquote() << line; break;
  }
}
}  // namespace

void logDebug(const QString& message, const QString& tag) { write(ServiceLogLevel::Debug, message, tag); }
void logInfo(const QString& message, const QString& tag) { write(ServiceLogLevel::Info, message, tag); }
void logWarning(const QString& message, const QString& tag) { write(ServiceLogLevel::Warning, message, tag); }
void logError(const QString& message, const QString& tag) { write(ServiceLogLevel::Error, message, tag); }

ServiceLogObserver setServiceLogObserver(ServiceLogObserver observer) {
  std::lock_guard lock(observer_mutex);
  return std::exchange(observerSlot(), std::move(observer));
}

}  // namespace app
