// Sixty seconds of load on the real server: fifty ordinary clients, eight
// that stall mid-request over and over, and four long-lived streams. Every
// ordinary request must be answered in full.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "server/server_test_support.h"

using namespace vp::test;

namespace {

using Clock = std::chrono::steady_clock;

// The streams' provider rate, the stallers' cut count and libcurl's stream timeout all have to fit
// this length; a shorter run leaves fewer head deadlines to observe.
constexpr auto kDuration = std::chrono::seconds(60);
constexpr int kClients = 50;
constexpr int kStallers = 8;
constexpr int kStreams = 4;
constexpr size_t kBodySize = 1024;

// Only counts, so a minute of stream is not kept in memory. libcurl aborts a transfer whose write
// callback returns less than it was given, hence the full size.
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
    // An empty result with *pending set means nothing yet; an empty one without it ends the
    // stream. Each response has its own `next`, so the streams keep separate pace.
    s.data_provider = [&, next = Clock::now()](bool* pending) mutable -> std::vector<uint8_t> {
      if (streams_end.load()) return {};
      if (Clock::now() < next) {
        *pending = true;
        return {};
      }
      // Steps from the last due time, not from now, so a late call is made up for: 1024 bytes
      // every 50 ms is 20 KiB a second, about 1200 KiB over the run.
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
      // A request that hangs ends here and counts as failed instead of holding up the join.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_append);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      while (Clock::now() < until) {
        // curl_append only appends: without this the second answer would measure 2048 bytes and
        // count as failed.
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
        // No blank line follows, so the head never completes and the server keeps waiting for the
        // rest.
        send_text(fd, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Partial: ");
        // Wait for the server's head deadline, or for the end of the run.
        while (Clock::now() < until) {
          // The short wait lets the thread see the end of the run. As no complete request was
          // sent, readable here is taken as the server's closing.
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
  // Sized before the threads start, so each thread writes through a fixed address to an element of
  // its own; read only after the join.
  std::vector<size_t> stream_bytes(kStreams, 0);
  std::vector<CURLcode> stream_codes(kStreams, CURLE_OK);
  for (int i = 0; i < kStreams; ++i) {
    threads.emplace_back([&, i] {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, (base + "/stream").c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count_bytes);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream_bytes[i]);
      // Must outlast the 60 s run, or libcurl would end the stream with a timeout error.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 180000L);
      stream_codes[i] = curl_easy_perform(curl);
      curl_easy_cleanup(curl);
    });
  }

  std::this_thread::sleep_until(until);
  // The streams were open for the whole run; they end when told to.
  EXPECT_EQ(server.long_lived_connection_count(), size_t(kStreams));
  // After the count, which needs the streams open, and before the join, which would otherwise wait
  // for libcurl's 180 s timeout.
  streams_end = true;
  for (auto& t : threads) t.join();
  server.stop();

  EXPECT_EQ(failed.load(), 0u);
  EXPECT_GT(answered.load(), 0u);
  // With the default 5 s head deadline each staller can be cut about 12 times in 60 s, some 96 in
  // all; the test asks for 8.
  EXPECT_GE(stall_cycles.load(), uint64_t(kStallers)) << "stalled clients are cut off by the head deadline";
  for (int i = 0; i < kStreams; ++i) {
    EXPECT_EQ(stream_codes[i], CURLE_OK);
    EXPECT_GT(stream_bytes[i], 100u * 1024) << "a stream kept flowing";
  }
  std::printf("answered %llu requests in %lld s, %llu stall cycles\n", (unsigned long long)answered.load(),
              (long long)kDuration.count(), (unsigned long long)stall_cycles.load());
}

// Two hundred clients that connect and send nothing and twenty that send
// their heads a byte a second, each coming back at once when the server
// closes it, while a hundred ordinary requests (spread over more than the
// head deadline, so that every silent and dripping client is cut and comes
// back meanwhile) and a stream are made: every one is answered in full.
TEST(ServerLoad, SilentAndDrippingClientsLeaveRoomForOrdinaryOnes) {
  // Below the default cap of 256 silent connections, as the 20 drippers are below the 128 still
  // sending, so it is time that cuts them, not lack of room.
  constexpr int kSilent = 200;
  constexpr int kDrippers = 20;
  constexpr int kRequests = 100;
  constexpr size_t kStreamBytes = 256 * 1024;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  vp::VodProxyServer server(nullptr);
  ASSERT_TRUE(server.start(0));
  const uint16_t port = server.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  server.add_route("/api/v1/status", [](const vp::HttpRequest&) {
    return vp::HttpResponse::ok(bytes(R"({"success":true})"), "application/json");
  });
  server.add_stream_route("/stream", [](const vp::HttpRequest&) {
    vp::HttpStreamResponse s;
    s.headers["Content-Length"] = std::to_string(kStreamBytes);
    // 16 chunks of 16384 bytes make up the announced length; then n is 0 and the empty vector ends
    // the stream.
    s.data_provider = [left = kStreamBytes](bool*) mutable {
      size_t n = std::min<size_t>(left, 16384);
      left -= n;
      return std::vector<uint8_t>(n, 'v');
    };
    return std::optional<vp::HttpStreamResponse>(std::move(s));
  });

  std::atomic<bool> done{false};
  std::atomic<int> silent_open{0}, drippers_open{0};
  std::atomic<uint64_t> silent_cut{0}, drippers_cut{0};
  // Polls its sockets; one the server closed is opened again at once.
  std::thread silent_clients([&] {
    std::vector<int> fds;
    for (int i = 0; i < kSilent; ++i) fds.push_back(connect_loopback(port));
    silent_open = kSilent;
    while (!done.load()) {
      // Rebuilt each round because reopened sockets can have new descriptors; index i means the
      // same client in both vectors.
      std::vector<pollfd> polled;
      for (int fd : fds) polled.push_back({fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!polled[i].revents) continue;
        char c;
        // Only data keeps the socket; end of stream or an error counts as a cut.
        if (::recv(fds[i], &c, 1, MSG_DONTWAIT) > 0) continue;
        ::close(fds[i]);
        fds[i] = connect_loopback(port);
        ++silent_cut;
      }
    }
    for (int fd : fds) ::close(fd);
  });
  std::thread dripping_clients([&] {
    // Over 140 bytes, so more than two minutes at a byte a second, against a default head deadline
    // of 5 s.
    const std::string head = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nUser-Agent: drip\r\nX-Pad: " + std::string(64, 'd') + "\r\n\r\n";
    struct Dripper {
      int fd;
      size_t sent;
    };
    std::vector<Dripper> drippers;
    for (int i = 0; i < kDrippers; ++i) drippers.push_back({connect_loopback(port), 0});
    auto next = Clock::now();
    while (!done.load()) {
      if (Clock::now() >= next) {
        next += std::chrono::seconds(1);
        for (auto& d : drippers) {
          // MSG_NOSIGNAL, because writing to a socket the server has closed could otherwise raise
          // SIGPIPE and end the test. A failed send is left to the poll below.
          if (d.sent < head.size() && ::send(d.fd, head.data() + d.sent, 1, MSG_NOSIGNAL) == 1) ++d.sent;
        }
        // Set only once the first byte of each head has been tried, so the ordinary requests start
        // with the drippers already sending.
        drippers_open = kDrippers;
      }
      std::vector<pollfd> polled;
      for (auto& d : drippers) polled.push_back({d.fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
      for (size_t i = 0; i < drippers.size(); ++i) {
        if (!polled[i].revents) continue;
        std::string answer = read_until_close(drippers[i].fd, 1000);
        EXPECT_EQ(answer, "") << "a head a byte a second is never served";
        ::close(drippers[i].fd);
        // The new connection must start its head from the first byte.
        drippers[i] = {connect_loopback(port), 0};
        ++drippers_cut;
      }
    }
    for (auto& d : drippers) ::close(d.fd);
  });
  ASSERT_TRUE(eventually([&] { return silent_open.load() == kSilent && drippers_open.load() == kDrippers; }));

  // Each request's head follows its connection by a moment, as a phone's
  // does over Wi-Fi; the moments add up to more than the head deadline.
  const std::string request = "GET /api/v1/status HTTP/1.1\r\n" + own_host(port) + "\r\n";
  int answered = 0;
  bool stream_whole = false;
  for (int i = 0; i < kRequests; ++i) {
    int fd = connect_loopback(port);
    // 100 waits of 60 ms make 6 s, against the default head deadline of 5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    send_text(fd, request);
    std::string answer = read_until_close(fd, 10000);
    ::close(fd);
    if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.find("\r\n\r\n{\"success\":true}") != std::string::npos) {
      ++answered;
    } else {
      ADD_FAILURE() << "request " << i << " answered: " << answer.substr(0, 100);
    }
    // Once, about 3 s into the requests, while both crowds are still at work.
    if (i == kRequests / 2) {
      CurlResult s = curl_request(base + "/stream", "GET", std::nullopt, {}, 10000);
      stream_whole = s.code == CURLE_OK && s.status == 200 && s.body == std::string(kStreamBytes, 'v');
    }
  }
  // The head deadline cut every dripping client, and the silent ones too.
  EXPECT_TRUE(eventually([&] { return drippers_cut.load() >= uint64_t(kDrippers); }, 30000));
  EXPECT_TRUE(eventually([&] { return silent_cut.load() >= uint64_t(kSilent); }, 30000));
  // Clients first, then the server: stopped earlier, it would close their sockets, and they would
  // count those as cuts and try to reconnect.
  done = true;
  silent_clients.join();
  dripping_clients.join();
  server.stop();

  EXPECT_EQ(answered, kRequests);
  EXPECT_TRUE(stream_whole);
  std::printf("%d of %d requests answered; %llu silent and %llu dripping clients cut\n", answered, kRequests,
              (unsigned long long)silent_cut.load(), (unsigned long long)drippers_cut.load());
}
