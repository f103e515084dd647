// Test entry for suites that need a Qt event loop and widgets. The platform
// is QT_QPA_PLATFORM, offscreen unless set, so no display is needed.
#include <gtest/gtest.h>

#include "future/guarded_application.h"

int main(int argc, char** argv) {
  // Test discovery runs the binary without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As in the program: a throw in a handler is reported, not fatal.
  toolkit::GuardedApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
