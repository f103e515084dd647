// Connections the server sheds are counted, not each logged: on its own
// clock, and on the real server under a flood of silent connections.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "server/server_test_support.h"
#include "server/shed_log.h"
#include "server/vod_proxy_server.h"

using namespace vp::test;

namespace {

using Clock = std::chrono::steady_clock;

TEST(ShedLog, TheFirstOfAPeriodIsWrittenTheRestSummedOnceItIsOver) {
  vp::ShedLog log(std::chrono::seconds(60));
  const Clock::time_point t0{};
  const std::string silent = "[Server] Connection dropped: too many clients connected without a request";
  const std::string sending = "[Server] Connection dropped: too many clients still sending their request";
  EXPECT_EQ(log.shed(silent, t0).value_or(""), silent);
  for (int i = 1; i <= 500; ++i) EXPECT_FALSE(log.shed(silent, t0 + std::chrono::milliseconds(i)));
  // Another reason is news: its first line goes out at once.
  EXPECT_EQ(log.shed(sending, t0 + std::chrono::seconds(1)).value_or(""), sending);
  EXPECT_TRUE(log.summary(t0 + std::chrono::seconds(59)).empty());
  EXPECT_EQ(log.summary(t0 + std::chrono::seconds(60)),
            std::vector<std::string>{
                "[Server] Dropped 500 connections in the last minute: too many clients connected without a request"});
  // A storm that goes on gives one line a period.
  EXPECT_FALSE(log.shed(silent, t0 + std::chrono::seconds(61)));
  EXPECT_EQ(log.summary(t0 + std::chrono::seconds(120)).size(), 1u);
  // A quiet period ends it: the next shed is written as it is.
  EXPECT_TRUE(log.summary(t0 + std::chrono::seconds(300)).empty());
  EXPECT_EQ(log.shed(silent, t0 + std::chrono::seconds(301)).value_or(""), silent);
  // A line without a reason after a colon is summed under its own words.
  const std::string cut = "[Server] Connection closed before full request header was received";
  EXPECT_EQ(log.shed(cut, t0 + std::chrono::seconds(302)).value_or(""), cut);
  EXPECT_FALSE(log.shed(cut, t0 + std::chrono::seconds(303)));
  EXPECT_EQ(log.summary(t0 + std::chrono::seconds(362)),
            std::vector<std::string>{"[Server] Dropped 1 connections in the last minute: Connection closed before full "
                                     "request header was received"});
}

TEST(ShedLog, AFloodOfSilentConnectionsWritesAFewLines) {
  std::mutex mutex;
  std::vector<std::string> lines;
  vp::ServerLimits limits;
  limits.silent_connections = 8;
  limits.shed_summary_ms = 1000;
  vp::VodProxyServer server(
      [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      },
      limits);
  ASSERT_TRUE(server.start(0));
  const uint16_t port = server.port();

  // 550 connections that never send, opened as fast as the server takes them.
  constexpr int kConnections = 550;
  std::vector<int> fds;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  auto dropped_lines = [&] {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& line : lines) n += line.find("Connection dropped") != std::string::npos;
    return n;
  };
  auto summed = [&] {
    std::lock_guard lock(mutex);
    uint64_t n = 0;
    for (const auto& line : lines) {
      if (line.rfind("[Server] Dropped ", 0) == 0) n += std::stoull(line.substr(17));
    }
    return n;
  };
  // Every connection past the eight silent ones the server keeps is shed:
  // one line says so, one summary counts the rest.
  ASSERT_TRUE(eventually([&] { return dropped_lines() + summed() >= kConnections - 8; }, 30000))
      << dropped_lines() << " lines, " << summed() << " summed";
  for (int fd : fds) ::close(fd);
  server.stop();
  size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size() + 1;
  std::printf("[shed] %d silent connections: %zu log lines, %zu bytes\n", kConnections, lines.size(), bytes);
  EXPECT_LE(dropped_lines(), 3u);
  EXPECT_LE(lines.size(), 10u);
}

}  // namespace
