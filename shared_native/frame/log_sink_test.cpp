#include "frame/log_sink.h"
#include "frame/log_line.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

#include <cstdio>
#include <string>
#include <vector>

using testing_support::read_all;
using catalog::log::LogSink;

namespace {


// A sink writing to two temporary files with a hand-driven clock.
struct SinkFixture : ::testing::Test {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int64_t now_ns = 1'000'000'000;
  std::vector<std::pair<std::string, std::string>> reports;
  LogSink sink{out, err, [this] { return now_ns; },
               [this](const std::string& c, const std::string& m) { reports.emplace_back(c, m); }};

  ~SinkFixture() override {
    std::fclose(out);
    std::fclose(err);
  }
  void advance_ms(int64_t ms) { now_ns += ms * 1'000'000; }
};

}  // namespace

TEST_F(SinkFixture, FoldsQuickRepeatsAndCountsThemBeforeTheNextLine) {
  sink.log(1, "ui", "hello");
  advance_ms(100);
  sink.log(1, "ui", "hello");
  advance_ms(100);
  sink.log(1, "ui", "bye");
  EXPECT_EQ(read_all(out), "[INFO][ui] hello\n[INFO][ui] (previous message repeated 1x)\n[INFO][ui] bye\n");
}

TEST_F(SinkFixture, RepeatNeedsSameContextLevelAndWindow) {
  sink.log(1, "a", "m");
  sink.log(1, "b", "m");  // other context
  sink.log(2, "b", "m");  // other level
  advance_ms(1999);
  sink.log(2, "b", "m");  // folded
  advance_ms(1);
  sink.log(2, "b", "m");  // 2 s after the last printed line: printed again
  EXPECT_EQ(read_all(out),
            "[INFO][a] m\n[INFO][b] m\n[WARN][b] m\n[WARN][b] (previous message repeated 1x)\n[WARN][b] m\n");
}

TEST_F(SinkFixture, ContinuousRepeatPrintsEveryTwoSeconds) {
  for (int i = 0; i < 50; ++i) {
    sink.log(0, "loop", "tick");
    advance_ms(100);
  }
  // Printed at 0 s, 2 s and 4 s, with 19 folded copies between each.
  EXPECT_EQ(read_all(out),
            "[DEBUG][loop] tick\n[DEBUG][loop] (previous message repeated 19x)\n[DEBUG][loop] tick\n"
            "[DEBUG][loop] (previous message repeated 19x)\n[DEBUG][loop] tick\n");
}

TEST_F(SinkFixture, NullsAndLevelNames) {
  sink.log(1, "x", nullptr);
  sink.log(1, nullptr, "no context");
  sink.log(7, "c", "odd level");
  sink.log(-1, "c", "negative level");
  sink.log(4, "c", "timing");
  EXPECT_EQ(read_all(out), "[INFO][] no context\n[DEBUG][c] odd level\n[DEBUG][c] negative level\n[PERF][c] timing\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(SinkFixture, ErrorsGoToStandardErrorAndAreReportedOnce) {
  sink.log(3, "net", "failed http://bob:pw@host/live/bob/pw/1.ts");
  advance_ms(10);
  sink.log(3, "net", "failed http://bob:pw@host/live/bob/pw/1.ts");  // folded: no second report
  sink.log(2, "net", "just a warning");
  EXPECT_EQ(read_all(err), "[ERROR][net] failed http://***:***@host/live/***/***/1.ts\n");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "net");
  EXPECT_EQ(reports[0].second, "failed http://***:***@host/live/***/***/1.ts");
  EXPECT_EQ(read_all(out), "[ERROR][net] (previous message repeated 1x)\n[WARN][net] just a warning\n");
}

// The process's one line format, as every log path writes it.
TEST(LogLine, EveryLineOfAMessageCarriesTheLevelAndContext) {
  using catalog::log::log_line;
  const struct {
    int32_t level;
    const char* context;
    const char* message;
    const char* line;
  } cases[] = {
      {1, "App", "plain", "[INFO][App] plain\n"},
      {3, "", "no context", "[ERROR][] no context\n"},
      {9, "c", "odd level", "[DEBUG][c] odd level\n"},
      {4, "c", "", "[PERF][c] \n"},
      {2, "App", "Stack trace:\n#0 a\n#1 b", "[WARN][App] Stack trace:\n[WARN][App] #0 a\n[WARN][App] #1 b\n"},
      {0, "t", "ends with a newline\n", "[DEBUG][t] ends with a newline\n"},
      {0, "t", "a\n\nb", "[DEBUG][t] a\n[DEBUG][t] \n[DEBUG][t] b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_line(c.level, c.context, c.message), c.line) << c.message;

  // Outside text for a path without the sink: masked, and cut as the sink cuts.
  EXPECT_EQ(catalog::log::masked_log_line(2, "Zenthra", "get http://bob:pw@host/live/bob/pw/1.ts"),
            "[WARN][Zenthra] get http://***:***@host/live/***/***/1.ts\n");
  const std::string huge = catalog::log::masked_log_line(1, "Toolkit", std::string(5000, 'x'));
  EXPECT_EQ(huge, "[INFO][Toolkit] " + std::string(2048, 'x') + "... (2952 more bytes)\n");
}

// A message of several lines through the sink: one folded count, and every
// printed line in the one format.
TEST_F(SinkFixture, AMessageOfSeveralLinesIsPrintedAsLinesOfTheFormat) {
  sink.log(1, "App", "Stack trace:\n#0 main");
  EXPECT_EQ(read_all(out), "[INFO][App] Stack trace:\n[INFO][App] #0 main\n");
}
