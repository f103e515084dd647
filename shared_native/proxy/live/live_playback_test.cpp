// cvlc playing a live channel through the proxy: ffmpeg paces a 20 Mbit/s
// transport stream (15 Mbit/s of video and sound, padded to a constant
// 20 Mbit/s as broadcast multiplexes are) out of a relay on loopback; the
// channel goes down for 12 s; the session's log shows the recovery and
// cvlc's pictures come again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/command_run.h"
#include "support/live_ts_relay.h"
#include "support/test_files.h"
#include "support/wait_until.h"
#include "support/vlc_player.h"
#include "proxy/http_fetcher.h"
#include "proxy/live/proxy_manager.h"
#include "server/vod_proxy_server.h"

namespace vp {
namespace {

using Clock = std::chrono::steady_clock;

using testing_support::wait_until;

std::string fetch_text(const std::string& url) {
  auto answer = HttpFetcher().fetch(url, 0, -1, {}, 10000, RetryPolicy{0, 0, false});
  return answer ? std::string(answer->body.begin(), answer->body.end()) : std::string();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LivePlaybackTest, VlcPlaysA20MbitChannelThroughAnUpstreamCut) {
  testing_support::ScopedTempDir dir("live-vlc");
  const std::string source = dir.file("source.ts");
  ASSERT_EQ(testing_support::run_command(
                "timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i "
                "sine=frequency=440 -t 20 -c:v mpeg2video -b:v 15M -minrate 15M -maxrate 15M -bufsize 3M -g 25 "
                "-c:a mp2 -f mpegts " + source)
                .status,
            0);
  testing_support::LiveTsRelay channel("-re -stream_loop -1 -i " + source + " -c copy", "-muxrate 20M");
  ASSERT_TRUE(channel.wait_for_bytes(188 * 1000, 30000));

  auto server = std::make_shared<VodProxyServer>([](const std::string&) {});
  ASSERT_TRUE(server->start(0));
  auto log = std::make_shared<IptvLog>();
  auto manager = std::make_unique<ProxyManager>(server, log, 120000);
  manager->start_session(1, 1, channel.url());
  std::shared_ptr<StreamEngine> engine = manager->find("1_1")->engine();

  testing_support::VlcFramePlayer vlc(dir.file("vlc"), server->base_url() + "/live/1/1");
  // About 8 s of the channel, and pictures from it.
  ASSERT_TRUE(wait_until([&] { return engine->stats().total_bytes_received > 20000000 && vlc.frames() >= 3; }, 90000))
      << engine->stats_json() << "\n" << vlc.log();

  channel.cut(12000);
  const std::string logs_url = server->base_url() + "/debug/live/1_1/logs";
  std::string logs;
  // The first buffer_filled is the start's; the second ends the recovery.
  EXPECT_TRUE(wait_until(
      [&] {
        logs = fetch_text(logs_url);
        return count_of(logs, "buffer_filled") >= 2;
      },
      120000, 200))
      << logs;
  EXPECT_GT(channel.refused(), 0u);  // reconnects met the channel while it was down
  size_t reconnect = logs.find("Reconnect attempt");
  size_t success = logs.find("reconnect_success");
  size_t filled = logs.rfind("buffer_filled");
  ASSERT_NE(reconnect, std::string::npos) << logs;
  ASSERT_NE(success, std::string::npos) << logs;
  EXPECT_LT(reconnect, success);
  EXPECT_LT(success, filled);
  EXPECT_TRUE(logs.find("playback_stalled_upstream_timeout") != std::string::npos ||
              logs.find("upstream_no_data_buffer_low") != std::string::npos)
      << logs;

  // cvlc stayed on the same connection and shows pictures of the channel again.
  const size_t frames_after_recovery = vlc.frames();
  EXPECT_TRUE(wait_until([&] { return vlc.frames() >= frames_after_recovery + 3; }, 60000))
      << frames_after_recovery << "\n" << vlc.log();
  EXPECT_TRUE(vlc.running());
  manager.reset();
  server->stop();
}

}  // namespace
}  // namespace vp
