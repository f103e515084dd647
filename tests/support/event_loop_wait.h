#pragma once
// Runs the GUI event loop until a condition holds, for tests. Returns false
// when `timeout_ms` passes first; time-outs are generous because they only
// bound a failing test.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace toolkit::testing {

template <typename Condition>
bool run_until(Condition condition, int timeout_ms = 20000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!condition()) QThread::msleep(1);
  }
  return true;
}

}  // namespace toolkit::testing
