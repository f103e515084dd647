// The host log writes into the current directory, so each test runs in a
// fresh temporary directory (one process per test through CTest).
#include "host_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace orvel::hostlog;

namespace {

class HostLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvel_host_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    debugLogEnabled = false;
    fs::current_path("/");
    fs::remove_all(dir_);
  }
  std::string Contents() const {
    std::ifstream in(dir_ / "orvel_debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(HostLogTest, DisabledLogCreatesNoFile) {
  ASSERT_FALSE(debugLogEnabled);
  HOST_INFO("Window shown %d", 1);
  WriteLog(kError, "direct");
  EXPECT_FALSE(fs::exists(dir_ / "orvel_debug.log"));
}

TEST_F(HostLogTest, EnabledLogTruncatesAndFormatsLevels) {
  {
    std::ofstream old(dir_ / "orvel_debug.log");
    old << "line of an earlier run\n";
  }
  debugLogEnabled = true;
  HOST_INFO("Window shown");
  HOST_LOG(4, "dropped");
  HOST_LOG(-1, "odd level %s", "text");
  HOST_DEBUG("two\nlines");
  HOST_ERROR("fetch http://user:secret@127.0.0.1/live/u/p/1.ts failed");
  std::string text = Contents();
  EXPECT_EQ(text.find("earlier run"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  std::regex first(R"(^\[INFO\]\[Host\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Window shown\n)");
  EXPECT_TRUE(std::regex_search(text, first)) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\[DEBUG\]\[Host\] [0-9: .-]{23} odd level text\n)"))) << text;
  EXPECT_NE(text.find(" two\n[DEBUG][Host] lines\n[ERROR][Host] "), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(HostLogTest, LinesOfTwoThreadsStayWhole) {
  debugLogEnabled = true;
  auto writer = [](char tag) {
    std::string body(200, tag);
    for (int i = 0; i < 200; ++i) HOST_INFO("%s", body.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::istringstream lines(Contents());
  std::string line;
  int count = 0;
  std::regex whole(R"(^\[INFO\]\[Host\] [0-9: .-]{23} (a{200}|b{200})$)");
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(count, 400);
}

}  // namespace
