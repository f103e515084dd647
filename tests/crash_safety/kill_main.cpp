// The crash-safety binaries run as the test and as each killed child.
#include <gtest/gtest.h>

#include "kill_harness.h"

int main(int argc, char** argv) {
  if (const int status = crash_safety::child_main(argc, argv); status >= 0) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
