// Test main for the player: a QCoreApplication (no display) and a scratch
// folder per process as the current directory, where fixtures and the host
// log go. CTest runs one test per process.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/orvel_player_test_XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::filesystem::path scratch = pattern;
  std::filesystem::current_path(scratch);
  int result = RUN_ALL_TESTS();
  std::filesystem::current_path("/");
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}
