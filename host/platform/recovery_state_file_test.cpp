/*
 * Writes state files in a temporary folder and reads them back, covering the round trip, the
 * parser's tolerance, symbolic links and the file's location. Some tests go through
 * WriteStateFile, while others place raw bytes themselves, so the reader also meets content the
 * writer would not produce.
 */
#include "platform/recovery_state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_files.h"

namespace orvel::platform {
namespace {

struct StateFileTest : ::testing::Test {
  // The inner block closes the stream, which flushes it, before the file is read; binary mode
  // keeps \r\n as given.
  RecoveryState read(const std::string& content) {
    { std::ofstream(path, std::ios::binary) << content; }
    return ReadStateFile(path);
  }
  testing_support::ScopedTempDir temp{"recovery-state"};
  std::string path = temp.file("state.txt");
};

TEST_F(StateFileTest, WrittenStateReadsBack) {
  WriteStateFile(path, true, "play", 1700000000123);
  RecoveryState state = ReadStateFile(path);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.lastAction, "play");
  EXPECT_EQ(state.lastActionTs, 1700000000123);
  WriteStateFile(path, false, "shutdown", -5);
  state = ReadStateFile(path);
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.lastAction, "shutdown");
  EXPECT_EQ(state.lastActionTs, -5);
  // A method name cannot smuggle in a line of its own.
  WriteStateFile(path, false, "x\nrunning=1", 1);
  // The writer turned the break into a space, so the file holds running=0 and then lastAction=x
  // running=1, whose key is still lastAction.
  EXPECT_FALSE(ReadStateFile(path).running);
}

TEST_F(StateFileTest, ReadingRules) {
  struct Case {
    const char* content;
    bool running;
    const char* action;
    int64_t ts;
  };
  // Numbers follow strtoll: 12x stops at the x and gives 12, while the long row of nines is out of
  // range and gives 0. Keys and the running value are compared exactly, so a leading blank in
  // either leaves the default.
  const Case cases[] = {
      {"running=true\n", true, "", 0},
      {"running=TRUE\n", false, "", 0},
      {"running=yes\n", false, "", 0},
      {"running= 1\n", false, "", 0},
      {"running=1\r\nlastAction=seek\r\nlastActionTs=42\r\n", true, "seek", 42},
      {"running=1\nlastAction=seek\nlastActionTs=42\n", true, "seek", 42},
      {"lastAction=a=b\nlastActionTs=12x\n", false, "a=b", 12},
      {"lastActionTs=abc\n", false, "", 0},
      {"lastActionTs=99999999999999999999\n", false, "", 0},
      {"lastActionTs=  -7\n", false, "", -7},
      {" running=1\nno equals sign\n\nlastAction=x\nlastAction=y\n", false, "y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    RecoveryState state = read(c.content);
    EXPECT_EQ(state.running, c.running);
    EXPECT_EQ(state.lastAction, c.action);
    EXPECT_EQ(state.lastActionTs, c.ts);
  }
}

TEST_F(StateFileTest, MissingFileOrPlantedLinkReadsAsNotRunning) {
  EXPECT_FALSE(ReadStateFile(path).running);
  std::string target = temp.file("target");
  { std::ofstream(target) << "running=1\n"; }
  std::filesystem::create_symlink(target, path);
  // The target says running=1, so false here shows that the link was not read through.
  EXPECT_FALSE(ReadStateFile(path).running);
  // Writing replaces the link itself; the target stays as it was.
  WriteStateFile(path, true, "startup", 1);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  std::ifstream in(target);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "running=1");
}

TEST(StateFilePath, LivesInThePrivateStateFolder) {
  testing_support::ScopedTempDir temp{"state-home"};
  // Unset again before the checks, so that later tests do not see this folder.
  setenv("XDG_STATE_HOME", temp.path().c_str(), 1);
  std::string path = GetStateFilePath();
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(path, (temp.path() / "Orvel" / "orvel_windows_fullscreen_native_marker.txt").string());
  EXPECT_EQ(std::filesystem::status(temp.path() / "Orvel").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace orvel::platform
