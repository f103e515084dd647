// The proxy's functions as the UI calls them through the table, and the
// router behind the proxy's loopback URLs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

#include "content/content_store.h"
#include "proxy/proxy_test_support.h"
#include "server/server_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;
using vp::test::curl_request;
using vp::test::TableProxy;
using vp::test::take_text;

// Byte i is the letter at i modulo 26, so a slice shows where it was cut: bytes 0-2 are "abc" and
// bytes 3-5 are "def". The pattern repeats only every 26 bytes.
const std::string kBody = [] {
  std::string body(10000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
  return body;
}();

// Serves kBody with ranges at every path; records the paths asked for.
CannedResponse serve_body(const RecordedRequest& request) {
  auto range = request.headers.find("range");
  if (range == request.headers.end()) return testing_support::reply(200, kBody, "video/mp4");
  long first = 0, last = 0;
  // An open range such as "bytes=5000-" yields just one number, so the last byte becomes 9999.
  if (std::sscanf(range->second.c_str(), "bytes=%ld-%ld", &first, &last) != 2) last = long(kBody.size()) - 1;
  // A range reaching past the end is cut to the body: 0-65535 is answered as 0-9999, and
  // Content-Range reports the cut values.
  last = std::min(last, long(kBody.size()) - 1);
  CannedResponse r = testing_support::reply(206, kBody.substr(size_t(first), size_t(last - first + 1)), "video/mp4");
  r.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                     std::to_string(kBody.size())}};
  return r;
}

// Covers the ways creation fails and the functions' answers to a null handle. The error text
// outlives the calls in between, so the order of the checks matters.
TEST(ProxySlotsTest, CreationErrorsArePerThread) {
  for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(vod_proxy_create(folder, nullptr), nullptr);
    EXPECT_STREQ(vod_proxy_get_last_error(), "cache_dir is required");
  }
  // Starts as a non-null text, so finding null afterwards proves that the new thread asked and had
  // no error of its own, although this thread has one.
  const char* other_thread = "unset";
  std::thread([&] { other_thread = vod_proxy_get_last_error(); }).join();
  EXPECT_EQ(other_thread, nullptr);

  ScopedTempDir dir("proxy-create");
  EXPECT_EQ(vod_proxy_create(dir.file("c").c_str(), "{not json"), nullptr);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix check. The parser's own wording after the prefix is left open.
  EXPECT_EQ(std::string(vod_proxy_get_last_error()).rfind("Exception: ", 0), 0u);

  // Null handles give the empty results.
  EXPECT_EQ(vod_proxy_get_url(nullptr), nullptr);
  EXPECT_EQ(vod_proxy_get_port(nullptr), 0);
  EXPECT_EQ(vod_proxy_prepare_media(nullptr, "m", "http://x/", nullptr, 0), nullptr);
  // The null handle calls for the URL and port leave the text alone; it is the preparation that
  // replaces the parse error with this one.
  EXPECT_STREQ(vod_proxy_get_last_error(), "Invalid arguments");
  vod_proxy_destroy(nullptr);
  zenthra_free_string(nullptr);
}

