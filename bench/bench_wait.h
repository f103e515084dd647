#pragma once
// Waiting in the screen benchmarks: they drive a window's event loop on the
// main thread until an answer or a condition arrives, and stop the run with a
// line naming what never came (a benchmark that cannot measure prints no
// figures rather than wrong ones).
//
// GUI-thread only; QCoreApplication must exist.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QEventLoop>

#include "future/future.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends the run: "<program>: <what>" on stderr, exit status 1.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
  std::exit(1);
}

// The future's value; fails when it errs or has not come after `seconds`.
template <typename T>
T await(const toolkit::Future<T>& future, const char* what, int seconds = 1800) {
  const auto start = Clock::now();
  while (!future.isReady()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (msSince(start) > seconds * 1000.0) fail(what);
  }
  if (!future.hasValue()) fail(what);
  return future.value();
}

// Runs the event loop until `done` holds; fails after `seconds`.
template <typename Done>
void waitFor(Done done, const char* what, int seconds = 120) {
  const auto start = Clock::now();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (msSince(start) > seconds * 1000.0) fail(what);
  }
}

}  // namespace bench
