// A live fMP4 (CMAF) HLS channel through the live engine, with real peers on
// loopback: ffmpeg encodes the channel in real time (2 MB/s, so the
// engine's 16 MiB ring moves on past the channel's initialisation section
// within seconds), cvlc watches it from the start, and a second cvlc, an
// ffmpeg reader and mpv join 20 s in, once the ring has moved on, and read
// 30 s side by side: each must get the section first and decode without an
// error.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "proxy/live/proxy_manager.h"
#include "server/vod_proxy_server.h"
#include "support/command_run.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/vlc_player.h"
#include "support/wait_until.h"

extern char** environ;

namespace vp {
namespace {

using testing_support::wait_until;

// A command run in the background until the object goes (SIGINT, then waited for).
class Background {
 public:
  explicit Background(const std::string& command) {
    const std::string line = "exec " + command + " >/dev/null 2>&1 </dev/null";
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(LiveFmp4Test, EveryPlayerGetsTheInitialisationSectionAndItsMediaType) {
  testing_support::ScopedTempDir dir("live-fmp4");
  const auto encoding_since = std::chrono::steady_clock::now();
  Background encoder("timeout 150 ffmpeg -v error -re -f lavfi -i testsrc=size=640x360:rate=25 -t 120 -c:v libx264 "
                     "-preset ultrafast -g 25 -b:v 16M -minrate 16M -maxrate 16M -bufsize 2M "
                     "-x264-params nal-hrd=cbr -f hls -hls_time 1 -hls_list_size 5 -hls_segment_type fmp4 "
                     "-hls_flags delete_segments " + dir.file("live.m3u8"));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir.file("live.m3u8")); }, 60000));
  testing_support::LoopbackHttpServer upstream([&](const testing_support::RecordedRequest& request) {
    std::string name = request.target.substr(request.target.rfind('/') + 1);
    return testing_support::serve_file(request, dir.file(name));
  });

  auto server = std::make_shared<VodProxyServer>([](const std::string&) {});
  ASSERT_TRUE(server->start(0));
  auto log = std::make_shared<IptvLog>();
  auto manager = std::make_unique<ProxyManager>(server, log, 120000);
  manager->start_session(5, 7, upstream.url("/tv/live.m3u8"));
  std::shared_ptr<StreamEngine> engine = manager->find("5_7")->engine();
  const std::string channel = server->base_url() + "/live/5/7";

  {
    testing_support::VlcFramePlayer first(dir.file("first"), channel);
    ASSERT_TRUE(wait_until([&] { return first.frames() >= 3; }, 90000)) << first.log();
    testing_support::CommandRun head =
        testing_support::run_command("curl -s -D - -o /dev/null --max-time 2 " + channel);
    EXPECT_NE(head.output.find("Content-Type: video/mp4"), std::string::npos) << head.output;

    // The ring has moved on: the section is no longer among its bytes.
    ASSERT_TRUE(wait_until([&] { return engine->stats().total_bytes_received > 24 * 1024 * 1024; }, 90000))
        << engine->stats_json();
    ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - encoding_since >= std::chrono::seconds(20); },
                           30000));
    testing_support::VlcFramePlayer second(dir.file("second"), channel);
    const auto second_since = std::chrono::steady_clock::now();
    auto ffmpeg = std::async(std::launch::async, [&] {
      return testing_support::run_command("(timeout 90 ffmpeg -v error -nostdin -i " + channel +
                                          " -t 30 -f null - 2>&1; echo \"exit $?\")");
    });
    auto mpv = std::async(std::launch::async, [&] {
      return testing_support::run_command(
          "(timeout 90 mpv --no-config --really-quiet --vo=null --ao=null --length=30 " + channel +
          " 2>&1; echo \"exit $?\")");
    });
    EXPECT_TRUE(wait_until([&] { return second.frames() >= 3; }, 60000)) << second.log();
    const auto second_frames_early = second.frames();
    testing_support::CommandRun joiner = ffmpeg.get();
    EXPECT_NE(joiner.output.find("exit 0"), std::string::npos) << joiner.output;
    EXPECT_EQ(joiner.output.rfind("exit 0", 0), 0u) << "ffmpeg reported errors: " << joiner.output;
    testing_support::CommandRun mpv_run = mpv.get();
    EXPECT_EQ(mpv_run.output.rfind("exit 0", 0), 0u) << "mpv: " << mpv_run.output;
    // The second cvlc shows pictures for 30 s too (one saved a second).
    EXPECT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - second_since >= std::chrono::seconds(30); },
                           40000));
    EXPECT_GE(second.frames(), second_frames_early + 20) << second.log();
    EXPECT_TRUE(first.running());
  }
  manager.reset();
  server->stop();
}

}  // namespace
}  // namespace vp