TEST(ProxySlotsTest, PreparationChecksIdsAndSchemes) {
  ScopedTempDir dir("proxy-prepare");
  TableProxy proxy(dir.file("cache"));
  ASSERT_TRUE(proxy.handle());
  const char* first = vod_proxy_get_url(proxy.handle());
  EXPECT_EQ(std::string(first), proxy.url(""));
  // Compares addresses, not texts: the second call has to write into the same storage, so a
  // pointer obtained earlier still reads correctly.
  EXPECT_EQ(vod_proxy_get_url(proxy.handle()), first);  // the thread's one buffer

  // Nothing is expected to listen on port 9, so preparing must succeed without reaching the
  // upstream. The quotes in the URL check that the answer is escaped as JSON.
  EXPECT_EQ(proxy.prepare("m1", "http://127.0.0.1:9/a?x=\"1\""),
            R"({"media_id":"m1","local_url":")" + proxy.url("/mp4/m1/video.mp4") +
                R"(","original_url":"http://127.0.0.1:9/a?x=\"1\""})");
  // A rejected id throws inside the core; guarded turns that into null plus the prefixed text
  // checked next.
  EXPECT_EQ(proxy.prepare("../etc", "http://127.0.0.1:9/"), "<null>");
  EXPECT_STREQ(vod_proxy_get_last_error(), "Exception: Invalid media id");
  EXPECT_EQ(proxy.prepare("m2", "file:///etc/passwd"), "<null>");
  EXPECT_EQ(std::string(vod_proxy_get_last_error()).rfind("Exception: Only http and https", 0), 0u);
  // "[1]" is valid JSON but not an object of headers. The media is still prepared, and only a log
  // line tells of it. Twelve characters are exactly the length of the expected opening.
  EXPECT_EQ(take_text(vod_proxy_prepare_media(proxy.handle(), "m3", "http://127.0.0.1:9/", "[1]", 0)).substr(0, 12),
            R"({"media_id":)");
  EXPECT_TRUE(proxy.logged("[Core] Warning: Failed to parse headers JSON"));

  // Unknown media: -1 without touching the error text; unreachable upstream: -2.
  EXPECT_EQ(vod_proxy_prime_for_resume(proxy.handle(), "never", 60000, 1000), -1);
  EXPECT_EQ(std::string(vod_proxy_get_last_error()).rfind("Exception: Only http and https", 0), 0u);
  // The media is known, so priming gets as far as its head fetch and fails there with -2.
  EXPECT_EQ(vod_proxy_prime_for_resume(proxy.handle(), "m1", 60000, 1000), -2);
  EXPECT_EQ(vod_proxy_get_static_files_root(proxy.handle()), nullptr);
}

TEST(ProxySlotsTest, FallsBackToAFreePortWhenPreferredOnesAreHeld) {
  // Other tests' programs may hold a preferred port for a while; wait until
  // this test holds it itself, so it cannot come free mid-test. A port that
  // stays taken is someone else's: it may come free again at any moment, so
  // only the ports this test holds are sure to be passed over. One deadline
  // covers all the ports, and once one is held the others get a short grace:
  // a port held by a long-running program beside us costs seconds, not 30 s.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // Stays unset until a first port is held, so the short grace cannot run out while the test has
  // nothing to check.
  std::optional<Clock::time_point> graceEnd;
  std::vector<int> held;
  std::vector<uint16_t> heldPorts;
  std::vector<uint16_t> waiting(std::begin(ProxyCore::kPreferredPorts), std::end(ProxyCore::kPreferredPorts));
  while (!waiting.empty()) {
    // The iterator moves on by hand: erase returns the next port after a success, and a failed
    // attempt steps over the port so that it is tried again in the next round.
    for (auto it = waiting.begin(); it != waiting.end();) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // earlier tests' connections may linger
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(*it);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Listening as well as binding keeps the port firmly taken, so the proxy's own attempt at it
      // has to fail.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0) {
        held.push_back(fd);
        heldPorts.push_back(*it);
        it = waiting.erase(it);
      } else {
        ::close(fd);
        ++it;
      }
    }
    const auto now = Clock::now();
    // Counted from the first round that held something. With one port held at second 5, the loop
    // gives up on the others at about second 8 and not at second 30.
    if (!heldPorts.empty() && !graceEnd) graceEnd = now + std::chrono::seconds(3);
    if (now >= deadline || (graceEnd && now >= *graceEnd)) break;
    // The pause is skipped once no port is left to wait for.
    if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ScopedTempDir dir("proxy-ports");
  {
    TableProxy proxy(dir.file("cache"));
    ASSERT_TRUE(proxy.handle());
    uint16_t port = vod_proxy_get_port(proxy.handle());
    ASSERT_FALSE(heldPorts.empty()) << "no preferred port came free within 30 s";
    // Only the held ports are compared. One that stayed with another program may have come free
    // since, and the proxy may rightly have taken it.
    for (uint16_t preferred : heldPorts) EXPECT_NE(port, preferred);
    EXPECT_EQ(std::string(vod_proxy_get_url(proxy.handle())), "http://127.0.0.1:" + std::to_string(port));
    // A 404 for an unknown media shows that the proxy's router really answers on the fallback
    // port.
    EXPECT_EQ(curl_request(proxy.url("/mp4/none/video.mp4")).status, 404);
  }
  // Closed after the inner block, so the ports stay taken for the proxy's whole life.
  for (int fd : held) ::close(fd);
}

