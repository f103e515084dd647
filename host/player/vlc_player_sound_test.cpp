// The player and the machine's sound, with LibVLC opening the machine's own
// output as the program does (no dummy output standing in for a device):
//   - without any working sound device, live channels (HLS that ffmpeg
//     writes in real time, and an endless TS) play on for a minute: their
//     sound plays no buffer, and the stall detector must not take that for
//     a wedge;
//   - with a sound device (a PulseAudio null sink of the test's own), the
//     channel's tone is what the device receives.
#include <gtest/gtest.h>

#include <QColor>

#include "memory_video_host.h"
#include "host_support/player/live_channels.h"
#include "host_support/player/media_fixtures.h"
#include "host_support/player/sound_output.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

struct Counters {
  int displayed = -1, decodedAudio = -1, playedAudio = -1;
};

// The playing media's own counters, read as the stall detector reads them.
Counters MediaCounters(VLCPlayer& player) {
  Counters counters;
  const LibVlcFunctions f = player.Functions();
  if (!player.mediaPlayer() || !f.libvlc_media_player_get_media || !f.libvlc_media_get_stats) return counters;
  libvlc_media_t* media = f.libvlc_media_player_get_media(player.mediaPlayer());
  if (!media) return counters;
  libvlc_media_stats_t stats{};
  if (f.libvlc_media_get_stats(media, &stats)) {
    counters.displayed = stats.i_displayed_pictures;
    counters.decodedAudio = stats.i_decoded_audio;
    counters.playedAudio = stats.i_played_abuffers;
  }
  f.libvlc_media_release(media);
  return counters;
}

// Runs the event loop for `time`.
void Spend(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  WaitUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
}

bool ShowsColour(VLCPlayer& player, QColor want) {
  if (!player.videoSurface()) return false;
  QImage frame = player.videoSurface()->frameBuffer()->LatestFrame();
  if (frame.isNull()) return false;
  QColor got = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
         std::abs(got.blue() - want.blue()) < 40;
}

struct LiveCase {
  std::string name;
  bool hls;
  std::string colour;
  QColor rgb;
};
void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.name; }

class NoSoundDeviceTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(NoSoundDeviceTest, ALiveChannelPlaysAMinuteWithoutAFalseWedge) {
  const LiveCase& live = GetParam();
  testing::NoSoundDevice noSound;
  std::unique_ptr<testing::LiveHlsChannel> hls;
  std::unique_ptr<testing::LiveTsChannel> ts;
  std::string url;
  if (live.hls) {
    hls = std::make_unique<testing::LiveHlsChannel>(live.colour);
    ASSERT_TRUE(hls->WaitReady()) << "ffmpeg wrote no live playlist";
    url = hls->url();
  } else {
    ts = std::make_unique<testing::LiveTsChannel>(live.colour);
    ASSERT_TRUE(ts->WaitReady()) << "ffmpeg made no live stream";
    url = ts->url();
  }

  MemoryVideoHost host(QSize(320, 240));
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, testing::SystemSoundVlcArgs()));
  testing::EventLog events;
  player.SetEventCallback(events.Callback());
  ASSERT_TRUE(player.SetMedia(url, live.name, 1000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return player.IsPlaying() && ShowsColour(player, live.rgb); }, 60s))
      << "the channel's picture never came";
  ASSERT_TRUE(player.watchdogActive());

  // A minute of playing, looked at every second: the channel's colour all
  // along, no error, no nudge and no restart.
  const size_t mediaChanges = events.Count("onMediaChanged");
  int looks = 0, wrongColour = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    Spend(1s);
    ++looks;
    if (!ShowsColour(player, live.rgb)) ++wrongColour;
  }
  EXPECT_GE(looks, 55);
  EXPECT_EQ(wrongColour, 0) << "of " << looks << " looks";
  EXPECT_EQ(events.Count("onError"), 0u);
  EXPECT_EQ(events.Count("onMediaChanged"), mediaChanges) << "the stream was restarted";
  EXPECT_EQ(player.stallState().lastNudgeTick, 0u) << "the stream was nudged";
  EXPECT_TRUE(player.stallState().restartTimes.empty());
  EXPECT_TRUE(player.watchdogActive()) << "the detector gave up";
  EXPECT_TRUE(player.IsPlaying());

  // What made the old detector trip: the stream's sound is decoded, but no
  // output plays it, while the pictures advance.
  Counters counters = MediaCounters(player);
  EXPECT_GT(counters.displayed, 300);
  EXPECT_GT(counters.decodedAudio, 0);
  EXPECT_EQ(counters.playedAudio, 0) << "a sound device was found after all";
}

