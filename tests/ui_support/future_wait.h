#pragma once
// Waiting for a toolkit future in tests: runs the GUI loop until it is
// ready (generous time-out; it only bounds a failing test).
#include "future/future.h"
#include "support/event_loop_wait.h"

namespace app::testing {

template <typename T>
bool awaitReady(const toolkit::Future<T>& future, int timeout_ms = 20000) {
  return toolkit::testing::run_until([&] { return future.isReady(); }, timeout_ms);
}

// The value of a future that must succeed.
template <typename T>
T awaitValue(const toolkit::Future<T>& future) {
  if (!awaitReady(future)) throw std::runtime_error("future not ready in time");
  if (future.hasError()) throw std::runtime_error("future failed: " + future.error().message);
  return future.value();
}

}  // namespace app::testing
