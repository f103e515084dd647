#include "log/toolkit_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "log/uncaught_relay.h"

namespace toolkit {
namespace {

// The toolkit's lines go to the program's writer as they are; without one
// they are printed on standard error in the process's line format, masked.
TEST(ToolkitLog, LinesGoToTheWriterOrToStandardErrorInTheOneFormat) {
  std::vector<std::string> written;
  setLogWriter([&](LogLevel level, std::string_view tag, std::string_view message) {
    written.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(tag) + " " + std::string(message));
  });
  log(LogLevel::warn, "Toolkit", "to the writer");
  setLogWriter(nullptr);
  EXPECT_EQ(written, (std::vector<std::string>{"2 Toolkit to the writer"}));

  ::testing::internal::CaptureStderr();
  log(LogLevel::warn, "Toolkit", "get http://bob:pw@host/live/bob/pw/1.ts");
  // An error that escapes a callback with no relay installed.
  runGuarded([] { throw std::runtime_error("boom"); }, "a test callback");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[WARN][Toolkit] get http://***:***@host/live/***/***/1.ts\n"
            "[ERROR][Toolkit] uncaught error in a test callback: boom\n");
}

}  // namespace
}  // namespace toolkit
