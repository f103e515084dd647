// Test main for the player: a QCoreApplication (no display) and a scratch
// folder per process as the current directory, where fixtures and the host
// log go. CTest runs one test per process.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "host_support/player/media_fixtures.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  orvel::player::testing::ScratchFolder scratch;
  return RUN_ALL_TESTS();
}
