/*
 * Runs GET, POST and file downloads against a loopback server or a real nginx and judges them from
 * both ends: by the HttpResult that comes back and by the requests the server recorded. The
 * fixture gives each of its tests a cache of its own in a temporary folder, and panel_files
 * supplies the answers whose freshness or validators steer the client towards a stored body, a
 * conditional request or a plain one. Request counts matter as much as bodies, since a body alone
 * does not show whether the network was used. Tests outside the fixture need no cache. The handle
 * pool is shared by the whole process, so its counts are not private to one test.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http/curl_callbacks.h"
#include "http/curl_handle_pool.h"
#include "support/loopback_http_server.h"
#include "support/nginx_server.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using catalog::http::CacheEntry;
using catalog::http::CurlHandlePool;
using catalog::http::HeaderMap;
using catalog::http::HttpCache;
using catalog::http::HttpClient;
using catalog::http::HttpResult;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::read_file;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // release() passes ownership to a shared_ptr, the form HttpClient takes, so the fixture and
    // the client under test hold the same cache and a test can inspect what the client stored.
    cache_ = std::shared_ptr<HttpCache>(HttpCache::open(root_ + "/cache.sqlite", root_ + "/bodies").release());
  }
  void TearDown() override { cache_.reset(); }

  std::vector<std::string> temp_files() const {
    std::vector<std::string> found;
    std::error_code ignored;
    // The error_code overload yields an empty range for a folder that cannot be opened instead of
    // throwing, so an empty list alone does not prove that the folder exists.
    for (const auto& file : fs::directory_iterator(root_ + "/bodies", ignored)) {
      if (file.path().extension() == ".tmp") found.push_back(file.path().string());
    }
    return found;
  }

  // Declaration order counts: root_ is initialised from dir_, and dir_ must outlive the cache
  // whose files lie inside it.
  testing_support::ScopedTempDir dir_{"http-client"};
  std::string root_ = dir_.path().string();
  std::shared_ptr<HttpCache> cache_;
};

// Answers like a panel's file server: "/fresh" with max-age, "/revalidate"
// with validators only (304 when they match), "/big" a large body.
CannedResponse panel_files(const RecordedRequest& req) {
  const std::string etag = "\"v1\"";
  const std::string modified = "Tue, 01 Dec 2026 10:00:00 GMT";
  CannedResponse resp;
  // The target is part of the body, so a test can tell which path an answer was made for, also
  // when it is read back from the cache.
  resp.body = "body of " + req.target;
  if (req.target == "/fresh") {
    resp.headers = {{"Cache-Control", "max-age=3600, public"}, {"ETag", etag}};
  } else if (req.target == "/revalidate") {
    // Only this path ever turns into a 304. "/fresh" sends an ETag too but answers 200 even when
    // the validator matches.
    if (testing_support::matches_validators(req, etag, modified)) resp.status = 304;
    resp.headers = {{"ETag", etag}, {"Last-Modified", modified}};
  } else if (req.target == "/big") {
    // 1 << 20 is 1,048,576 bytes, sixteen times the 64 KiB file limit that
    // ShortWriteFailsTheDownload sets.
    resp.body = std::string(1 << 20, 'b');
  }
  return resp;
}

TEST(CurlHandlePool, FiftyOneConcurrentRequestsLeaveAtMostTenIdleHandles) {
  constexpr int kRequests = 51;
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  CurlHandlePool::Stats at_peak{};
  // Every request waits in the server until all 51 are in flight at once.
  LoopbackHttpServer server([&](const RecordedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    // The last handler to arrive reads the pool statistics before it wakes the others. The other
    // 50 are still held in the wait, so all 51 requests are open at that moment.
    if (++arrived == kRequests) {
      at_peak = CurlHandlePool::instance().stats();
      all_arrived.notify_all();
    }
    // Waiting gives up the mutex, without which no second handler could count itself. The 120
    // seconds end before the client's 180: if a request never arrives, the held ones are answered,
    // at_peak stays zero and the checks fail instead of the test hanging.
    all_arrived.wait_for(lock, std::chrono::seconds(120), [&] { return arrived >= kRequests; });
    return testing_support::reply(200, "ok");
  });
  HttpClient client(nullptr);
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    // One client serves all threads, which also exercises the promise that operations may run at
    // the same time. Only the counter needs to be atomic.
    threads.emplace_back([&] {
      const HttpResult result = client.get(server.url("/held"), {}, false, 180);
      if (result.status_code == 200 && result.body == "ok") ++succeeded;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kRequests);
  EXPECT_EQ(at_peak.live, CurlHandlePool::kMaxLive);  // the 51st ran on a temporary handle
  EXPECT_EQ(at_peak.in_use, CurlHandlePool::kMaxLive);
  // Read after the joins, when no request can still hold a handle. The handles above the idle
  // limit must be gone by then, not merely unused.
  const CurlHandlePool::Stats after = CurlHandlePool::instance().stats();
  EXPECT_LE(after.idle, 10u);
  EXPECT_LE(after.live, 10u);
  EXPECT_EQ(after.in_use, 0u);
}

TEST(CurlHandlePool, ReusesConnectionsOnKeepAlive) {
  LoopbackHttpServer server(nullptr, LoopbackHttpServer::Options{true});
  HttpClient client(nullptr);
  // The requests run one after another. Without reuse each would open a connection of its own, 30
  // in all.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(client.get(server.url("/k"), {}, false, 30).status_code, 200);
  // Idle handles take turns, each keeping its own connection open.
  EXPECT_LE(server.connections(), CurlHandlePool::kDefaultMaxIdle);
}

TEST_F(HttpClientTest, FreshEntryAnswersWithoutARequest) {
  LoopbackHttpServer server(panel_files);
  HttpClient client(cache_);
  // The first answer has max-age=3600, so its entry stays fresh for an hour and the second get
  // falls well inside that time.
  const HttpResult first = client.get(server.url("/fresh"), {}, true, 30);
  ASSERT_EQ(first.status_code, 200);
  EXPECT_FALSE(first.cache_hit);
  const HttpResult second = client.get(server.url("/fresh"), {}, true, 30);
  EXPECT_EQ(second.status_code, 200);
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.body, "body of /fresh");
  // The proof that the second answer used no network: the server still knows only the first
  // request.
  EXPECT_EQ(server.requests().size(), 1u);
  // The body file was written whole through a temporary file, privately.
  const std::string path = cache_->body_path(server.url("/fresh"));
  EXPECT_EQ(read_file(path), "body of /fresh");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 lets only the owner read or
  // write the body.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(HttpClientTest, EntriesWithoutFreshnessOrPastMaxAgeRevalidate) {
  LoopbackHttpServer server(panel_files);
  HttpClient client(cache_);
  const std::string url = server.url("/revalidate");
  ASSERT_EQ(client.get(url, {}, true, 30).status_code, 200);
  // No Cache-Control was sent, so there is no expiry and each later cached get has to ask the
  // server.
  ASSERT_EQ(cache_->lookup(url)->expires_at, 0);

  const HttpResult again = client.get(url, {}, true, 30);
  // The status stays 304 although a body is delivered, so a caller that accepts only 200 would
  // reject a good cached answer.
  EXPECT_EQ(again.status_code, 304);
  EXPECT_TRUE(again.cache_hit);
  EXPECT_EQ(again.body, "body of /revalidate");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers["if-none-match"], "\"v1\"");
  EXPECT_EQ(requests[1].headers["if-modified-since"], "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(cache_->lookup(url)->expires_at, 0);

  // A max-age that has passed revalidates too, keeping its old expiry.
  const std::string fresh_url = server.url("/fresh");
  ASSERT_EQ(client.get(fresh_url, {}, true, 30).status_code, 200);
  CacheEntry entry = *cache_->lookup(fresh_url);
  // Rewrites the stored expiry to five seconds ago, which makes the entry stale without waiting
  // out its 3600 seconds.
  entry.expires_at = catalog::http::unix_now() - 5;
  cache_->store(entry);
  client.get(fresh_url, {}, true, 30);
  requests = server.requests();
  // Two requests went to "/revalidate" and two to "/fresh", so index 3 is the one sent after the
  // expiry was moved back.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].headers["if-none-match"], "\"v1\"");

  // Without use_cache nothing is read or sent from the cache.
  const HttpResult forced = client.get(url, {}, false, 30);
  EXPECT_EQ(forced.status_code, 200);
  EXPECT_FALSE(forced.cache_hit);
  EXPECT_EQ(server.requests().back().headers.count("if-none-match"), 0u);
}

TEST_F(HttpClientTest, RevalidationOfAVanishedBodyFetchesItAgain) {
  LoopbackHttpServer server(panel_files);
  HttpClient client(cache_);
  const std::string url = server.url("/revalidate");
  ASSERT_EQ(client.get(url, {}, true, 30).status_code, 200);
  // The entry with its validators remains in the cache and only the file is gone. Sending the
  // validators now could bring a 304 with no stored body to answer from, so the last request must
  // go out without them.
  fs::remove(cache_->body_path(url));
  const HttpResult again = client.get(url, {}, true, 30);
  EXPECT_EQ(again.status_code, 200);
  EXPECT_EQ(again.body, "body of /revalidate");
  EXPECT_EQ(server.requests().back().headers.count("if-none-match"), 0u);
}

TEST_F(HttpClientTest, DownloadStoresTheBodyFileAndRevalidatesIt) {
  LoopbackHttpServer server(panel_files);
  HttpClient client(cache_);
  const std::string url = server.url("/revalidate");
  const HttpResult first = client.download(url, {}, true);
  ASSERT_EQ(first.status_code, 200);
  // With a cache the bytes go to the file alone; a caller has to read file_path and not body.
  EXPECT_TRUE(first.body.empty());
  EXPECT_EQ(first.file_path, cache_->body_path(url));
  EXPECT_EQ(read_file(first.file_path), "body of /revalidate");

  const HttpResult second = client.download(url, {}, true);
  EXPECT_EQ(second.status_code, 304);
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.file_path, first.file_path);

  // use_cache false is a forced refresh: no validators, the file rewritten.
  const HttpResult forced = client.download(url, {}, false);
  EXPECT_EQ(forced.status_code, 200);
  EXPECT_EQ(server.requests().back().headers.count("if-none-match"), 0u);
  EXPECT_TRUE(temp_files().empty());

  // Without a cache there is no folder for a file, so the body comes back in memory and use_cache
  // true has no effect.
  HttpClient uncached(nullptr);
  const HttpResult in_memory = uncached.download(url, {}, true);
  EXPECT_EQ(in_memory.body, "body of /revalidate");
  EXPECT_TRUE(in_memory.file_path.empty());
}

TEST_F(HttpClientTest, FailedDownloadsLeaveNoTemporaryFileAndNoEntry) {
  struct Case {
    const char* name;
    CannedResponse response;
    bool transfer_fails;
  };
  // A 404 is a complete HTTP answer, so error stays empty; the other two cases break off during
  // the body and must report status 0 although the server had begun with a 200.
  CannedResponse not_found = testing_support::reply(404, "missing");
  CannedResponse cut_off = testing_support::reply(200, std::string(200000, 'c'));
  cut_off.cut_after = 70000;
  // 100,000 bytes in steps of 1,000 with 100 ms between them take about ten seconds, far beyond
  // the two-second download limit given to the client below.
  CannedResponse slow = testing_support::reply(200, std::string(100000, 's'));
  slow.trickle_bytes = 1000;
  slow.trickle_delay_ms = 100;
  const Case cases[] = {{"404", not_found, false}, {"cut-off", cut_off, true}, {"time-out", slow, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const RecordedRequest&) { return c.response; });
    HttpClient client(cache_, 2);
    const std::string url = server.url("/file");
    const HttpResult result = client.download(url, {}, true);
    if (c.transfer_fails) {
      EXPECT_EQ(result.status_code, 0);
      EXPECT_FALSE(result.error.empty());
    } else {
      EXPECT_EQ(result.status_code, 404);
      EXPECT_TRUE(result.error.empty());
    }
    EXPECT_TRUE(result.file_path.empty());
    EXPECT_TRUE(temp_files().empty());
    EXPECT_FALSE(cache_->lookup(url));
    // The file is checked apart from the entry, since a body left without an entry would take up
    // space that the cache does not know about.
    EXPECT_FALSE(fs::exists(cache_->body_path(url)));
  }
}

TEST_F(HttpClientTest, ShortWriteFailsTheDownload) {
  LoopbackHttpServer server(panel_files);
  HttpClient client(cache_);
  const std::string url = server.url("/big");
  // Files of this process may not grow past 64 KiB: the body write comes up short.
  signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ has to be ignored before the limit drops, because its default action ends the process.
  // Once ignored, a write past the limit fails with an error that the client can report.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HttpResult result = client.download(url, {}, true);
  // Restored before the checks, since the limit covers every file of the process, including the
  // cache database and any test output sent to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(result.status_code, 0);
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(result.file_path.empty());
  EXPECT_TRUE(temp_files().empty());
  EXPECT_FALSE(cache_->lookup(url));
}

TEST_F(HttpClientTest, DownloadWithoutAWritableCacheFolderFailsBeforeTheRequest) {
  LoopbackHttpServer server(panel_files);
  fs::remove_all(root_ + "/bodies");
  // A plain file in place of the folder makes creating anything below it fail for root as well,
  // whom folder permissions would not stop.
  std::ofstream(root_ + "/bodies") << "not a folder";
  HttpClient client(cache_);
  const HttpResult result = client.download(server.url("/fresh"), {}, true);
  EXPECT_EQ(result.status_code, 0);
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(result.file_path.empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(cache_->lookup(server.url("/fresh")));
}

TEST_F(HttpClientTest, NginxStaticCatalogueIsDownloadedDecodedAndRevalidated) {
  std::string catalogue = "[";
  for (int i = 0; i < 40000; ++i) catalogue += "{\"stream_id\":" + std::to_string(i) + ",\"name\":\"Channel\"},";
  // Each item above ends with a comma, so an empty object closes the array as valid JSON. The
  // whole text is roughly 1.5 million bytes, enough to reach the client in many pieces.
  catalogue += "{}]";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before nginx serves it.
  std::ofstream(root_ + "/catalogue.json", std::ios::binary) << catalogue;
  testing_support::NginxOptions options;
  options.root = root_;
  options.extra_server =
      "types { application/json json; }\ngzip on;\ngzip_types application/json;\ngzip_min_length 1;";
  testing_support::NginxServer nginx(options);
  HttpClient client(cache_);
  const std::string url = nginx.url("/catalogue.json");

  const HttpResult first = client.download(url, {}, true);
  ASSERT_EQ(first.status_code, 200) << first.error;
  // The header fields are those nginx sent, while the file holds the decoded text.
  // Content-Encoding therefore does not describe the stored file.
  EXPECT_EQ(first.headers.at("Content-Encoding"), "gzip");
  EXPECT_EQ(read_file(first.file_path), catalogue);

  const HttpResult second = client.download(url, {}, true);
  EXPECT_EQ(second.status_code, 304);
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.file_path, first.file_path);
  // get and download share one entry per URL: this 304 is answered with the text of the file that
  // download wrote.
  const HttpResult as_text = client.get(url, {}, true, 30);
  EXPECT_EQ(as_text.status_code, 304);
  EXPECT_EQ(as_text.body, catalogue);
  EXPECT_TRUE(temp_files().empty());
}

TEST(HttpClient, FollowsRedirectsOnlyOverHttpAndOnlySoFar) {
  LoopbackHttpServer server([](const RecordedRequest& req) {
    if (req.target == "/hop") return testing_support::redirect_to(301, "/target");
    if (req.target == "/loop") return testing_support::redirect_to(302, "/loop");
    if (req.target == "/to-file") return testing_support::redirect_to(302, "file:///etc/passwd");
    CannedResponse resp = testing_support::reply(200, "target body");
    resp.gzip = true;
    return resp;
  });
  HttpClient client(nullptr);
  const HttpResult hop = client.get(server.url("/hop"), {}, false, 30);
  EXPECT_EQ(hop.status_code, 200);
  EXPECT_EQ(hop.body, "target body");  // decoded from gzip
  EXPECT_EQ(hop.headers.at("Location"), "/target");  // fields of the redirect response are kept

  for (const char* path : {"/loop", "/to-file"}) {
    SCOPED_TRACE(path);
    const HttpResult refused = client.get(server.url(path), {}, false, 30);
    EXPECT_EQ(refused.status_code, 0);
    EXPECT_FALSE(refused.error.empty());
    // A passwd file has a line for root, so this would show local file content that had slipped
    // into the result.
    EXPECT_EQ(refused.body.find("root:"), std::string::npos);
  }
  // "/hop" costs two requests, itself and "/target"; "/loop" costs the first one plus ten
  // redirects; "/to-file" costs one, as its target never reaches a server.
  EXPECT_EQ(server.requests().size(), 2u + 11u + 1u);  // the loop stops after 10 redirects
  // The file scheme is refused as a starting address too, not only as the target of a redirect.
  EXPECT_EQ(client.get("file:///etc/passwd", {}, false, 30).status_code, 0);
}

TEST(HttpClient, PostSendsTheBodyWithAJsonContentTypeUnlessGiven) {
  LoopbackHttpServer server;
  HttpClient client(nullptr);
  EXPECT_EQ(client.post(server.url("/p"), "{\"a\":1}", {}, 30).status_code, 200);
  EXPECT_EQ(client.post(server.url("/p"), "x=1", {{"Content-Type", "text/plain"}}, 30).status_code, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // The caller's type takes the place of the JSON default.
  EXPECT_EQ(requests[1].headers.at("content-type"), "text/plain");
  EXPECT_EQ(requests[1].headers.at("user-agent"), "Orvel/1.0 (Native)");
}

TEST(HttpClient, HeadersAreSentInMapOrderAlsoWithEmptyValues) {
  LoopbackHttpServer server;
  HttpClient client(nullptr);
  // libcurl drops a header written as a name and colon with nothing after it and wants a semicolon
  // form to send an empty one, which makes X-Empty the line most easily lost.
  const HeaderMap headers = {{"X-A", "1"}, {"X-Empty", ""}, {"X-Z", "last"}};
  EXPECT_EQ(client.get(server.url("/g"), headers, false, 30).status_code, 200);
  EXPECT_EQ(client.post(server.url("/p"), "{}", headers, 30).status_code, 200);
  for (const auto& request : server.requests()) {
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& line : request.header_lines) {
      // Leaves out the fields the client adds itself, such as User-Agent, so that order and values
      // can be compared with the map as a whole.
      if (line.first.rfind("X-", 0) == 0) sent.push_back(line);
    }
    const std::vector<std::pair<std::string, std::string>> expected(headers.begin(), headers.end());
    EXPECT_EQ(sent, expected) << request.method;
  }
}

TEST(HttpClient, EntryForResponseReadsValidatorsAndMaxAge) {
  const int64_t now = 1'800'000'000;
  struct Case {
    HeaderMap headers;
    int64_t expires_at;
    std::string etag;
  };
  // With the fixed clock, max-age=3600 gives 1,800,003,600, and "max-age= 60" still counts because
  // leading blanks are skipped as in strtol. Text, zero, a number beyond 32 bits and a missing
  // max-age all give 0, which means revalidate.
  const Case cases[] = {
      {{{"Cache-Control", "max-age=3600, public"}, {"ETag", "\"a\""}}, now + 3600, "\"a\""},
      {{{"cache-control", "public, max-age= 60"}, {"etag", "\"h2\""}}, now + 60, "\"h2\""},
      {{{"Cache-Control", "max-age=abc"}, {"Etag", "\"odd\""}}, 0, "\"odd\""},
      {{{"Cache-Control", "max-age=0"}}, 0, ""},
      {{{"Cache-Control", "max-age=99999999999"}}, 0, ""},
      {{{"Cache-Control", "no-cache"}}, 0, ""},
      {{}, 0, ""},
  };
  for (const auto& c : cases) {
    const CacheEntry entry = catalog::http::entry_for_response("u", c.headers, "/f", now);
    EXPECT_EQ(entry.expires_at, c.expires_at);
    EXPECT_EQ(entry.etag, c.etag);
    EXPECT_EQ(entry.last_checked_at, now);
  }
}

TEST(HttpClient, HeaderLinesAreCutAtTheFirstColonAndTrimmed) {
  HeaderMap headers;
  for (std::string line : {"HTTP/1.1 200 OK\r\n", "X-Test:   a b  \r\n", "Location: http://h:1/x\r\n", "\r\n"}) {
    // libcurl treats any return value other than the full length as a failure and ends the
    // transfer, so lines that add no field, such as the status line and the blank one, must report
    // their whole size too.
    EXPECT_EQ(catalog::http::collect_header(line.data(), 1, line.size(), &headers), line.size());
  }
  EXPECT_EQ(headers, (HeaderMap{{"Location", "http://h:1/x"}, {"X-Test", "a b"}}));
}

}  // namespace
