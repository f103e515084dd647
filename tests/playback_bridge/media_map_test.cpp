// The media map as the UI's channel client builds it, read by the host's
// channel handler: each value reaches the host's player with the meaning the
// UI gave it (a value of another kind would silently take the host's
// default). The player is a recording double; nothing plays.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "channel/method_channel_handler.h"
#include "host_support/channel/fake_player.h"
#include "messenger/in_process_messenger.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "host_support/player/media_fixtures.h"
#include "window_context/window_context.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using orvel::player::testing::WaitUntil;

class MediaMapAtTheHost : public ::testing::Test {
 protected:
  void SetUp() override {
    orvel::channel::HandlerLinks links;
    links.messenger = &link.host_end();
    links.player = &player;
    handler = std::make_unique<orvel::channel::MethodChannelHandler>(std::move(links), true);
    root.resize(1280, 720);
    context = std::make_unique<toolkit::WindowContext>(
        &root, toolkit::WindowContext::Options{nullptr, std::make_shared<toolkit::ImageDiskCache>(images.path()), false});
    client = std::make_unique<NativeAppCommunication>(*context, link.app_end(), NativeAppCommunication::Ports{});
  }
  void TearDown() override {
    client.reset();
    context.reset();
    handler.reset();
  }

  toolkit::messaging::MessengerLink link;
  orvel::channel::testing::FakePlayer player;
  std::unique_ptr<orvel::channel::MethodChannelHandler> handler;
  QTemporaryDir images;
  QWidget root;
  std::unique_ptr<toolkit::WindowContext> context;
  std::unique_ptr<NativeAppCommunication> client;
};

TEST_F(MediaMapAtTheHost, EveryValueOfTheUisMapReachesThePlayer) {
  LocalProxyMediaDescriptor proxy;
  proxy.mediaId = "vod1_mp4_abc";
  proxy.localUrl = "http://127.0.0.1:9001/vod/vod1_mp4_abc";
  proxy.originalUrl = "http://127.0.0.2:8080/movie/7.mp4";
  proxy.port = 9001;
  struct Case {
    const char* name;
    bool live;
    bool timeshift;
    int64_t resumeMs;
    std::optional<LocalProxyMediaDescriptor> descriptor;
    QString url;
    std::string played;  // url,title,cache ms,start ms,live,timeshift support,in timeshift
  };
  const std::vector<Case> cases = {
      {"a live channel in timeshift, with the setting's cache; a live stream has no start position", true, true,
       5000, std::nullopt, "http://127.0.0.1:9/live/1.ts",
       "SetMedia(http://127.0.0.1:9/live/1.ts,,2500,0,live=1,ts=0,tsm=1)"},
      {"a movie resumed through the local proxy, with the proxy's short cache", false, false, 90000, proxy,
       proxy.originalUrl, "SetMedia(" + proxy.localUrl.toStdString() + ",,300,90000,live=0,ts=0,tsm=0)"},
      {"a movie from its start", false, false, 0, std::nullopt, "http://127.0.0.1:9/movie/8.mp4",
       "SetMedia(http://127.0.0.1:9/movie/8.mp4,,2500,0,live=0,ts=0,tsm=0)"},
  };
  Globals& g = globals(*context);
  // Not the host's own default, so a cache that got lost on the way shows.
  g.setNetworkCacheDurationMs(2500);
  // A refused media ends the UI's switch at once: the next one goes out
  // without a playing state (and its resume seek) in between.
  player.accepts = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.calls.clear();
    g.playbackService().isLiveStream = c.live;
    g.setCurrentIsTimeshifting(c.timeshift);
    g.initialSeekPositionMs = c.resumeMs;
    client->setMedia(c.url, c.descriptor);
    ASSERT_TRUE(WaitUntil([&] { return !player.calls.empty(); }, 30s));
    EXPECT_EQ(player.calls, std::vector<std::string>{c.played});
    ASSERT_TRUE(WaitUntil([&] { return !client->mediaSwitchInFlight(); }, 30s));
  }
}

}  // namespace
}  // namespace app
