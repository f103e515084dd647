// A hundred players reading through the real proxy at once, half of them a
// movie's byte ranges and half a live channel: each gets its whole answer or
// a refusal before any of the stream's bytes, never a body cut short under
// the length its head announced. The readers hold their streams open until
// every one of them has its head, so all hundred are open together.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/vyk_functions.h"
#include "proxy/proxy_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;

constexpr int kMovieReaders = 50;
constexpr int kLiveReaders = 50;
constexpr size_t kMovieBytes = 8u << 20;
constexpr size_t kRangeBytes = 6u << 20;  // asked for; answered in part, still more than the sockets hold
constexpr size_t kLiveBytesWanted = 256u << 10;
constexpr int kReadTimeoutMs = 20000;

// Waits until every reader has its head, for a bounded time.
class HeadsIn {
 public:
  explicit HeadsIn(int readers) : left_(readers) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) all_in_.notify_all();
    all_in_.wait_for(lock, std::chrono::seconds(60), [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_in_;
  int left_;
};

enum class Outcome { kWhole, kRefusedFirst, kShort };

struct Reader {
  Outcome outcome = Outcome::kShort;
  std::string detail;
};

int connect_with_small_window(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int window = 64 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends what arrives until `data` holds `size` bytes; false on close or time-out.
bool read_to(int fd, std::string& data, size_t size) {
  char buffer[65536];
  while (data.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, size_t(n));
  }
  return true;
}

bool read_to_close(int fd, std::string& data) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return false;
    data.append(buffer, size_t(n));
  }
}

std::string header_value(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

// One player: the request, its head, the wait for the others, then the body.
// With `movie`, the answer must be a range from `start` whose body is what
// its head announces (the proxy may answer less than was asked); without,
// the live channel is read until `kLiveBytesWanted` came.
Reader read_one(uint16_t port, const std::string& request, const std::string* movie, size_t start, HeadsIn& heads) {
  Reader reader;
  int fd = connect_with_small_window(port);
  std::string data;
  size_t head_end = std::string::npos;
  if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    while (head_end == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kReadTimeoutMs) <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, size_t(n));
      head_end = data.find("\r\n\r\n");
    }
  }
  heads.arrive_and_wait();
  if (head_end == std::string::npos) {
    reader.detail = "no head: " + data.substr(0, 200);
    if (fd >= 0) ::close(fd);
    return reader;
  }
  const std::string head = data.substr(0, head_end + 2);
  std::string body = data.substr(head_end + 4);
  if (head.rfind("HTTP/1.1 503 ", 0) == 0) {
    bool closed = read_to_close(fd, body);
    bool refusal = closed && !header_value(head, "Retry-After").empty() &&
                   header_value(head, "Content-Length") == std::to_string(body.size()) &&
                   body == "Too many open streams";
    reader.outcome = refusal ? Outcome::kRefusedFirst : Outcome::kShort;
    reader.detail = head + "\n" + body.substr(0, 100);
  } else if (movie) {
    const size_t length = std::strtoull(header_value(head, "Content-Length").c_str(), nullptr, 10);
    const std::string range = "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
                              std::to_string(movie->size());
    bool whole = head.rfind("HTTP/1.1 206 ", 0) == 0 && length > 0 && header_value(head, "Content-Range") == range &&
                 read_to(fd, body, length) && body == movie->substr(start, length);
    reader.outcome = whole ? Outcome::kWhole : Outcome::kShort;
    reader.detail = head + "\nbody bytes " + std::to_string(body.size());
  } else {
    bool flowing = head.rfind("HTTP/1.1 200 ", 0) == 0 && read_to(fd, body, kLiveBytesWanted);
    reader.outcome = flowing ? Outcome::kWhole : Outcome::kShort;
    reader.detail = head + "\nbody bytes " + std::to_string(body.size());
  }
  ::close(fd);
  return reader;
}

TEST(StreamCapacity, HundredPlayersGetWholeStreamsOrARefusalBeforeAnyByte) {
  ScopedTempDir dir("stream-capacity");
  std::string movie(kMovieBytes, '\0');
  for (size_t i = 0; i < movie.size(); ++i) movie[i] = char((i * 131 + i / 4096) % 251);
  testing_support::write_file(dir.file("movie.mp4"), movie);
  // Transport packets, paced so that the channel lasts the whole test.
  std::string packets;
  for (int i = 0; i < 20000; ++i) packets += std::string(1, '\x47') + std::string(187, char(i % 251));
  LoopbackHttpServer upstream([&](const RecordedRequest& request) {
    if (request.target.rfind("/movie.mp4", 0) == 0) return testing_support::serve_file(request, dir.file("movie.mp4"));
    CannedResponse live = testing_support::reply(200, packets, "video/mp2t");
    live.trickle_bytes = 188 * 40;
    live.trickle_delay_ms = 4;
    return live;
  });
  test::TableProxy proxy(dir.file("cache"), R"({"enable_first_request_prefetch":false,"min_buffer_for_playback_ms":0})");
  ASSERT_NE(proxy.handle(), nullptr);
  const uint16_t port = proxy.core().port();
  ASSERT_NE(proxy.prepare("m1", upstream.url("/movie.mp4")).find(proxy.url("/mp4/m1/video.mp4")), std::string::npos);
  ASSERT_EQ(test::take_text(vod_proxy_iptv_start_url(proxy.handle(), 4, 12, upstream.url("/channel.ts").c_str())),
            proxy.url("/live/4/12"));

  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  HeadsIn heads(kMovieReaders + kLiveReaders);
  std::vector<Reader> readers(kMovieReaders + kLiveReaders);
  std::vector<std::thread> threads;
  for (int i = 0; i < kMovieReaders + kLiveReaders; ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        const size_t start = size_t(i) * 40961 % (kMovieBytes - kRangeBytes);
        const std::string range =
            "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + kRangeBytes - 1) + "\r\n";
        readers[i] = read_one(port, "GET /mp4/m1/video.mp4 HTTP/1.1\r\n" + host + range + "\r\n", &movie, start, heads);
      } else {
        readers[i] = read_one(port, "GET /live/4/12 HTTP/1.1\r\n" + host + "\r\n", nullptr, 0, heads);
      }
    });
  }
  for (auto& t : threads) t.join();

  int whole = 0, refused = 0;
  for (size_t i = 0; i < readers.size(); ++i) {
    whole += readers[i].outcome == Outcome::kWhole;
    refused += readers[i].outcome == Outcome::kRefusedFirst;
    std::string detail = readers[i].detail;
    std::replace(detail.begin(), detail.end(), '\r', ' ');
    EXPECT_NE(readers[i].outcome, Outcome::kShort) << (i % 2 ? "live" : "movie") << " reader " << i << ":\n" << detail;
  }
  // A household's hundred streams fit under the cap: none is refused.
  EXPECT_EQ(whole, kMovieReaders + kLiveReaders) << refused << " refused";
  vod_proxy_iptv_stop(proxy.handle(), 4, 12);
}

}  // namespace
}  // namespace vp
