// Live sessions with real peers on loopback: an ffmpeg-made transport stream
// paced out by a fixture server (about 7 Mbit/s, modest for a loaded
// machine), read through the proxy's server by two players;
// an upstream cut and the recovery it logs; live HLS made by ffmpeg with
// deleted segments; stop, zap and the idle reaper.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "proxy/http_fetcher.h"
#include "proxy/live/proxy_manager.h"
#include "server/vod_proxy_server.h"
#include "support/loopback_http_server.h"
#include "core_support/joined_thread.h"
#include "support/test_files.h"
#include "support/wait_until.h"

namespace vp {
namespace {

using testing_support::CannedResponse;
using testing_support::JoinedThread;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;
using Clock = std::chrono::steady_clock;

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

using testing_support::wait_until;

// True when the bytes are whole transport packets, each starting with 0x47.
bool valid_ts(const std::string& bytes) {
  if (bytes.size() < 188 * 10) return false;
  for (size_t i = 0; i + 188 <= bytes.size(); i += 188) {
    if (static_cast<uint8_t>(bytes[i]) != 0x47) return false;
  }
  return true;
}

// Reads a player's stream until `limit` bytes arrived or it ends.
std::string read_stream(const std::string& url, size_t limit, std::atomic<size_t>* progress = nullptr) {
  std::string got;
  HttpFetcher fetcher;
  fetcher.fetch(url, 0, -1, {}, 90000, RetryPolicy{0, 0, false},
                [&](const HttpFetchResult&, const uint8_t* data, size_t size) {
                  got.append(reinterpret_cast<const char*>(data), size);
                  if (progress) progress->store(got.size());
                  return got.size() < limit;
                });
  return got;
}

// A player that holds its connection open until closed: reads `count` bytes
// of the answer and returns the socket.
int connect_player(uint16_t port, const std::string& path, size_t count) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fd;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), 0);
  char buffer[65536];
  for (size_t got = 0; got < count;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return fd;
}

class LiveProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new ScopedTempDir("live-media");
    ASSERT_EQ(run("timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                  "sine=frequency=440 -t 12 -c:v mpeg2video -b:v 2M -c:a mp2 -f mpegts " +
                  media_->file("channel.ts")),
              0);
    ts_ = testing_support::read_file(media_->file("channel.ts"));
  }
  static void TearDownTestSuite() { delete media_; }

  LiveProxyTest() : server_(std::make_shared<VodProxyServer>([](const std::string&) {})) {
    EXPECT_TRUE(server_->start(0));
    manager_ = std::make_unique<ProxyManager>(server_, log_, 1500);
  }
  ~LiveProxyTest() override {
    manager_.reset();
    server_->stop();
  }
  // The channel file, repeated, paced out at about 7 Mbit/s: 18,800 bytes every 20 ms.
  static CannedResponse paced_channel(int copies = 3) {
    std::string body;
    for (int i = 0; i < copies; ++i) body += ts_;
    CannedResponse answer = testing_support::reply(200, body, "video/mp2t");
    answer.trickle_bytes = 18800;
    answer.trickle_delay_ms = 20;
    return answer;
  }
  std::string url(const std::string& path) const { return server_->base_url() + path; }

  static ScopedTempDir* media_;
  static std::string ts_;
  std::shared_ptr<IptvLog> log_ = std::make_shared<IptvLog>();
  std::shared_ptr<VodProxyServer> server_;
  std::unique_ptr<ProxyManager> manager_;
};

ScopedTempDir* LiveProxyTest::media_ = nullptr;
std::string LiveProxyTest::ts_;