INSTANTIATE_TEST_SUITE_P(LiveChannels, NoSoundDeviceTest,
                         ::testing::Values(LiveCase{"live_hls", true, "lime", QColor(0, 255, 0)},
                                           LiveCase{"live_ts", false, "blue", QColor(0, 0, 255)}),
                         [](const auto& info) { return info.param.name; });

TEST(SoundDeviceTest, TheChannelsToneReachesTheSoundDevice) {
  testing::NullSinkSoundServer server;
  if (!server.ok()) GTEST_SKIP() << "no sound server can be started here: " << server.failure();
  server.UseForThisProcess();
  testing::LiveTsChannel channel("red");
  ASSERT_TRUE(channel.WaitReady());

  MemoryVideoHost host(QSize(320, 240));
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, testing::SystemSoundVlcArgs()));
  ASSERT_TRUE(player.SetMedia(channel.url(), "Red", 1000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return player.IsPlaying() && MediaCounters(player).playedAudio > 20; }, 60s))
      << "no sound played";

  testing::ToneRecorder recorder(server, "heard.raw");
  ASSERT_TRUE(recorder.started());
  Spend(6s);
  testing::HeardSound heard = recorder.Stop();
  EXPECT_GT(heard.seconds, 3.0) << "the recorder got little";
  EXPECT_GT(heard.loudSeconds, 3.0) << "the device stayed mostly silent";
  // The channel is written in real time by ffmpeg; on a loaded machine it
  // runs a little slow, and the player follows the source's clock by
  // resampling, which lowers the pitch by a few per cent.
  EXPECT_NEAR(heard.frequencyHz, 440.0, 40.0) << "not the channel's tone";
  EXPECT_TRUE(ShowsColour(player, QColor(255, 0, 0)));
}

// The user's "Disable" audio track stops the played buffers while the
// pictures go on: sound turned off is not sound that stopped, and a restart
// would undo the user's choice.
TEST(SoundDeviceTest, SoundTheUserTurnedOffIsNoWedge) {
  testing::NullSinkSoundServer server;
  if (server.ok()) server.UseForThisProcess();
  MemoryVideoHost host(QSize(320, 240));
  VLCPlayer player;
  // Without a server, LibVLC's dummy output stands in for a working device.
  ASSERT_TRUE(player.Initialize(&host, server.ok() ? testing::SystemSoundVlcArgs() : testing::HeadlessVlcArgs()));
  testing::EventLog events;
  player.SetEventCallback(events.Callback());
  ASSERT_TRUE(player.SetMedia(testing::LongTsFixture(), "Channel", 1000, 0, true, false, false));
  ASSERT_TRUE(WaitUntil([&] { return player.IsPlaying() && MediaCounters(player).playedAudio > 20; }, 60s));
  const LibVlcFunctions f = player.Functions();
  ASSERT_EQ(f.libvlc_audio_set_track(player.mediaPlayer(), -1), 0);
  Spend(2s);
  const size_t mediaChanges = events.Count("onMediaChanged");
  const Counters before = MediaCounters(player);
  // Long enough for three wedged ticks, a nudge and a restart.
  Spend(12s);
  const Counters after = MediaCounters(player);
  EXPECT_EQ(after.playedAudio, before.playedAudio) << "the sound was not off";
  EXPECT_GT(after.displayed, before.displayed + 50) << "the pictures stood";
  EXPECT_EQ(player.stallState().lastNudgeTick, 0u) << "the stream was nudged";
  EXPECT_TRUE(player.stallState().restartTimes.empty());
  EXPECT_EQ(events.Count("onMediaChanged"), mediaChanges) << "the stream was restarted";
  EXPECT_EQ(f.libvlc_audio_get_track(player.mediaPlayer()), -1) << "the user's choice was undone";
}

}  // namespace
}  // namespace orvel::player
