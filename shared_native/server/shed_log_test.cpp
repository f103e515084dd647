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
  EXPECT_EQ(log.shed("closed A", t0).value_or(""), "closed A");
  for (int i = 1; i <= 500; ++i) EXPECT_FALSE(log.shed("closed B", t0 + std::chrono::milliseconds(i)));
  EXPECT_FALSE(log.summary(t0 + std::chrono::seconds(59)));
  EXPECT_EQ(log.summary(t0 + std::chrono::seconds(60)).value_or(""),
            "[Server] Dropped 500 connections in the last minute");
  // A storm that goes on gives one line a period; the shed that finds the
  // summary due is counted in the next one.
  EXPECT_EQ(log.shed("closed C", t0 + std::chrono::seconds(61)), std::nullopt);
  EXPECT_EQ(log.shed("closed C", t0 + std::chrono::seconds(121)).value_or(""),
            "[Server] Dropped 1 connections in the last minute");
  EXPECT_EQ(log.summary(t0 + std::chrono::seconds(181)).value_or(""),
            "[Server] Dropped 1 connections in the last minute");
  // A quiet period ends it: the next shed is written as it is.
  EXPECT_FALSE(log.summary(t0 + std::chrono::seconds(241)));
  EXPECT_EQ(log.shed("closed D", t0 + std::chrono::seconds(300)).value_or(""), "closed D");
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
