// Sixty seconds of load on the real server: fifty ordinary clients, eight
// that stall mid-request over and over, and four long-lived streams. Every
// ordinary request must be answered in full.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/server_test_support.h"

using namespace vp::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDuration = std::chrono::seconds(60);
constexpr int kClients = 50;
constexpr int kStallers = 8;
constexpr int kStreams = 4;
constexpr size_t kBodySize = 1024;

size_t count_bytes(char*, size_t size, size_t count, void* total) {
  *static_cast<size_t*>(total) += size * count;
  return size * count;
}

}  // namespace

TEST(ServerLoad, EveryRequestAnsweredUnderStallsAndStreams) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  vp::VodProxyServer server(nullptr);
  ASSERT_TRUE(server.start(0));
  const uint16_t port = server.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  server.add_route("/small", [](const vp::HttpRequest&) {
    return vp::HttpResponse::ok(std::vector<uint8_t>(kBodySize, 's'), "application/octet-stream");
  });
  std::atomic<bool> streams_end{false};
  server.add_stream_route("/stream", [&](const vp::HttpRequest&) {
    vp::HttpStreamResponse s;
    s.headers["Content-Type"] = "video/mp2t";
    s.data_provider = [&, next = Clock::now()](bool* pending) mutable -> std::vector<uint8_t> {
      if (streams_end.load()) return {};
      if (Clock::now() < next) {
        *pending = true;
        return {};
      }
      next += std::chrono::milliseconds(50);
      return std::vector<uint8_t>(1024, 't');
    };
    return std::optional<vp::HttpStreamResponse>(std::move(s));
  });

  const auto until = Clock::now() + kDuration;
  std::atomic<uint64_t> answered{0}, failed{0}, stall_cycles{0};
  std::vector<std::thread> threads;

  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&] {
      CURL* curl = curl_easy_init();
      std::string body;
      curl_easy_setopt(curl, CURLOPT_URL, (base + "/small").c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_append);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      while (Clock::now() < until) {
        body.clear();
        long status = 0;
        CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        (code == CURLE_OK && status == 200 && body.size() == kBodySize ? answered : failed)++;
      }
      curl_easy_cleanup(curl);
    });
  }
  for (int i = 0; i < kStallers; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < until) {
        int fd = connect_loopback(port);
        if (fd < 0) continue;
        send_text(fd, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Partial: ");
        // Wait for the server's head deadline, or for the end of the run.
        while (Clock::now() < until) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 200) > 0) {
            ++stall_cycles;
            break;
          }
        }
        ::close(fd);
      }
    });
  }
  std::vector<size_t> stream_bytes(kStreams, 0);
  std::vector<CURLcode> stream_codes(kStreams, CURLE_OK);
  for (int i = 0; i < kStreams; ++i) {
    threads.emplace_back([&, i] {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, (base + "/stream").c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count_bytes);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream_bytes[i]);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 180000L);
      stream_codes[i] = curl_easy_perform(curl);
      curl_easy_cleanup(curl);
    });
  }

  std::this_thread::sleep_until(until);
  // The streams were open for the whole run; they end when told to.
  EXPECT_EQ(server.long_lived_connection_count(), size_t(kStreams));
  streams_end = true;
  for (auto& t : threads) t.join();
  server.stop();

  EXPECT_EQ(failed.load(), 0u);
  EXPECT_GT(answered.load(), 0u);
  EXPECT_GE(stall_cycles.load(), uint64_t(kStallers)) << "stalled clients are cut off by the head deadline";
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_EQ(stream_codes[i], CURLE_OK);
    EXPECT_GT(stream_bytes[i], 100u * 1024) << "a stream kept flowing";
  }
  std::printf("answered %llu requests in %lld s, %llu stall cycles\n", (unsigned long long)answered.load(),
              (long long)kDuration.count(), (unsigned long long)stall_cycles.load());
}
