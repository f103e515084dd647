#pragma once
// The road by which an error that escaped a callback reaches the program's
// uncaught error handler from code that cannot link the futures library: the
// clock and views below it, and the host's event loop, which is built apart
// from the UI that installs the handler. The process's one application
// object carries the way in, so every binary loaded into it finds the same.
//
// Header only but for the toolkit's log (toolkit_log), beside which it lives:
// the clock and the views, which the futures build on, include nothing above
// them. Call on the GUI thread.
// Without an application or an installed relay, relayUncaught() answers false
// and the caller writes the error to the toolkit's log.
#include <exception>
#include <string>

#include <QCoreApplication>
#include <QVariant>

#include "log/toolkit_log.h"

namespace toolkit {

using UncaughtRelay = void (*)(std::exception_ptr error);

inline constexpr char kUncaughtRelayProperty[] = "toolkitUncaughtRelay";

inline void installUncaughtRelay(UncaughtRelay relay) {
  if (QCoreApplication* app = QCoreApplication::instance())
    app->setProperty(kUncaughtRelayProperty, QVariant::fromValue(reinterpret_cast<quintptr>(relay)));
}

inline bool relayUncaught(std::exception_ptr error) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const QVariant stored = app->property(kUncaughtRelayProperty);
  auto relay = stored.isValid() ? reinterpret_cast<UncaughtRelay>(stored.value<quintptr>()) : nullptr;
  if (!relay) return false;
  relay(error);
  return true;
}

// Runs `callback`; what it throws goes to the relay (or the log) instead of
// unwinding into Qt's event loop, which would end every window.
template <typename Callback>
void runGuarded(Callback&& callback, const char* where) {
  try {
    callback();
  } catch (...) {
    if (!relayUncaught(std::current_exception())) {
      try {
        throw;
      } catch (const std::exception& e) {
        toolkit::log(LogLevel::error, "Toolkit", std::string("uncaught error in ") + where + ": " + e.what());
      } catch (...) {
        toolkit::log(LogLevel::error, "Toolkit", std::string("uncaught error in ") + where);
      }
    }
  }
}

}  // namespace toolkit
