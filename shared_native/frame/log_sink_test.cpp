#include "frame/log_sink.h"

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
  EXPECT_EQ(read_all(out), "[INFO][ui] hello\n  (previous message repeated 1x)\n[INFO][ui] bye\n");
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
            "[INFO][a] m\n[INFO][b] m\n[WARN][b] m\n  (previous message repeated 1x)\n[WARN][b] m\n");
}

TEST_F(SinkFixture, ContinuousRepeatPrintsEveryTwoSeconds) {
  for (int i = 0; i < 50; ++i) {
    sink.log(0, "loop", "tick");
    advance_ms(100);
  }
  // Printed at 0 s, 2 s and 4 s, with 19 folded copies between each.
  EXPECT_EQ(read_all(out),
            "[DEBUG][loop] tick\n  (previous message repeated 19x)\n[DEBUG][loop] tick\n"
            "  (previous message repeated 19x)\n[DEBUG][loop] tick\n");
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
  EXPECT_EQ(read_all(out), "  (previous message repeated 1x)\n[WARN][net] just a warning\n");
}
