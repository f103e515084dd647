#include "frame/logger.h"

#include <gtest/gtest.h>

#include "testing/test_files.h"

#include <cstdio>
#include <regex>

using testing_support::read_all;
using catalog::log::Logger;


TEST(Logger, LevelNames) {
  const struct {
    const char* text;
    std::optional<int32_t> level;
  } cases[] = {{"DEBUG", 0}, {"INFO", 1},          {"WARNING", 2},      {"WARN", 2},
               {"ERROR", 3}, {"NONE", 4},          {"warn", std::nullopt}, {"Error", std::nullopt},
               {"", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Logger::parse_level(c.text), c.level) << (c.text ? c.text : "(null)");
}

TEST(Logger, ElapsedField) {
  EXPECT_EQ(Logger::format_elapsed(65'007'000'000), "+65.007s");
  EXPECT_EQ(Logger::format_elapsed(500'000'000), "+0.500s");
  EXPECT_EQ(Logger::format_elapsed(3'045'999'999), "+3.045s");
}

TEST(Logger, LineFormatBeforeAndAfterStart) {
  std::FILE* out = std::tmpfile();
  Logger logger(out);
  logger.write("", "early", "ContentStore");
  logger.start_once("ERROR");
  logger.start_once("DEBUG");  // only the first start counts
  EXPECT_EQ(logger.level(), 3);
  logger.write("[INFO]", "token=abc", "SyncEngine");
  logger.write("[ERROR]", "bare", "");
  const std::string text = read_all(out);
  std::fclose(out);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\?\]\[ContentStore\]  early
\[\+0\.\d{3}s\]\[SyncEngine\] \[INFO\] token=\*\*\*
\[\+0\.\d{3}s\] \[ERROR\] bare
)")))
      << text;
}

TEST(Logger, UnknownLevelLeavesEverythingOn) {
  std::FILE* out = std::tmpfile();
  Logger logger(out);
  logger.start_once("verbose");
  EXPECT_EQ(logger.level(), 0);
  EXPECT_TRUE(logger.enabled(catalog::log::kDebug));
  std::fclose(out);
}