TEST_F(LiveProxyTest, TwoPlayersGetValidStreamsAndStopEndsThemPromptly) {
  LoopbackHttpServer upstream([](const RecordedRequest&) { return paced_channel(); });
  EXPECT_EQ(manager_->start_session(1, 1, upstream.url("/live/u/p/1.ts")), "1_1");
  std::string first;
  std::string second;
  std::thread a([&] { first = read_stream(url("/live/1/1"), 2500000); });
  std::thread b([&] { second = read_stream(url("/live/1/1?token=x"), 2500000); });
  a.join();
  b.join();
  EXPECT_TRUE(valid_ts(first)) << first.size();
  EXPECT_TRUE(valid_ts(second)) << second.size();
  // Each player gets the stream from its start.
  EXPECT_EQ(first.compare(0, 100000, ts_, 0, 100000), 0) << first.size() << " " << first.substr(0, 200);
  EXPECT_EQ(second.compare(0, 100000, ts_, 0, 100000), 0) << second.size();

  // Routes match exactly: the session 1_1 does not answer for channel 10.
  HttpFetcher fetcher;
  auto other = fetcher.fetch(url("/live/1/10"), 0, -1, {}, 10000, RetryPolicy{0, 0, false});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto stats = fetcher.fetch(url("/debug/live/1_1"), 0, -1, {}, 10000, RetryPolicy{0, 0, false});
  ASSERT_TRUE(stats);
  std::string stats_body(stats->body.begin(), stats->body.end());
  // The players read faster than the upstream delivers, so they may be starved at this moment.
  EXPECT_EQ(stats_body.rfind("{\"state\":\"", 0), 0u) << stats_body;
  EXPECT_NE(stats_body.find("\"total_bytes_received\":"), std::string::npos) << stats_body;

  // Stop while a player is connected: the call and the player's stream end promptly.
  std::atomic<size_t> progress{0};
  std::string tail;
  JoinedThread c([&] { tail = read_stream(url("/live/1/1"), 1u << 30, &progress); },
                 [&] { manager_->stop_session(1, 1); });
  ASSERT_TRUE(wait_until([&] { return progress.load() > 0; }, 30000));
  auto began = Clock::now();
  manager_->stop_session(1, 1);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(1));
  c.join();
  EXPECT_EQ(manager_->find("1_1"), nullptr);
}

TEST_F(LiveProxyTest, APlayerIsAnsweredWithThePacedChannelsFirstBytesNotAfterTheCushion) {
  LoopbackHttpServer upstream([](const RecordedRequest&) { return paced_channel(); });
  EXPECT_EQ(manager_->start_session(1, 1, upstream.url("/live/u/p/1.ts")), "1_1");
  const std::string first = read_stream(url("/live/1/1"), 1);
  ASSERT_FALSE(first.empty());
  HttpFetcher fetcher;
  auto stats = fetcher.fetch(url("/debug/live/1_1"), 0, -1, {}, 10000, RetryPolicy{0, 0, false});
  ASSERT_TRUE(stats);
  const std::string body(stats->body.begin(), stats->body.end());
  const size_t at = body.find("\"total_bytes_received\":");
  ASSERT_NE(at, std::string::npos) << body;
  // At 7 Mbit/s the 2 MiB cushion takes over two seconds to fill.
  EXPECT_LT(std::stoll(body.substr(at + 23)), 1048576) << body;
  manager_->stop_session(1, 1);
}

TEST_F(LiveProxyTest, ChannelsOfOneProviderRunSideBySideAndIdleSessionsAreReaped) {
  LoopbackHttpServer upstream([](const RecordedRequest&) { return paced_channel(6); });
  manager_->start_session(1, 1, upstream.url("/a.ts"));
  manager_->start_session(2, 7, upstream.url("/b.ts"));
  // A reader of the provider's channel 1 goes on reading while another
  // channel of that provider starts.
  std::atomic<size_t> reader_progress{0};
  std::string reader;
  JoinedThread reading([&] { reader = read_stream(url("/live/1/1"), 3000000, &reader_progress); },
                       [&] { manager_->stop_session(1, 1); });
  ASSERT_TRUE(wait_until([&] { return reader_progress.load() > 0; }, 30000));
  manager_->start_session(1, 2, upstream.url("/c.ts"));
  const auto started = Clock::now();
  ASSERT_NE(manager_->find("1_2"), nullptr);
  EXPECT_NE(manager_->find("2_7"), nullptr);
  // A connected player keeps 1_2 alive past the idle time; 2_7 has none and is reaped.
  int player = connect_player(server_->port(), "/live/1/2", 100000);
  reading.join();
  EXPECT_GE(reader.size(), 3000000u) << "the start of channel 2 cut the reader of channel 1";
  EXPECT_TRUE(valid_ts(reader));
  manager_->stop_session(1, 1);
  EXPECT_TRUE(wait_until([&] { return manager_->find("2_7") == nullptr; }, 20000));
  // Past 1_2's idle time with its player still there, a pass keeps it.
  EXPECT_TRUE(wait_until([&] { return Clock::now() - started > std::chrono::milliseconds(1500 + 100); }, 20000));
  manager_->reap_idle();
  EXPECT_NE(manager_->find("1_2"), nullptr);
  ::close(player);
  EXPECT_TRUE(wait_until([&] { return manager_->find("1_2") == nullptr; }, 30000));
  // A session that ended, started again with the same URL, runs afresh.
  manager_->start_session(1, 2, upstream.url("/c.ts"));
  ASSERT_NE(manager_->find("1_2"), nullptr);
  EXPECT_TRUE(manager_->find("1_2")->engine()->running());
}

