#include "stall_detector.h"

#include <gtest/gtest.h>

namespace orvel::player {
namespace {

// A sample whose video or audio counter stands while the other advances.
struct Feed {
  StallState state;
  int32_t displayed = 0;
  int32_t audio = 0;
  StallVerdict Tick(uint64_t now, bool videoMoves, bool audioMoves, bool hasVideo = true,
                    bool hasAudio = true) {
    if (videoMoves) displayed += 10;
    if (audioMoves) audio += 40;
    return EvaluateStallTick(state, {displayed, audio, hasVideo, hasAudio}, now, "test");
  }
  // Three video-wedged ticks ending at `now`.
  StallVerdict Detect(uint64_t now) {
    Tick(now - 2000, false, true);
    Tick(now - 1000, false, true);
    return Tick(now, false, true);
  }
};

TEST(StallDetectorTest, WedgeNeedsThreeTicksInARowOfOneStreamMoving) {
  Feed feed;
  feed.Tick(1000, true, true);
  EXPECT_EQ(feed.Tick(2000, false, true), StallVerdict::kNone);
  EXPECT_EQ(feed.Tick(3000, false, true), StallVerdict::kNone);
  EXPECT_EQ(feed.Tick(4000, true, true), StallVerdict::kNone);  // a normal tick resets
  EXPECT_EQ(feed.Tick(5000, false, true), StallVerdict::kNone);
  EXPECT_EQ(feed.Tick(6000, false, true), StallVerdict::kNone);
  EXPECT_EQ(feed.state.stalledTicks, 2);
  EXPECT_EQ(feed.Tick(7000, false, true), StallVerdict::kNudge);
  EXPECT_EQ(feed.state.stalledTicks, 0);
  EXPECT_EQ(feed.state.lastNudgeTick, 7000u);

  Feed audioDrop;  // pictures advance, sound stands
  audioDrop.Tick(1000, true, true);
  audioDrop.Tick(2000, true, false);
  audioDrop.Tick(3000, true, false);
  EXPECT_EQ(audioDrop.Tick(4000, true, false), StallVerdict::kNudge);
}

TEST(StallDetectorTest, StandingStillOrMissingStreamsAreNoWedge) {
  Feed both;  // both counters standing: buffering, not a wedge
  for (uint64_t t = 1000; t <= 6000; t += 1000) EXPECT_EQ(both.Tick(t, false, false), StallVerdict::kNone);
  Feed noAudioTrack;  // pictures advance, no audio track to stand still
  for (uint64_t t = 1000; t <= 6000; t += 1000)
    EXPECT_EQ(noAudioTrack.Tick(t, true, false, true, false), StallVerdict::kNone);
  Feed silentMachine;  // pictures advance, no sound output ever played a buffer
  for (uint64_t t = 1000; t <= 30000; t += 1000)
    EXPECT_EQ(silentMachine.Tick(t, true, false), StallVerdict::kNone) << t;
  EXPECT_EQ(silentMachine.state.stalledTicks, 0);
  Feed noVideo;  // sound only: never wedged, counters still tracked
  for (uint64_t t = 1000; t <= 6000; t += 1000) EXPECT_EQ(noVideo.Tick(t, false, true, false), StallVerdict::kNone);
  EXPECT_EQ(noVideo.state.lastAudio, noVideo.audio);
}

TEST(StallDetectorTest, EscalatesFromNudgeToRestartToGivingUp) {
  Feed feed;
  feed.Tick(0 + 1, true, true);
  ASSERT_EQ(feed.Detect(10000), StallVerdict::kNudge);
  EXPECT_EQ(feed.Detect(18000), StallVerdict::kRestart);  // 8 s after the nudge
  EXPECT_EQ(feed.Detect(22000), StallVerdict::kNudge);    // 12 s after it: nudge again
  EXPECT_EQ(feed.Detect(25000), StallVerdict::kRestart);
  EXPECT_EQ(feed.Detect(28000), StallVerdict::kRestart);
  EXPECT_EQ(feed.state.restartTimes.size(), 3u);
  EXPECT_EQ(feed.Detect(31000), StallVerdict::kGiveUp);  // fourth within 60 s
}

TEST(StallDetectorTest, RestartsSixtySecondsOldNoLongerCount) {
  Feed feed;
  feed.Tick(1, true, true);
  feed.state.lastNudgeTick = 100000;
  feed.state.restartTimes = {40000, 45000, 50000};
  // 100000 - 40000 = 60000: that one is dropped, so there is room again.
  EXPECT_EQ(feed.Detect(100000 + 0), StallVerdict::kRestart);
  EXPECT_EQ(feed.state.restartTimes, (std::vector<uint64_t>{45000, 50000, 100000}));
  EXPECT_EQ(feed.Detect(103000), StallVerdict::kGiveUp);
}

// Both counters standing while playing: reported once after five ticks,
// not before the first picture, not without video, and again only after the
// pictures have moved.
TEST(StallDetectorTest, StarvationIsReportedOnceAfterFiveStandingTicks) {
  StallState state;
  auto tick = [&state](int32_t displayed, int32_t audio, bool hasVideo = true) {
    return EvaluateStarvationTick(state, {displayed, audio, hasVideo, true}, "test");
  };
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(tick(0, 0)) << "no picture yet: still starting";
  EXPECT_FALSE(tick(25, 40));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tick(25, 40)) << "tick " << i;
  EXPECT_TRUE(tick(25, 40));
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(tick(25, 40)) << "reported once";
  EXPECT_FALSE(tick(50, 80));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(tick(50, 80));
  EXPECT_TRUE(tick(50, 80)) << "a second dry spell after the pictures moved";
  // Sound moving alone is the wedge's business, not starvation.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(tick(50, 100 + i));
  StallState radio;
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(EvaluateStarvationTick(radio, {0, 0, false, true}, "radio"));
}

}  // namespace
}  // namespace orvel::player
