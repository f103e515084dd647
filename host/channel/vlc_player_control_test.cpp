// The channel's player over the real LibVLC, headless, on a clip that ffmpeg
// made for the test.
#include "channel/vlc_player_control.h"

#include <gtest/gtest.h>

#include "memory_video_host.h"
#include "testing/media_fixtures.h"

namespace orvel::channel {
namespace {

using namespace std::chrono_literals;
using player::testing::WaitUntil;

struct Rig {
  explicit Rig(VideoLayer layer = {}) : host(QSize(640, 390)) {
    auto vlc = std::make_unique<player::VLCPlayer>();
    EXPECT_TRUE(vlc->Initialize(&host, player::testing::HeadlessVlcArgs()));
    control = std::make_unique<VlcPlayerControl>(std::move(vlc), std::move(layer));
    control->SetEventCallback([this](const std::string& name, const std::string& text) {
      events.emplace_back(name, text);
    });
  }
  size_t Count(const std::string& name) const {
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name; });
  }
  player::MemoryVideoHost host;
  std::vector<std::pair<std::string, std::string>> events;
  std::unique_ptr<VlcPlayerControl> control;
};

TEST(VlcPlayerControlTest, PlaysReportsTimeAndTracksAndTheUsersStop) {
  Rig rig;
  MediaRequest request;
  request.url = player::testing::Mp4Fixture();
  request.isLiveStream = false;
  EXPECT_EQ(rig.control->GetTime(), 0) << "no media yet";
  ASSERT_TRUE(rig.control->SetMedia(request));
  EXPECT_TRUE(rig.control->HasMedia());
  ASSERT_TRUE(WaitUntil([&] { return rig.Count("onTimeChanged") >= 2; }, 30s));
  EXPECT_TRUE(rig.control->IsPlaying());
  EXPECT_GT(rig.control->GetLength(), 5000);
  EXPECT_LE(rig.control->GetTime(), rig.control->GetLength());

  // The texts arrive as the channel's strings, argument-less ones empty.
  for (const auto& [name, text] : rig.events) {
    if (name == "onTimeChanged") {
      EXPECT_TRUE(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) << text;
    }
    if (name == "onOpening" || name == "onPlaying") {
      EXPECT_EQ(text, "") << name;
    }
  }

  // The clip's one AAC track, with the channel count that only the media's
  // stream list knows, after LibVLC's "Disable" entry.
  auto audio = rig.control->AudioTracks();
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0].id, -1);
  EXPECT_GE(audio[1].id, 0);
  EXPECT_GT(audio[1].channels, 0);
  EXPECT_TRUE(rig.control->SubtitleTracks().empty());
  EXPECT_TRUE(rig.control->SetAudioTrack(-1));

  rig.control->SetVolume(40);
  EXPECT_EQ(rig.control->GetVolume(), 40);

  // The UI's stop is reported back to it.
  rig.control->StopInternal();
  ASSERT_TRUE(WaitUntil([&] { return rig.Count("onStopped") == 1; }, 10s));
  EXPECT_FALSE(rig.control->IsPlaying());

  // A cleared callback drops events.
  rig.control->SetEventCallback({});
  size_t before = rig.events.size();
  ASSERT_TRUE(rig.control->SetMedia(request));
  ASSERT_TRUE(WaitUntil([&] { return rig.control->IsPlaying(); }, 30s));
  EXPECT_EQ(rig.events.size(), before);
}

TEST(VlcPlayerControlTest, VideoRectangleGoesToTheLayerOrStraightToThePlayer) {
  QRect placed;
  int lowered = 0;
  Rig layered(VideoLayer{[&](const QRect& r) { placed = r; }, [&] { ++lowered; }});
  layered.control->Resize(0, 30, 1280, 690);
  EXPECT_EQ(placed, QRect(0, 30, 1280, 690));
  // Inside the layer the picture fills it from its own origin.
  EXPECT_EQ(layered.host.surfaces()[0]->geometry(), QRect(0, 0, 1280, 690));
  layered.control->EnsureZOrder();
  EXPECT_EQ(lowered, 1);

  Rig direct;
  direct.control->Resize(0, 30, 640, 360);
  EXPECT_EQ(direct.host.surfaces()[0]->geometry(), QRect(0, 30, 640, 360));
}

}  // namespace
}  // namespace orvel::channel
