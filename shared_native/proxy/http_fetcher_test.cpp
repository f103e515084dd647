/*
 * Runs HttpFetcher against a loopback server in the same process, so a test can decide the answers
 * and then check both ends: the result the caller gets and the requests the server recorded. The
 * early tests cover retries, range texts, failures and sinks. Two later ones compare the
 * connections of the recorded requests to show that handles go back to the idle set with their
 * connections but without their options.
 */
#include "proxy/http_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::reply;

// Collects log lines for later counting. The sink captures this, so the object has to outlive the
// fetchers that hold it; the mutex allows calls from several threads.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  HttpFetcher::LogSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  size_t count_starting(const std::string& prefix) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST(HttpFetcherTest, RetriesOnlyRetryableStatusesWithDoublingPauses) {
  struct Case {
    int status;
    bool retry_on_410;
    size_t expected_transfers;
  };
  // Two retries allow three transfers in all. 503 uses them up, 410 does so only with its flag
  // set, and 404 and 500 are final at the first answer.
  for (Case c : {Case{503, true, 3}, Case{410, true, 3}, Case{410, false, 1}, Case{404, true, 1},
                 Case{500, true, 1}}) {
    LoopbackHttpServer server([&](const RecordedRequest&) { return reply(c.status, "nope"); });
    LogLines log;
    auto started = std::chrono::steady_clock::now();
    auto result = HttpFetcher(log.sink()).fetch(server.url("/f"), 0, 99, {}, 0, RetryPolicy{2, 50, c.retry_on_410});
    auto elapsed = std::chrono::steady_clock::now() - started;
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(std::string(result->body.begin(), result->body.end()), "nope");
    EXPECT_EQ(server.requests().size(), c.expected_transfers);
    if (c.expected_transfers == 3) {
      // Pauses of 50 and then 100 ms lie between the three transfers.
      EXPECT_GE(elapsed, std::chrono::milliseconds(150));
      EXPECT_EQ(log.count_starting("[Http] Retry attempt 1/2 after 50ms backoff"), 1u);
      EXPECT_EQ(log.count_starting("[Http] Retry attempt 2/2 after 100ms backoff"), 1u);
      EXPECT_EQ(log.count_starting("[Http] All retries exhausted for "), 1u);
    }
  }
}

TEST(HttpFetcherTest, RetrySucceedsAndParsesContentRange) {
  std::atomic<int> calls{0};
  LoopbackHttpServer server([&](const RecordedRequest&) {
    if (calls++ == 0) return reply(503, "busy");
    CannedResponse r = reply(206, "0123456789");
    // Both spellings fold to "x-thing"; the later value replaces the first and loses its blanks,
    // which leaves "b".
    r.headers = {{"Content-Range", "bytes 0-9/5000"}, {"X-Thing", "a"}, {"x-thing", " b "}};
    return r;
  });
  LogLines log;
  auto result = HttpFetcher(log.sink()).fetch(server.url("/f"), 0, 9, {{"User-Agent", "T/1"}}, 0, RetryPolicy{3, 1, true});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 206);
  EXPECT_EQ(result->range_start, 0);
  EXPECT_EQ(result->range_end, 9);
  EXPECT_EQ(result->total_length, 5000);
  EXPECT_EQ(result->content_length, 10);
  EXPECT_EQ(result->headers.at("x-thing"), "b");
  EXPECT_EQ(log.count_starting("[Http] Retry succeeded on attempt 2"), 1u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request is the retry, so this shows that the range and the caller's headers are
  // sent again.
  EXPECT_EQ(requests[1].headers.at("range"), "bytes=0-9");
  EXPECT_EQ(requests[1].headers.at("user-agent"), "T/1");
}

