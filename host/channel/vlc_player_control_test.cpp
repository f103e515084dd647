// The channel's player over the real LibVLC, headless, on a clip that ffmpeg
// made for the test.
#include "channel/vlc_player_control.h"

#include <gtest/gtest.h>

#include "channel/method_channel_handler.h"
#include "host_support/channel/sync_messenger.h"
#include "memory_video_host.h"
#include "host_support/player/media_fixtures.h"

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

// The handler over the real player: a tile while multiview is off and a
// fifth tile are refused with an error reply, and no tile is made for them.
TEST(VlcPlayerControlTest, TheHandlerRefusesATileOutsideMultiviewAndAFifthTile) {
  Rig rig;
  testing::SyncMessenger messenger;
  HandlerLinks links;
  links.messenger = &messenger;
  links.player = rig.control.get();
  MethodChannelHandler handler(links, true);
  auto call = [&](const std::string& method, const toolkit::codec::EncodableValue& args = {}) -> std::string {
    auto bytes = messenger.deliver(player_channel::kName, toolkit::codec::encode_method_call({method, args}));
    auto reply = bytes ? toolkit::codec::decode_envelope(*bytes) : std::nullopt;
    if (!reply) return "no reply";
    if (reply->kind == toolkit::codec::MethodReply::Kind::error) return "error " + reply->error.code;
    return toolkit::codec::describe(reply->value);
  };
  auto tile = [](const std::string& name) {
    return toolkit::codec::EncodableMap{{"url", player::testing::TsFixture()}, {"name", name}};
  };
  player::VLCPlayer& vlc = rig.control->Player();

  ASSERT_EQ(call("setMedia", toolkit::codec::EncodableMap{{"URL", player::testing::TsFixture()}}), "true");
  EXPECT_EQ(call("mvAddStream", tile("Off")), "error MULTIVIEW_OFF");
  EXPECT_TRUE(vlc.tiles().empty());
  EXPECT_EQ(rig.host.surfaces().size(), 1u) << "a window was made for the refused tile";

  ASSERT_EQ(call("enableMultiView"), "true");
  for (const char* name : {"Two", "Three", "Four"}) EXPECT_EQ(call("mvAddStream", tile(name)), "true") << name;
  ASSERT_EQ(vlc.tiles().size(), 4u);
  EXPECT_EQ(call("mvAddStream", tile("Five")), "error MULTIVIEW_FULL");
  EXPECT_EQ(vlc.tiles().size(), 4u);
  EXPECT_EQ(rig.host.surfaces().size(), 4u);
  // The player refuses it as well, whoever asks.
  EXPECT_FALSE(vlc.MvAddStream(player::testing::TsFixture(), "Five"));
  EXPECT_EQ(vlc.tiles().size(), 4u);

  // A tile removed makes room for one again.
  ASSERT_EQ(call("mvSetActiveIndex", toolkit::codec::EncodableMap{{"index", int32_t{3}}}), "true");
  ASSERT_EQ(call("mvRemoveActive"), "true");
  EXPECT_EQ(call("mvAddStream", tile("Again")), "true");
  EXPECT_EQ(vlc.tiles().size(), 4u);

  ASSERT_EQ(call("disableMultiView"), "true");
  EXPECT_EQ(call("mvAddStream", tile("After")), "error MULTIVIEW_OFF");
  EXPECT_TRUE(vlc.tiles().empty());
  handler.Teardown();
}

}  // namespace
}  // namespace orvel::channel
