/*
 * Drives the spinner model on a fake clock and reads the outcome back through its getters. The
 * model's position query answers from a field of the fixture, so a test moves playback by
 * assigning that field. Time passes only in `advance`, which also runs the event loop.
 */
#include "services/buffering_indicator_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace app {
namespace {

class Indicator : public ::testing::Test {
 protected:
  void SetUp() override {
    model.setPositionQuery([this] { return toolkit::Future<std::optional<int64_t>>::ready(position); });
  }
  void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  // Time goes in 50 ms steps with the events run after each, so an answer to a 250 ms position
  // poll is delivered before the next poll is due.
  void advance(int ms) {
    for (int left = ms; left > 0; left -= 50) {
      clock.advance(toolkit::Millis(std::min(50, left)));
      settle();
    }
  }
  toolkit::FakeClock clock;
  BufferingIndicatorModel model{clock};
  std::optional<int64_t> position = 10000;
};

TEST_F(Indicator, LoadingRightAfterBufferingIsRefusedAndSmallStepsChangeNothing) {
  model.startBuffering();
  advance(1000);
  model.showLoading("Loading...");
  EXPECT_EQ(model.state(), IndicatorState::buffering);
  model.updateProgress(42.2);
  // The step from 42.2 to 42.5 is too small to be taken over, so the stored percentage stays 42.2.
  model.updateProgress(42.5);
  EXPECT_DOUBLE_EQ(model.lastPercent(), 42.2);
  model.updateProgress(100);
  EXPECT_FALSE(model.isVisible());
  // Loading ignores the previous stream's progress.
  advance(2000);
  model.showLoading("Loading...");
  model.updateProgress(50);
  EXPECT_EQ(model.state(), IndicatorState::loading);
}

TEST_F(Indicator, TwoTimeoutsMakeItStickyUntilRealProgress) {
  model.startBuffering();
  advance(15000);
  EXPECT_FALSE(model.isVisible());
  model.startBuffering();
  // The second time-out in a row: the first one hid the spinner, this one leaves it forced
  // visible.
  advance(15000);
  EXPECT_TRUE(model.forceVisible());
  model.startBuffering();
  EXPECT_TRUE(model.warning());
  model.hide("new_media_starting");
  EXPECT_TRUE(model.isVisible()) << "an ordinary hide leaves a sticky spinner";
  for (const char* end : {"progress", "started", "hideBuffering", "forceHide"}) {
    SCOPED_TRACE(end);
    // Each pass needs a visible spinner again, because the previous ending hid it.
    model.startBuffering();
    const std::string e = end;
    if (e == "progress") model.onPlaybackProgress(1000);
    if (e == "started") model.setVideoStarted();
    if (e == "hideBuffering") model.hideBuffering("media_change_cleanup");
    if (e == "forceHide") model.forceHide("manual");
    EXPECT_FALSE(model.isVisible());
  }
}

TEST_F(Indicator, AnErrorHideBlocksShowsForFifteenSeconds) {
  model.forceHide("final_error_hide");
  model.startBuffering();
  model.showLoading("x");
  model.updateProgress(20);
  model.showReconnecting("Reconnecting...");
  EXPECT_FALSE(model.isVisible());
  // A retry gets through the block that has just refused the four other shows.
  model.showRetry("lost", QString("404"), 3);
  EXPECT_EQ(model.text(), "Retrying (3/7) - Error 404...");
  advance(500);
  EXPECT_EQ(model.state(), IndicatorState::buffering) << "the retry look blinks into buffering";
  model.forceHide("final_error_hide");
  // The block counts from the second error hide; at exactly 15000 ms it no longer refuses.
  advance(15000);
  model.startBuffering();
  EXPECT_TRUE(model.isVisible());
}

TEST_F(Indicator, ASeekEndsWhenThePositionMovesMoreThanHalfASecond) {
  auto shown = model.showSeeking();
  settle();
  EXPECT_EQ(model.state(), IndicatorState::seeking);
  position = 10500;
  advance(250);
  EXPECT_EQ(model.state(), IndicatorState::seeking) << "exactly 500 ms is still seeking";
  position = 10501;
  advance(250);
  EXPECT_FALSE(model.isVisible());
  // No position: only the 20 s time-out ends it.
  position.reset();
  model.showSeeking();
  settle();
  advance(19950);
  EXPECT_EQ(model.state(), IndicatorState::seeking);
  // 19950 + 100 ms passes the 20000 ms limit.
  advance(100);
  EXPECT_FALSE(model.isVisible());
}

}  // namespace
}  // namespace app
