/*
 * Checks the logger's level names, its elapsed-time field, the layout of whole lines and the cap
 * on long messages. Where output matters, a test hands the Logger a temporary file, writes through
 * it and compares what read_all returns. The elapsed field depends on whether start_once has run,
 * so the order of calls is part of what is tested.
 */
#include "frame/logger.h"

#include "frame/log_sink.h"
#include "frame/log_text.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

#include <cstdio>
#include <regex>

using testing_support::read_all;
using catalog::log::Logger;


// Names match exactly and in capitals only; "WARN" is a second spelling of level 2, and null or
// empty text gives no level.
TEST(Logger, LevelNames) {
  const struct {
    const char* text;
    std::optional<int32_t> level;
  } cases[] = {{"DEBUG", 0}, {"INFO", 1},          {"WARNING", 2},      {"WARN", 2},
               {"ERROR", 3}, {"NONE", 4},          {"warn", std::nullopt}, {"Error", std::nullopt},
               {"", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Logger::parse_level(c.text), c.level) << (c.text ? c.text : "(null)");
}

// Nanoseconds are cut to milliseconds, not rounded: 3'045'999'999 gives 3.045, not 3.046.
TEST(Logger, ElapsedField) {
  EXPECT_EQ(Logger::format_elapsed(65'007'000'000), "+65.007s");
  EXPECT_EQ(Logger::format_elapsed(500'000'000), "+0.500s");
  EXPECT_EQ(Logger::format_elapsed(3'045'999'999), "+3.045s");
}

TEST(Logger, LineFormatBeforeAndAfterStart) {
  std::FILE* out = std::tmpfile();
  Logger logger(out);
  // Written before start_once, so its elapsed field is expected as "?".
  logger.write(catalog::log::kDebug, "early", "ContentStore");
  logger.start_once("ERROR");
  logger.start_once("DEBUG");  // only the first start counts
  EXPECT_EQ(logger.level(), 3);
  // The level is 3 by now, yet this INFO line is expected in the file: write does not filter by
  // level.
  logger.write(catalog::log::kInfo, "token=abc", "SyncEngine");
  logger.write(catalog::log::kError, "bare", "");
  const std::string text = read_all(out);
  std::fclose(out);
  // regex_match must cover the whole text, so an extra or missing line fails too.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[DEBUG\]\[ContentStore\] \[\?\] early
\[INFO\]\[SyncEngine\] \[\+0\.\d{3}s\] token=\*\*\*
\[ERROR\]\[\] \[\+0\.\d{3}s\] bare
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

// One long outside text (a provider's 1 MB name) makes one bounded line, in
// the core's log and in the table's sink alike; a cut never splits a character.
TEST(Logger, ALineCarriesABoundedShareOfAHugeMessage) {
  const std::string huge = "provider '" + std::string(1 << 20, 'n') + "' synced";
  std::FILE* out = std::tmpfile();
  Logger logger(out);
  logger.write(catalog::log::kInfo, huge, "SyncEngine");
  const std::string text = read_all(out);
  std::fclose(out);
  EXPECT_LT(text.size(), 2200u);
  // The message is 1048594 bytes and 2048 are kept, so the note reports 1046546 more.
  EXPECT_NE(text.find("... (" + std::to_string(huge.size() - 2048) + " more bytes)\n"), std::string::npos) << text;

  std::FILE* sink_out = std::tmpfile();
  std::FILE* sink_err = std::tmpfile();
  catalog::log::LogSink sink(sink_out, sink_err, [] { return int64_t{0}; }, nullptr);
  sink.log(1, "ui", ("Toast: " + huge).c_str());
  EXPECT_LT(read_all(sink_out).size(), 2200u);
  std::fclose(sink_out);
  std::fclose(sink_err);

  // "é" is two bytes: a cut inside it backs off to its start.
  EXPECT_EQ(catalog::log::capped("ab\xC3\xA9" "cd", 3), "ab... (4 more bytes)");
  EXPECT_EQ(catalog::log::capped("short", 300), "short");
}
