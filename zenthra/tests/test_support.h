#pragma once
// Shared pieces of the binding's tests: a temporary folder and waiting for a
// toolkit future on the GUI loop.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "future/future.h"
#include "support/event_loop_wait.h"

namespace zenthra_tests {

template <typename T>
const toolkit::Future<T>& settled(const toolkit::Future<T>& future) {
  EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
  return future;
}

inline QString tempPath(const QTemporaryDir& dir, const char* name) { return dir.filePath(QString::fromUtf8(name)); }

}  // namespace zenthra_tests
