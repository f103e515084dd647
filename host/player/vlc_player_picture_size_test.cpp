// The picture reaches memory at the stream's visible size at every play of a
// TS, whose demuxer knows no size when the decoder asks for its output.
#include "vlc_player.h"

#include <gtest/gtest.h>

#include "host_support/player/media_fixtures.h"
#include "memory_video_host.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

TEST(VLCPlayerPictureSizeTest, EveryPlayOfATsHasTheVisibleSizeNotTheDecodersPaddedOne) {
  MemoryVideoHost host(QSize(640, 390));
  testing::EventLog events;
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, testing::HeadlessVlcArgs()));
  player.SetEventCallback(events.Callback());
  auto frames = player.videoSurface()->frameBuffer();
  // LibVLC offers 160x130 for this clip (the decoder's aligned buffer);
  // taking it would stretch every picture by 10 rows.
  for (size_t play = 1; play <= 8; ++play) {
    ASSERT_TRUE(player.SetMedia(testing::TsFixture(), "TS", 300, 0, true, false, false));
    ASSERT_TRUE(WaitUntil([&] { return events.FirstPictures() == play; }, 30s)) << "play " << play;
    EXPECT_EQ(frames->frameSize(), QSize(160, 120)) << "play " << play;
  }
}

}  // namespace
}  // namespace orvel::player