TEST(HttpFetcherTest, RangeTextsAndNoAttemptForNegativeRetries) {
  LoopbackHttpServer server([](const RecordedRequest&) { return reply(200, "x"); });
  HttpFetcher fetcher;
  // A negative start takes precedence over range_end, so the 0 here is ignored.
  ASSERT_TRUE(fetcher.fetch(server.url("/a"), -1000, 0, {}, 0, RetryPolicy{0, 0, true}));
  ASSERT_TRUE(fetcher.fetch(server.url("/b"), 0, -1, {}, 0, RetryPolicy{0, 0, true}));
  // Negative retries forbid even the first transfer, which is why the server sees only two
  // requests.
  EXPECT_FALSE(fetcher.fetch(server.url("/c"), 0, 9, {}, 0, RetryPolicy{-1, 0, true}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.at("range"), "bytes=-1000");
  EXPECT_EQ(requests[1].headers.count("range"), 0u);
}

TEST(HttpFetcherTest, UnreachableHostGivesNoResultAfterOneTransfer) {
  // Opening a server and closing it again yields a port that nothing should be listening on.
  uint16_t port;
  {
    LoopbackHttpServer closed;
    port = closed.port();
  }
  LogLines log;
  auto result = HttpFetcher(log.sink())
                    .fetch("http://127.0.0.1:" + std::to_string(port) + "/x", 0, 9, {}, 0, RetryPolicy{0, 0, true});
  EXPECT_FALSE(result);
  EXPECT_EQ(log.count_starting("[Http] Network error fetching "), 1u);
  EXPECT_EQ(log.count_starting("[Http] All retries exhausted for "), 1u);
}

TEST(HttpFetcherTest, OtherSchemesAreRefused) {
  // libcurl may itself be able to read file URLs, so the empty result rests on the transfer policy
  // that attempt applies.
  auto result = HttpFetcher().fetch("file:///etc/hostname", 0, -1, {}, 0, RetryPolicy{0, 0, true});
  EXPECT_FALSE(result);
}

TEST(HttpFetcherTest, CutTransferKeepsItsBytes) {
  LoopbackHttpServer server([](const RecordedRequest&) {
    CannedResponse r = reply(200, std::string(100000, 'z'));
    // The connection ends after 40000 of the 100000 bytes. That is a 2xx answer with data, so the
    // bytes come back marked truncated and not as a failure.
    r.cut_after = 40000;
    return r;
  });
  auto result = HttpFetcher().fetch(server.url("/f"), 0, -1, {}, 0, RetryPolicy{0, 0, true});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->truncated);
  EXPECT_EQ(result->body.size(), 40000u);
}

TEST(HttpFetcherTest, SinkReceivesBodyAndCanStopEarly) {
  LoopbackHttpServer server([](const RecordedRequest&) { return reply(200, std::string(1 << 20, 'q')); });
  size_t received = 0;
  int32_t status_seen = 0;
  auto result = HttpFetcher().fetch(server.url("/f"), 0, -1, {}, 0, RetryPolicy{0, 0, true},
                                    [&](const HttpFetchResult& head, const uint8_t*, size_t size) {
                                      status_seen = head.status;
                                      received += size;
                                      // The piece that reaches 10000 bytes is still counted, and
                                      // libcurl picks the piece sizes, so the test can only check
                                      // that less than the whole 1048576 bytes arrived.
                                      return received < 10000;
                                    });
  ASSERT_TRUE(result);
  EXPECT_EQ(status_seen, 200);
  EXPECT_TRUE(result->truncated);
  EXPECT_TRUE(result->body.empty());
  EXPECT_LT(received, size_t(1 << 20));
}

// Fetches after one another reuse the upstream connection, and nothing of
// one fetch's options (range, headers, a stopping sink) reaches the next.
TEST(HttpFetcherTest, FetchesReuseTheConnectionAndForgetEachOthersOptions) {
  testing_support::ScopedTempDir dir("fetcher-reuse");
  std::ofstream(dir.file("f.bin"), std::ios::binary) << std::string(200000, 'k');
  LoopbackHttpServer server(
      [&](const RecordedRequest& request) { return testing_support::serve_file(request, dir.file("f.bin")); },
      LoopbackHttpServer::Options{true});
  HttpFetcher fetcher;
  auto ranged = fetcher.fetch(server.url("/f"), 0, 9, {{"X-Token", "a"}}, 0, RetryPolicy{0, 0, true});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  size_t stopped_at = 0;
  // A negative range_end asks for the whole resource, so the 100 does not appear in the request.
  // The sink refuses the first piece, which ends the transfer early.
  auto stopped = fetcher.fetch(server.url("/f"), 100, -1, {}, 0, RetryPolicy{0, 0, true},
                               [&](const HttpFetchResult&, const uint8_t*, size_t size) {
                                 stopped_at += size;
                                 return false;
                               });
  ASSERT_TRUE(stopped);
  auto whole = fetcher.fetch(server.url("/f"), 0, -1, {}, 5000, RetryPolicy{0, 0, true});
  ASSERT_TRUE(whole);
  // Status 200 and the full length show that neither the range of the first fetch nor the stopping
  // sink of the second is still set.
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.size(), 200000u);
  auto again = fetcher.fetch(server.url("/f"), 5, 6, {}, 0, RetryPolicy{0, 0, true});
  ASSERT_TRUE(again);
  EXPECT_EQ(std::string(again->body.begin(), again->body.end()), "kk");

  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].headers.count("x-token"), 1u);
  EXPECT_EQ(requests[2].headers.count("x-token"), 0u);
  EXPECT_EQ(requests[2].headers.count("range"), 0u);
  EXPECT_EQ(requests[1].connection, requests[0].connection) << "a finished fetch keeps its connection";
  // A transfer stopped mid-body cannot hand its connection on; the next one
  // after a whole transfer can.
  EXPECT_EQ(requests[3].connection, requests[2].connection);
}

