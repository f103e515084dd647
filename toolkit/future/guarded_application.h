#pragma once
// The program's QApplication: an exception that escapes an event's handler
// (a slot, a timer, a key or paint handler) goes to the uncaught error relay
// instead of unwinding out of the event loop, which would end the process and
// every window with it. The event counts as not handled; the loop goes on.
// Header only, so the host and the test mains need no further library.
#include <QApplication>

#include "log/uncaught_relay.h"

namespace toolkit {

class GuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    runGuarded([&] { handled = QApplication::notify(receiver, event); }, "an event handler");
    return handled;
  }
};

}  // namespace toolkit