TEST_F(LiveProxyTest, AZapEndsThePlayersOldSessionOnceNoOtherReaderReadsIt) {
  LoopbackHttpServer upstream([](const RecordedRequest&) { return paced_channel(6); });
  // The program's player on channel 1; a second reader joins it there.
  manager_->start_held_session(1, 1, upstream.url("/a.ts"));
  int player = connect_player(server_->port(), "/live/1/1", 100000);
  std::atomic<size_t> progress{0};
  std::string reader;
  JoinedThread reading([&] { reader = read_stream(url("/live/1/1"), 3000000, &progress); },
                       [&] { manager_->stop_session(1, 1); });
  ASSERT_TRUE(wait_until([&] { return progress.load() > 0; }, 30000));
  // The player zaps to 2 and leaves 1: the reader keeps channel 1.
  manager_->start_held_session(1, 2, upstream.url("/b.ts"));
  ::close(player);
  int second = connect_player(server_->port(), "/live/1/2", 100000);
  reading.join();
  EXPECT_GE(reader.size(), 3000000u) << "the zap cut the other reader of the channel left";
  // Its last reader gone, the session left by the player ends.
  EXPECT_TRUE(wait_until([&] { return manager_->find("1_1") == nullptr; }, 20000));
  // Alone on channel 2, the player zaps to 3: channel 2 ends at once, before 3 connects.
  manager_->start_held_session(1, 3, upstream.url("/c.ts"));
  EXPECT_EQ(manager_->find("1_2"), nullptr);
  EXPECT_NE(manager_->find("1_3"), nullptr);
  ::close(second);
  manager_->stop_session(1, 3);
}

TEST_F(LiveProxyTest, UpstreamCutIsRecoveredAndLogged) {
  std::atomic<int64_t> cut_until_ms{0};
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  };
  // The first answer delivers the file; for 12 s after it ends, the upstream
  // answers 503. The cut starts with the request that follows the first
  // answer, so a loaded machine that paces the answer out slowly still sees it.
  std::atomic<int> requests{0};
  LoopbackHttpServer upstream([&](const RecordedRequest&) {
    const int request = ++requests;
    if (request == 1) return paced_channel();
    if (request == 2) cut_until_ms = now_ms() + 12000;
    if (now_ms() < cut_until_ms.load()) return testing_support::reply(503, "down");
    return paced_channel();
  });
  manager_ = std::make_unique<ProxyManager>(server_, log_, 120000);
  manager_->start_session(1, 1, upstream.url("/live/u/p/1.ts"));
  std::atomic<size_t> progress{0};
  JoinedThread player([&] { read_stream(url("/live/1/1"), 1u << 30, &progress); },
                      [&] { manager_->stop_session(1, 1); });
  ASSERT_TRUE(wait_until([&] { return progress.load() > 0; }, 60000));
  // Bounded, not timed: the answer alone takes over 10 s paced, the cut 12 s
  // and the back-off up to about 10 s more.
  size_t before = 3 * ts_.size();
  ASSERT_TRUE(wait_until([&] { return progress.load() > before + 500000; }, 300000)) << progress.load();
  std::string logs;
  HttpFetcher fetcher;
  auto answer = fetcher.fetch(url("/debug/live/1_1/logs"), 0, -1, {}, 10000, RetryPolicy{0, 0, false});
  ASSERT_TRUE(answer);
  logs.assign(answer->body.begin(), answer->body.end());
  // The player drains the ring, so the silence is seen from a playback stall.
  for (const char* step : {"playback_stalled_upstream_timeout", "Reconnect attempt", "Upstream error",
                           "reconnect_success", "buffer_filled"}) {
    EXPECT_NE(logs.find(step), std::string::npos) << step << "\n" << logs;
  }
  EXPECT_EQ(logs.find("/u/p/"), std::string::npos);  // no account in the log
  manager_->stop_session(1, 1);
  player.join();
}