// The web console's port the user chose comes first; a chosen port that is
// taken falls back to the usual order.
TEST(ProxySlotsTest, TriesTheChosenPortFirst) {
  // A free port: bind to any, note it, let it go.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, which lets the system pick a free one; getsockname then tells which
  // it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const uint16_t chosen = ntohs(address.sin_port);
  ::close(fd);
  ScopedTempDir dir("proxy-chosen-port");
  {
    TableProxy proxy(dir.file("cache"), "{\"preferred_port\": " + std::to_string(chosen) + "}");
    ASSERT_TRUE(proxy.handle());
    EXPECT_EQ(vod_proxy_get_port(proxy.handle()), chosen);
    // Held now: a second proxy with the same choice takes another port.
    TableProxy second(dir.file("cache2"), "{\"preferred_port\": " + std::to_string(chosen) + "}");
    ASSERT_TRUE(second.handle());
    EXPECT_NE(vod_proxy_get_port(second.handle()), chosen);
    // Port 0 is the answer for having no proxy, so the fallback must be a real port as well as a
    // different one.
    EXPECT_NE(vod_proxy_get_port(second.handle()), 0);
  }
}

// Checks that a catch-all route at "/" does not swallow the media paths, and which status and text
// each malformed or unknown path gives.
TEST(ProxySlotsTest, RouterAnswersMediaPathsEvenBesideARootRoute) {
  LoopbackHttpServer upstream(serve_body);
  ScopedTempDir dir("proxy-router");
  TableProxy proxy(dir.file("cache"), R"({"enable_first_request_prefetch":false,"min_buffer_for_playback_ms":0})");
  ASSERT_TRUE(proxy.handle());
  // The web console claims "/" once the management API is attached.
  proxy.core().server().add_route("/", [](const HttpRequest&) { return HttpResponse::ok({'c'}, "text/html"); });
  proxy.prepare("m1", upstream.url("/file.mp4"));
  struct Case {
    std::string path;
    long status;
    std::string body_start;
  };
  // The name after the media id is free, so "anything" plays like "video.mp4", but leaving it out
  // gives 404. An unreadable id or a missing parameter gives 500 with a text. "/index.html"
  // matches no media path and falls to the root route, which answers 200 although a range was
  // asked for.
  for (const Case& c : std::vector<Case>{{"/mp4/m1/video.mp4", 206, "abcdefghij"},
                                         {"/mp4/m1/anything", 206, "abcdefghij"},
                                         {"/mp4/m1", 404, ""},
                                         {"/mp4/unknown/video.mp4", 404, ""},
                                         {"/movie/abc/12", 500, "Invalid ID format"},
                                         {"/hls/m7/variant.m3u8", 500, "Missing variant URL parameter"},
                                         {"/hls/m7/other.ts", 404, ""},
                                         {"/key/m7", 500, "Missing key URL parameter"},
                                         {"/live/3/5", 404, ""},
                                         {"/index.html", 200, "c"}}) {
    auto result = curl_request(proxy.url(c.path), "GET", std::nullopt, {"Range: bytes=0-9"});
    EXPECT_EQ(result.status, c.status) << c.path;
    // An empty expected start compares equal to whatever came, so for the 404 rows only the status
    // is checked.
    EXPECT_EQ(result.body.substr(0, c.body_start.size()), c.body_start) << c.path;
  }
}

