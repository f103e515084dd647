#include "future/future.h"
#include "future/uncaught_error.h"
#include "log/uncaught_relay.h"

#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "log/toolkit_log.h"

namespace toolkit {
namespace {

// Set once at start-up, read by every task: a lock, as tasks of a worker's
// completion may be posted while the program installs it.
std::mutex& handlerMutex() {
  static std::mutex mutex;
  return mutex;
}
UncaughtErrorHandler& handler() {
  static UncaughtErrorHandler installed;
  return installed;
}

void writeToLog(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    toolkit::log(LogLevel::error, "Toolkit", std::string("uncaught error in a GUI task: ") + e.what());
  } catch (...) {
    toolkit::log(LogLevel::error, "Toolkit", "uncaught error in a GUI task");
  }
}

}  // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler installed) {
  {
    std::lock_guard lock(handlerMutex());
    handler() = std::move(installed);
  }
  // Timers, post-frame callbacks and the event loop's handlers reach it too.
  installUncaughtRelay(&detail::reportUncaught);
}

namespace detail {

void reportUncaught(std::exception_ptr error) {
  UncaughtErrorHandler current;
  {
    std::lock_guard lock(handlerMutex());
    current = handler();
  }
  try {
    if (current) {
      current(error);
    } else {
      writeToLog(error);
    }
  } catch (...) {
    // The handler failed too: nothing is left that could take the error.
  }
}

void postToGui(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the application has ended: nothing is left to deliver to
  QMetaObject::invokeMethod(
      app,
      [task = std::move(task)] {
        try {
          task();
        } catch (...) {
          reportUncaught(std::current_exception());
        }
      },
      Qt::QueuedConnection);
}

bool onGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace detail
}  // namespace toolkit