// A dead channel: each player request through the proxy ends promptly
// rather than hanging, and each request of a retry is an attempt of its own
// on the upstream, so a channel that comes back plays at the next retry.
TEST_F(LiveProxyTest, ADeadUpstreamEndsEachPlayersRequestAndARetryTriesAgain) {
  std::atomic<bool> down{true};
  std::atomic<int> requests{0};
  LoopbackHttpServer upstream([&](const RecordedRequest&) {
    ++requests;
    return down.load() ? testing_support::reply(503, "down") : paced_channel();
  });
  manager_ = std::make_unique<ProxyManager>(server_, log_, 120000);
  const std::string channel = upstream.url("/live/u/p/1.ts");
  for (int retry = 0; retry < 3; ++retry) {
    const int before = requests.load();
    manager_->start_session(1, 1, channel);
    // A hanging answer outlasts the bound and fails the fetch.
    auto answer = HttpFetcher().fetch(url("/live/1/1"), 0, -1, {}, 60000, RetryPolicy{0, 0, false});
    ASSERT_TRUE(answer) << "retry " << retry << ": the player's request hung";
    EXPECT_TRUE(answer->body.empty()) << answer->body.size();
    EXPECT_GT(requests.load(), before) << "retry " << retry << " reached the upstream";
  }
  down = false;
  manager_->start_session(1, 1, channel);
  EXPECT_TRUE(valid_ts(read_stream(url("/live/1/1"), 400000)));
  manager_->stop_session(1, 1);
}

TEST_F(LiveProxyTest, LiveHlsPlaysEverySegmentOnce) {
  ScopedTempDir hls("live-hls");
  JoinedThread encoder([&] {
    run("timeout 60 ffmpeg -v error -re -f lavfi -i testsrc=size=320x240:rate=25 -t 14 -c:v mpeg2video -b:v 2M "
        "-f hls -hls_time 1 -hls_list_size 3 -hls_flags delete_segments " +
        hls.file("live.m3u8"));
  });
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(hls.file("live.m3u8")); }, 30000));
  LoopbackHttpServer upstream([&](const RecordedRequest& request) {
    std::string name = request.target.substr(request.target.rfind('/') + 1);
    if (name == "LIVE.M3U8") name = "live.m3u8";  // the playlist URL is named in upper case
    return testing_support::serve_file(request, hls.file(name));
  });
  manager_->start_session(3, 9, upstream.url("/tv/LIVE.M3U8"));
  std::string got;
  JoinedThread player([&] { got = read_stream(url("/live/3/9"), 1u << 30); }, [&] { manager_->stop_session(3, 9); });
  encoder.join();
  // The playlist's last segment, once the proxy has polled it in.
  const std::string playlist = testing_support::read_file(hls.file("live.m3u8"));
  const size_t last_end = playlist.rfind(".ts");
  ASSERT_NE(last_end, std::string::npos) << playlist;
  const size_t last_begin = playlist.rfind('\n', last_end) + 1;
  const std::string last = "/" + playlist.substr(last_begin, last_end + 3 - last_begin);
  EXPECT_TRUE(wait_until(
      [&] {
        for (const auto& request : upstream.requests()) {
          if (request.target.size() >= last.size() &&
              request.target.compare(request.target.size() - last.size(), last.size(), last) == 0) {
            return true;
          }
        }
        return false;
      },
      60000))
      << last;
  manager_->stop_session(3, 9);
  player.join();
  EXPECT_TRUE(valid_ts(got)) << got.size();
  std::map<std::string, int> fetched;
  for (const auto& request : upstream.requests()) {
    if (request.target.find(".ts") != std::string::npos) ++fetched[request.target];
  }
  EXPECT_GE(fetched.size(), 8u);
  for (const auto& [target, count] : fetched) EXPECT_EQ(count, 1) << target;
}

}  // namespace
}  // namespace vp