TEST(ProxySlotsTest, MoviesResolveFromTheCatalogueForM3uAndXtream) {
  LoopbackHttpServer upstream(serve_body);
  ScopedTempDir dir("proxy-catalogue");
  std::string db_path = dir.file("content.db");
  {
    catalog::content::ContentStore store(db_path);
    ASSERT_TRUE(store.is_open());
    int64_t m3u = store.create_or_get_provider("list", "m3u", upstream.url("/list.m3u"), "", "");
    int64_t xtream = store.create_or_get_provider("panel", "xtream", upstream.url("/"), "user", "pw");
    // The two kinds of provider keep their movies differently: the M3U entry is a channel row with
    // a full stream URL, while the Xtream entry is a vod row with only an id and a file extension.
    std::string sql = "INSERT INTO channels(provider_id, stream_id, name, stream_url) VALUES(" + std::to_string(m3u) +
                      ", 12, 'film', '" + upstream.url("/m3u/film.mp4") + "');" +
                      "INSERT INTO vod(provider_id, stream_id, name, container_extension) VALUES(" +
                      std::to_string(xtream) + ", 7, 'movie', 'mkv');";
    ASSERT_EQ(sqlite3_exec(store.db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The paths requested below spell out providers 1 and 2, so the test stops here if the
    // database numbered them otherwise.
    ASSERT_EQ(m3u, 1);
    ASSERT_EQ(xtream, 2);
  }
  TableProxy proxy(dir.file("cache"), R"({"db_path":")" + db_path +
                                          R"(","enable_first_request_prefetch":false,"min_buffer_for_playback_ms":0})");
  ASSERT_TRUE(proxy.handle());
  EXPECT_EQ(curl_request(proxy.url("/movie/1/12"), "GET", std::nullopt, {"Range: bytes=0-2"}).body, "abc");
  // "2x" is read as provider 2: digits at the front are enough, whereas an id without leading
  // digits is refused in the router test.
  EXPECT_EQ(curl_request(proxy.url("/movie/2x/7"), "GET", std::nullopt, {"Range: bytes=3-5"}).body, "def");
  // No provider 9 exists, so the lookup ends in 404.
  EXPECT_EQ(curl_request(proxy.url("/movie/9/7"), "GET", std::nullopt, {"Range: bytes=0-2"}).status, 404);
  std::vector<std::string> targets;
  for (const auto& request : upstream.requests()) targets.push_back(request.target);
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/m3u/film.mp4"), targets.end());
  // The Xtream address is put together from the server URL, the user, the password, the stream id
  // and the extension in the vod row.
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/movie/user/pw/7.mkv"), targets.end());
  // The movie is registered under an id made from the parsed numbers, so the stray "x" of the
  // request is gone.
  EXPECT_NE(proxy.core().find_media("movie_2_7"), nullptr);
}

// The upstream refuses the old token with 403. A 206 for the same media id therefore proves that
// the second preparation replaced the URL instead of keeping the first.
TEST(ProxySlotsTest, PreparingAgainTakesTheFreshUrl) {
  LoopbackHttpServer upstream([](const RecordedRequest& request) {
    if (request.target.find("token=old") != std::string::npos) return testing_support::reply(403, "expired");
    return serve_body(request);
  });
  ScopedTempDir dir("proxy-fresh-url");
  TableProxy proxy(dir.file("cache"), R"({"enable_first_request_prefetch":false,"min_buffer_for_playback_ms":0})");
  ASSERT_TRUE(proxy.handle());
  proxy.prepare("m", upstream.url("/f?token=old"));
  EXPECT_NE(proxy.prepare("m", upstream.url("/f?token=new")).find("token=new"), std::string::npos);
  auto result = curl_request(proxy.url("/mp4/m/video.mp4"), "GET", std::nullopt, {"Range: bytes=0-3"});
  EXPECT_EQ(result.status, 206);
  EXPECT_EQ(result.body, "abcd");
}

