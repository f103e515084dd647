#include "future/future.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace toolkit::detail {

void postToGui(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the application has ended: nothing is left to deliver to
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

bool onGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace toolkit::detail
