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
          if (!passcode.empty() && !providers.empty()) raise(signal);
        },
        ::testing::KilledBySignal(signal), "A crash report \\(Orvel_Crash.dmp\\) has been generated");
    std::string text = read_file(report);
    EXPECT_NE(text.find(std::string("signal: ") + std::to_string(signal) + " (" +
                        (signal == SIGSEGV ? "SIGSEGV" : "SIGABRT") + ")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("thread: "), std::string::npos);
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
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