TEST(ProxySlotsTest, CacheFunctionsReportAndClear) {
  LoopbackHttpServer upstream(serve_body);
  ScopedTempDir dir("proxy-cache-slots");
  // Chunks of 4096 bytes split the 10000-byte body into three: 0-4096, 4096-8192 and a last one of
  // 1808 bytes.
  TableProxy proxy(dir.file("cache"), R"({"chunk_size":4096,"enable_first_request_prefetch":false,)"
                                      R"("min_buffer_for_playback_ms":0})");
  ASSERT_TRUE(proxy.handle());
  proxy.prepare("m", upstream.url("/f"));
  // Only whole chunks are kept: the length probe stores nothing.
  EXPECT_EQ(curl_request(proxy.url("/mp4/m/video.mp4"), "GET", std::nullopt, {"Range: bytes=0-99"}).status, 206);
  // The answer's bytes may leave before their chunk is whole and stored.
  EXPECT_TRUE(vp::test::eventually([&] {
    // Asking for 100 bytes leaves the whole first chunk in the cache. Here total_bytes is the
    // length of the media.
    return take_text(vod_proxy_cache_report(proxy.handle(), "m")) ==
           R"({"media_id":"m","total_bytes":10000,"cached_bytes":4096,"contiguous_bytes":4096,)"
           R"("spans":[{"start":0,"end":4096}]})";
  }));
  // Byte 5000 lies inside the second chunk, which starts at 4096. The 904 bytes before it must be
  // fetched too before that chunk is whole, which brings the cache to all 10000 bytes.
  EXPECT_EQ(curl_request(proxy.url("/mp4/m/video.mp4"), "GET", std::nullopt, {"Range: bytes=5000-"}).status, 206);
  // The bytes before the seeked one follow the answer.
  EXPECT_TRUE(vp::test::eventually([&] {
    // In these figures total_bytes is not a media length but 512 MiB, and it stays the same after
    // clearing.
    return take_text(vod_proxy_cache_stats(proxy.handle())) ==
           R"({"total_bytes":536870912,"used_bytes":10000,"media_count":1,"chunk_count":3})";
  }));
  // Clearing drops the chunks but keeps the media's entry, so media_count stays 1. Releasing below
  // is what makes the path answer 404.
  vod_proxy_clear_cache(proxy.handle(), "m");
  EXPECT_EQ(take_text(vod_proxy_cache_stats(proxy.handle())),
            R"({"total_bytes":536870912,"used_bytes":0,"media_count":1,"chunk_count":0})");
  vod_proxy_release_media(proxy.handle(), "m");
  EXPECT_EQ(curl_request(proxy.url("/mp4/m/video.mp4")).status, 404);
  EXPECT_TRUE(proxy.logged("[Core] Releasing media: m"));
}

struct StatusProbe {
  static bool status(void*, vod_proxy_playback_status* out) {
    out->is_playing = 1;
    out->position = 12;
    out->duration = 100;
    // Heap text, as the probe keeps no pointer to it and leaves freeing it to the receiving side.
    out->item_name = strdup("Film");
    // Null on purpose: the wrapped status must turn it into an empty string.
    out->item_type = nullptr;
    return true;
  }
  static bool refuse(void*, vod_proxy_playback_status*) { return false; }
  // A null token must likewise arrive as an empty string, not as a string built from null.
  static char* no_token(void*) { return nullptr; }
};

TEST(ProxySlotsTest, PlatformCallbacksAreWrappedAndReplacedWhole) {
  ScopedTempDir dir("proxy-callbacks");
  TableProxy proxy(dir.file("cache"));
  ASSERT_TRUE(proxy.handle());
  // The braces set every entry to null, so the wrapped set has status and nothing else, as the
  // check on play confirms.
  vod_proxy_platform_callback_table first{};
  first.status = &StatusProbe::status;
  vod_proxy_set_platform_callbacks(proxy.handle(), &first, nullptr);
  auto callbacks = proxy.core().platform_callbacks();
  ASSERT_TRUE(callbacks && callbacks->status);
  EXPECT_FALSE(callbacks->play);
  auto status = callbacks->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->item_name, "Film");
  EXPECT_EQ(status->item_type, "");
  EXPECT_EQ(status->position, 12);

  vod_proxy_platform_callback_table second{};
  second.auth_token = &StatusProbe::no_token;
  vod_proxy_set_platform_callbacks(proxy.handle(), &second, nullptr);
  // Asked for again after the replacement. Status came from the first table only, so its absence
  // shows that the tables are not merged.
  callbacks = proxy.core().platform_callbacks();
  EXPECT_FALSE(callbacks->status);
  EXPECT_EQ(callbacks->auth_token(), "");
  vod_proxy_set_platform_callbacks(proxy.handle(), nullptr, nullptr);
  EXPECT_EQ(proxy.core().platform_callbacks(), nullptr);
}

}  // namespace
}  // namespace vp