// A burst of fetches under way at once (a viewer's seeks, each with its chunk
// and the one after) leaves every connection open for the burst after it.
TEST(HttpFetcherTest, ConnectionsOfABurstOfFetchesStayOpenForTheNextBurst) {
  // Must not exceed IdleHandles::kMaxIdle, 32, or some handles would be closed after the first
  // burst and their connections lost.
  constexpr size_t kAtOnce = 16;
  std::mutex mutex;
  std::condition_variable arrived;
  size_t arrivals = 0;
  // Each answer waits until its whole burst is in flight, so the burst holds
  // kAtOnce connections at the same time.
  LoopbackHttpServer server(
      [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        // Computed before this request is counted: arrivals of 0 to 15 give 16, and 16 to 31 give
        // 32.
        const size_t burst_end = (arrivals / kAtOnce + 1) * kAtOnce;
        ++arrivals;
        arrived.notify_all();
        // Waiting releases the mutex so the others can arrive. The 10 s limit turns an incomplete
        // burst into a failed check instead of a hang; the client's limit of 20 s is longer, so it
        // does not give up first.
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals >= burst_end; });
        return reply(200, "x");
      },
      LoopbackHttpServer::Options{true});
  auto burst = [&] {
    std::vector<std::thread> fetches;
    std::atomic<size_t> answered{0};
    for (size_t i = 0; i < kAtOnce; ++i) {
      fetches.emplace_back([&] {
        HttpFetcher fetcher;
        auto result = fetcher.fetch(server.url("/m"), 0, -1, {}, 20000, RetryPolicy{0, 0, true});
        if (result && result->status == 200) ++answered;
      });
    }
    // After the joins each handle is back in the idle set, ready for the next burst. They also
    // keep the captured locals alive for as long as the threads use them.
    for (auto& fetch : fetches) fetch.join();
    return answered.load();
  };
  ASSERT_EQ(burst(), kAtOnce);
  ASSERT_EQ(burst(), kAtOnce);

  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * kAtOnce);
  std::set<uint64_t> first, second;
  for (size_t i = 0; i < kAtOnce; ++i) first.insert(requests[i].connection);
  for (size_t i = kAtOnce; i < 2 * kAtOnce; ++i) second.insert(requests[i].connection);
  EXPECT_EQ(first.size(), kAtOnce) << "the first burst ran at once";
  std::vector<uint64_t> opened;
  // What is in second but not in first was opened anew. set_difference needs sorted input, which
  // std::set gives.
  std::set_difference(second.begin(), second.end(), first.begin(), first.end(), std::back_inserter(opened));
  EXPECT_TRUE(opened.empty()) << opened.size() << " of " << kAtOnce << " fetches had to open a new connection";
}

TEST(HttpFetcherTest, ContentRangeAndUrlEncoding) {
  auto full = parse_content_range("bytes 0-1023/5000");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->total, 5000);
  auto open = parse_content_range("bytes 100-199/*");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->start, 100);
  EXPECT_EQ(open->total, -1);
  EXPECT_FALSE(parse_content_range("bytes */5000"));
  EXPECT_FALSE(parse_content_range("items 0-1/2"));
  // The byte 0xC3 checks that values above 127 are treated as unsigned; the slash is encoded as
  // well.
  EXPECT_EQ(url_encode("a b/c~\xC3"), "a%20b%2fc~%c3");
}

}  // namespace
}  // namespace vp
