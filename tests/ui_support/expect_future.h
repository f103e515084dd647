#pragma once
// A future's value in a test that goes on after a failure: waits up to `ms`
// on the GUI loop, records a failure when the future is late or failed, and
// then gives a default value so the test's later checks still run.
#include <gtest/gtest.h>

#include <string>

#include "future/future.h"
#include "support/event_loop_wait.h"

namespace app::testing {

template <typename T>
T valueOf(const toolkit::Future<T>& future, int ms = 60000) {
  EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, ms));
  if (!future.hasValue()) {
    ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
    return T{};
  }
  return future.value();
}

}  // namespace app::testing
