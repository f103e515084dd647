#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>

extern char** environ;

namespace zenthra {
namespace {

// A call still running when the program ends is waited for: killed halfway,
// it would leave its work undone, and one inside curl or OpenSSL while they
// are torn down crashes the process on its way out.
TEST(OffGuiTest, TheEndOfTheProcessWaitsForACallStillRunning) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string marker = dir.filePath("ended").toStdString();
  const std::string probe = ZENTHRA_OFF_GUI_EXIT_PROBE;
  char* const args[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(marker.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, probe.c_str(), nullptr, nullptr, args, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the probe ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the process ended before its call did";
}

}  // namespace
}  // namespace zenthra
