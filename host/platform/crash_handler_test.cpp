#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace orvel::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A function of this program's own (not among its dynamic symbols, so only
// its symbol table names it) in which the crash happens.
[[gnu::noinline]] void CrashInsideTheProgramItself(int signal) {
  raise(signal);
  asm volatile("");  // keeps the call from becoming a jump
}

struct CrashHandler : ::testing::Test {
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this fixture's folder
  }
  testing_support::ScopedTempDir temp{"orvel-crash"};
  const std::filesystem::path& folder = temp.path();
};

TEST_F(CrashHandler, WritesTheReportAndEndsWithTheSameSignal) {
  auto report = folder / kCrashReportName;
  {
    std::ofstream older(report);
    older << "a report of an earlier crash that is much longer than the new one would ever be ......";
  }
  for (int signal : {SIGSEGV, SIGABRT}) {
    EXPECT_EXIT(
        {
          // Secrets the process holds when it dies: the report carries none.
          const std::string passcode = "passcode 482913";
          const std::string providers = R"([{"name":"Panel","username":"bob","password":"hunter2"}])";
          InstallCrashHandler(report.string());
          if (!passcode.empty() && !providers.empty()) CrashInsideTheProgramItself(signal);
        },
        ::testing::KilledBySignal(signal),
        "A crash report \\(" + report.string() + "\\) has been generated");
    std::string text = read_file(report);
    EXPECT_NE(text.find(std::string("signal: ") + std::to_string(signal) + " (" +
                        (signal == SIGSEGV ? "SIGSEGV" : "SIGABRT") + ")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("thread: "), std::string::npos);
    EXPECT_NE(text.find("\nversion: " ORVEL_VERSION "\nbuild: "), std::string::npos) << text;
    EXPECT_EQ(text.find("build id none"), std::string::npos) << text;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
    // The frames are named: the program's own function, found in its
    // symbol table, and the C library's raise (its other name gsignal).
    EXPECT_NE(text.find("CrashInsideTheProgramItself"), std::string::npos) << text;
    EXPECT_TRUE(text.find("raise+0x") != std::string::npos || text.find("gsignal+0x") != std::string::npos) << text;
    EXPECT_EQ(text.find("earlier crash"), std::string::npos) << "the report is replaced";
    for (const char* secret : {"482913", "hunter2", "bob", "Panel"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    struct stat info {};
    ASSERT_EQ(stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(CrashHandler, SaysSoWhenNoReportCouldBeWritten) {
  auto report = folder / "missing-folder" / kCrashReportName;
  EXPECT_EXIT(
      {
        InstallCrashHandler(report.string());
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Failed to create crash report file");
  EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace
}  // namespace orvel::platform
