// The HLS media context against a scripted upstream on loopback: playlist
// rewriting, issued-address checks, the segment cache and the prefetch.
#include "proxy/hls/hls_media_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <mutex>
#include <set>

#include "frame/text_util.h"
#include "support/loopback_http_server.h"
#include "proxy/http_fetcher.h"
#include "support/test_files.h"
#include "proxy/proxy_test_support.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;

std::string body_text(const HttpResponse& response) { return std::string(response.body.begin(), response.body.end()); }

// The "u" value of a rewritten address, decoded.
std::string upstream_of(const std::string& address) {
  // Takes the rest of the string after the three characters of "?u=", so a closing quote and later
  // attributes come along when a whole tag line is passed. Callers cut them off first or compare
  // only a prefix. An address without "?u=" gives an empty string.
  size_t u = address.find("?u=");
  return u == std::string::npos ? "" : catalog::util::url_decode(address.substr(u + 3));
}

// Splits on "\n" alone, so a CR stays at the end of its line and can be checked, and line i of an
// answer lines up with line i of the upstream playlist. Each piece is copied into its own string
// because callers pass a temporary that is gone after the call.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : catalog::util::split(text, '\n')) lines.emplace_back(line);
  return lines;
}

// Fixture with an upstream whose answers come from tables the tests fill in. Tests call the
// context's handlers directly instead of going through the proxy's port, and judge them by the
// answer, the cache files and the requests that reached upstream. The tables are read without a
// lock while a request is answered, so change them only when no request, prefetch included, can be
// in flight.
class HlsContextTest : public ::testing::Test {
 protected:
  HlsContextTest()
      : dir_("hls-context"),
        upstream_([this](const RecordedRequest& request) { return answer(request); }) {}

  // Runs on the upstream server's side for each request. The checks go in a fixed order: record,
  // delay, redirect, missing file, then the file itself. A path present in both redirects_ and
  // files_ therefore answers the redirect.
  CannedResponse answer(const RecordedRequest& request) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is decided, so requests that end in a redirect or a 404 are
      // counted as well.
      targets_.push_back(request.target);
    }
    std::string path = request.target.substr(0, request.target.find('?'));
    if (!slow_prefix_.empty() && path.rfind(slow_prefix_, 0) == 0) {
      {
        // The count is raised and announced before the sleep, so a waiting test wakes while the
        // answer is still held back. The lock is released first; otherwise requests_for and other
        // requests would stall for the half second.
        std::lock_guard lock(mutex_);
        ++slow_started_;
      }
      arrived_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // an upstream that is slow to answer
    }
    if (auto moved = redirects_.find(path); moved != redirects_.end()) {
      return testing_support::redirect_to(302, upstream_.url(moved->second));
    }
    auto it = files_.find(path);
    if (it == files_.end()) return testing_support::reply(404, "missing");
    auto type = types_.find(path);
    CannedResponse response =
        testing_support::reply(200, it->second, type == types_.end() ? "application/octet-stream" : type->second);
    // Half of the body, for example 2000 of the 4000 bytes of broken.ts, so the transfer ends
    // short of its full size.
    if (path == cut_path_) response.cut_after = it->second.size() / 2;
    return response;
  }

  size_t requests_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // The comparison binds tighter than +=, so each match adds one. The query is dropped on this
    // side, so a segment with a long token is found by its bare path.
    for (const auto& target : targets_) n += target.substr(0, target.find('?')) == path;
    return n;
  }

  // Prepares through the C interface and then takes the context from the registry. The id is
  // "item" in every call, which is why the expected addresses contain "/item", and a second call
  // on one proxy prepares the same media again. The default mode 2 picks the highest bandwidth.
  std::shared_ptr<HlsMediaContext> prepare(test::TableProxy& proxy, const std::string& master_path, int mode = 2) {
    test::take_text(vod_proxy_prepare_hls_media(proxy.handle(), "item", upstream_.url(master_path).c_str(),
                                                R"({"X-Token":"t1"})", mode));
    return proxy.core().find_hls_media("item");
  }

  std::string base(test::TableProxy& proxy) { return "http://127.0.0.1:" + std::to_string(proxy.core().port()); }

  ScopedTempDir dir_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;  // path -> the path it answers 302 to
  std::map<std::string, std::string> types_;      // path -> its Content-Type, when not octet-stream
  std::string cut_path_;
  std::string slow_prefix_;
  int slow_started_ = 0;
  std::condition_variable arrived_;
  // Guards targets_ and slow_started_, which the upstream writes while the test thread reads them.
  std::mutex mutex_;
  std::vector<std::string> targets_;
  // Declared last on purpose: its handler uses the members above, so they must be constructed
  // before it and destroyed after it.
  LoopbackHttpServer upstream_;
};

TEST_F(HlsContextTest, MasterRewriteSendsEveryUriBackToTheProxy) {
  files_["/v/master.m3u8"] =
      "#EXTM3U\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"en\",URI=\"subs/en.m3u8?t=1\"\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"/keys/k1\"\n"
      "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=700000,BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1,mp4a\"\r\n"
      "hi/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000\n"
      "low/playlist?format=hls\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"//cdn.example/iframes.m3u8\"\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",URI=\"../data/title.json\"\n"
      "#EXT-X-CONTENT-STEERING:SERVER-URI=\"steer/manifest.json\",PATHWAY-ID=\"A\"\n";
  test::TableProxy proxy(dir_.file("cache"));
  // Mode 0 asks for the lowest bandwidth, so of 2000000 and 800000 the log must name 800000,
  // although that variant is listed second.
  auto context = prepare(proxy, "/v/master.m3u8", 0);
  ASSERT_TRUE(context);
  HttpResponse response = context->handle_master(base(proxy));
  ASSERT_EQ(response.status, 200) << body_text(response);
  EXPECT_EQ(response.headers["Content-Type"], "application/vnd.apple.mpegurl");
  std::vector<std::string> lines = lines_of(body_text(response));
  const std::string origin = upstream_.url("");
  const std::string hls = base(proxy) + "/hls/item/variant.m3u8?u=";
  EXPECT_EQ(lines[0], "#EXTM3U\r");
  EXPECT_NE(lines[1].find("URI=\"" + hls), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("URI=\"" + base(proxy) + "/sub/item?u="), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("URI=\"" + base(proxy) + "/key/item?u="), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].back(), '\r');  // copied tag lines keep their CR
  // Compared as a whole line: upstream wrote a CR after this URI, and equality demands that it is
  // neither kept nor encoded into the address.
  EXPECT_EQ(lines[5], hls + url_encode(upstream_.url("/v/hi/index.m3u8")));
  EXPECT_EQ(upstream_of(lines[7]), upstream_.url("/v/low/playlist?format=hls"));
  // A URI starting with "//" takes only the scheme from the master's address and keeps its own
  // host.
  EXPECT_NE(lines[8].find("URI=\"" + hls + url_encode("http://cdn.example/iframes.m3u8") + "\""), std::string::npos)
      << lines[8];
  // The "../" is resolved from "/v/", giving "/data/title.json". The address is written out
  // directly, without a proxy route around it.
  EXPECT_EQ(lines[9], "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.title\",URI=\"" + upstream_.url("/data/title.json") + "\"");
  // The steering manifest is not the proxy's to serve: made absolute, never
  // left to resolve against the loopback address.
  EXPECT_EQ(lines[10],
            "#EXT-X-CONTENT-STEERING:SERVER-URI=\"" + upstream_.url("/v/steer/manifest.json") + "\",PATHWAY-ID=\"A\"");

  // Filled while handle_master parsed the answer. The I-frame entry is rewritten like a playlist
  // but is not counted as a variant, hence two and not three.
  std::vector<HlsVariant> variants = context->variants();
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].bandwidth, 2000000);  // not AVERAGE-BANDWIDTH
  EXPECT_EQ(variants[0].resolution, "1280x720");
  EXPECT_EQ(variants[0].codecs, "avc1,mp4a");
  EXPECT_TRUE(proxy.logged("[item] [HLS] Selected variant: 800000 bps"));

  // Only addresses the proxy issued are fetched.
  EXPECT_EQ(context->handle_variant(upstream_.url("/v/other.m3u8"), base(proxy)).status, 404);
  EXPECT_EQ(context->handle_key("http://127.0.0.1:1/secret").status, 404);
  // Added only now, after the master was served. A key fetched during the rewrite would have met a
  // 404, and that refusal would be remembered for this playback, so the 200 below also shows that
  // keys are fetched only on request.
  files_["/keys/k1"] = "0123456789abcdef";
  // The tag line ends in the closing quote of the URI. It must go, since the decoded address has
  // to equal the issued one exactly.
  HttpResponse key = context->handle_key(upstream_of(lines[3].substr(0, lines[3].size() - 1)));
  EXPECT_EQ(key.status, 200);
  EXPECT_EQ(body_text(key), "0123456789abcdef");
}

TEST_F(HlsContextTest, MediaPlaylistSegmentsAreCachedUnderOpaqueNames) {
  // Long tokenised segment URLs: over NAME_MAX once encoded in a file name.
  const std::string token = "?token=" + std::string(300, 'x');
  files_["/v/media.m3u8"] = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MAP:URI=\"init.mp4\"\n"
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"../k\",IV=0x01\n"
                            "#EXTINF:4.0,\nseg0.m4s" + token + "\n#EXTINF:4.0,\nseg1.m4s\n#EXTINF:4.0,\nbroken.ts\n"
                            "#EXT-X-DATERANGE:ID=\"ad1\",CLASS=\"com.apple.hls.interstitial\",START-DATE=\"2026-01-01T00:00:00Z\","
                            "X-ASSET-URI=\"ads/ad1.m3u8\",X-ASSET-LIST=\"/lists/ad1.json\"\n"
                            "#EXT-X-ENDLIST\n";
  files_["/v/init.mp4"] = "INIT";
  files_["/v/seg0.m4s"] = std::string(5000, 'a');
  files_["/v/seg1.m4s"] = std::string(6000, 'b');
  files_["/v/broken.ts"] = std::string(4000, 'c');
  cut_path_ = "/v/broken.ts";
  // With 0 bytes of read-ahead the depth falls to its minimum of 4, which just covers the four
  // entries: the init section, seg0, seg1 and broken.ts.
  test::TableProxy proxy(dir_.file("cache"), R"({"read_ahead_bytes":0})");
  auto context = prepare(proxy, "/v/media.m3u8");
  // A media playlist given as the master is served as one.
  HttpResponse response = context->handle_master(base(proxy));
  ASSERT_EQ(response.status, 200) << body_text(response);
  // The file checks and request counts below need a finished pass; a running one could still add
  // files or requests.
  context->wait_for_prefetch();
  std::vector<std::string> lines = lines_of(body_text(response));
  const std::string seg = base(proxy) + "/seg/item/";
  EXPECT_NE(lines[2].find("URI=\"" + seg), std::string::npos) << lines[2];
  // Only a prefix is compared because the decoded text still carries the closing quote and the IV
  // attribute. "../k" from "/v/" is "/k".
  EXPECT_EQ(upstream_of(lines[3].substr(lines[3].find("URI=\"") + 5)).substr(0, upstream_.url("/k").size()),
            upstream_.url("/k"));
  EXPECT_EQ(lines[5].rfind(seg, 0), 0u) << lines[5];
  // Interstitial assets and their lists resolve upstream.
  EXPECT_EQ(lines[10], "#EXT-X-DATERANGE:ID=\"ad1\",CLASS=\"com.apple.hls.interstitial\",START-DATE=\"2026-01-01T00:00:00Z\","
                       "X-ASSET-URI=\"" + upstream_.url("/v/ads/ad1.m3u8") + "\",X-ASSET-LIST=\"" +
                       upstream_.url("/lists/ad1.json") + "\"");
  EXPECT_EQ(response.headers.count("Content-Type"), 1u);

  std::vector<std::string> ids = context->segment_ids();
  ASSERT_EQ(ids.size(), 4u);
  // The init section comes first in the list, so seg0 is ids[1]. Its extension is taken from the
  // path: the 300-character token after the "?" does not end up in the address.
  EXPECT_EQ(lines[5], seg + ids[1] + ".m4s");
  EXPECT_FALSE(context->is_live());
  for (const auto& id : ids) EXPECT_EQ(id.size(), 64u);

  // The prefetch stored the complete segments and not the cut one.
  EXPECT_TRUE(fs::exists(context->segment_cache_path(ids[1])));
  EXPECT_FALSE(fs::exists(context->segment_cache_path(ids[3])));
  // Asked for by the bare id, so the content type below cannot come from an extension in the
  // requested name.
  HttpResponse first = context->handle_segment(ids[1]);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.headers["Content-Type"], "video/mp4");
  EXPECT_EQ(body_text(first), files_["/v/seg0.m4s"]);
  // A snapshot instead of a fixed number: what matters is that the next request adds nothing to
  // it.
  size_t fetched = requests_for("/v/seg0.m4s");
  EXPECT_EQ(body_text(context->handle_segment(ids[1])), files_["/v/seg0.m4s"]);
  EXPECT_EQ(requests_for("/v/seg0.m4s"), fetched) << "second request not served from the cache";
  // The transfer breaks off again on this request. The player must get an error, not a 200 with
  // half a segment.
  EXPECT_EQ(context->handle_segment(ids[3]).status, 502);

  for (const auto& entry : fs::recursive_directory_iterator(dir_.file("cache"))) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("token"), std::string::npos);
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "temporary file left behind: " << name;
  }
  // Ids the proxy never issued are refused without touching the disk.
  for (const std::string& bad : std::vector<std::string>{"", "..", std::string(64, 'f'), "a\\b", ids[1] + "0"}) {
    EXPECT_EQ(context->handle_segment(bad).status, 404) << bad;
  }
}

// A panel's movie address commonly answers 302 to a server of its own;
// relative URIs belong to the playlist where it was found, not to the
// address that led there.
TEST_F(HlsContextTest, RedirectedPlaylistsResolveAgainstWhereTheyCameFrom) {
  redirects_["/movie/u/p/7.m3u8"] = "/edge/hls/7/master.m3u8";
  redirects_["/movie/u/p/8.m3u8"] = "/cdn/a/index.m3u8";
  files_["/edge/hls/7/master.m3u8"] = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nv0/index.m3u8\n";
  redirects_["/edge/hls/7/v0/index.m3u8"] = "/cdn/a/index.m3u8";
  files_["/cdn/a/index.m3u8"] =
      "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg0.ts\n#EXTINF:2.0,\nseg1.ts\n#EXT-X-ENDLIST\n";
  files_["/cdn/a/seg0.ts"] = std::string(3000, 'x');
  files_["/cdn/a/seg1.ts"] = std::string(3000, 'y');
  test::TableProxy proxy(dir_.file("cache"), R"({"read_ahead_bytes":0})");
  auto context = prepare(proxy, "/movie/u/p/7.m3u8");
  ASSERT_TRUE(context);
  HttpResponse master = context->handle_master(base(proxy));
  ASSERT_EQ(master.status, 200) << body_text(master);
  const std::string variant = upstream_of(lines_of(body_text(master))[2]);
  // The variant is resolved against the address the master was redirected to. Its own redirect to
  // "/cdn/a/" has not been followed yet, so the player sees the "/edge/" address.
  EXPECT_EQ(variant, upstream_.url("/edge/hls/7/v0/index.m3u8"));

  HttpResponse media = context->handle_variant(variant, base(proxy));
  ASSERT_EQ(media.status, 200) << body_text(media);
  context->wait_for_prefetch();
  std::vector<std::string> ids = context->segment_ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(body_text(context->handle_segment(ids[0])), files_["/cdn/a/seg0.ts"]);
  EXPECT_EQ(body_text(context->handle_segment(ids[1])), files_["/cdn/a/seg1.ts"]);
  // This is where seg0.ts would be looked for if segments were resolved against the requested
  // variant address instead of the redirected one.
  EXPECT_EQ(requests_for("/edge/hls/7/v0/seg0.ts"), 0u);

  // A media playlist reached by a redirect from the master address itself.
  test::take_text(vod_proxy_prepare_hls_media(proxy.handle(), "direct", upstream_.url("/movie/u/p/8.m3u8").c_str(),
                                              nullptr, 2));
  auto direct = proxy.core().find_hls_media("direct");
  ASSERT_TRUE(direct);
  ASSERT_EQ(direct->handle_master(base(proxy)).status, 200);
  direct->wait_for_prefetch();
  ASSERT_EQ(direct->segment_ids().size(), 2u);
  EXPECT_EQ(body_text(direct->handle_segment(direct->segment_ids()[1])), files_["/cdn/a/seg1.ts"]);
}

TEST_F(HlsContextTest, PrefetchFillsTheDepthAndRespectsTheCacheLimit) {
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  for (int i = 0; i < 30; ++i) {
    playlist += "#EXTINF:2,\ns" + std::to_string(i) + ".ts\n";
    files_["/s" + std::to_string(i) + ".ts"] = std::string(10000, char('a' + i % 26));
  }
  files_["/media.m3u8"] = playlist + "#EXT-X-ENDLIST\n";
  files_["/master.m3u8"] = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmedia.m3u8\n";
  test::TableProxy proxy(dir_.file("cache"));
  auto context = prepare(proxy, "/master.m3u8");
  std::string variant = upstream_of(lines_of(body_text(context->handle_master(base(proxy))))[2]);
  ASSERT_EQ(context->handle_variant(variant, base(proxy)).status, 200);
  context->wait_for_prefetch();
  std::vector<std::string> ids = context->segment_ids();
  ASSERT_EQ(ids.size(), 30u);
  // The default read-ahead of 33554432 bytes makes 64 steps of 512 KiB, which the upper bound cuts
  // to 20, so s0 to s19 are stored and s20 to s29 are not.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(fs::exists(context->segment_cache_path(ids[i])), i < 20) << i;

  // After the player asked for segment 25 the next pass starts behind it.
  ASSERT_EQ(context->handle_segment(ids[24]).status, 200);
  ASSERT_EQ(context->handle_variant(variant, base(proxy)).status, 200);
  context->wait_for_prefetch();
  // Segment 24 was stored by the player's own request, and the pass from 25 finds only five
  // entries left, 25 to 29. Segments 20 to 23 were skipped by both passes and stay absent.
  for (int i = 20; i < 30; ++i) EXPECT_EQ(fs::exists(context->segment_cache_path(ids[i])), i >= 24) << i;
  EXPECT_EQ(requests_for("/s25.ts"), 1u);

  // The folders count against the cache's global limit.
  fs::path folder = fs::path(context->segment_cache_path(ids[0])).parent_path();
  // By now 26 segments of 10000 bytes are stored, 260000 in all, so at most five can remain. The
  // folder is added up separately below instead of relying on the returned figure.
  EXPECT_LE(SegmentCache::enforce_limit(dir_.file("cache"), 50000), 50000);
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(folder)) left += entry.file_size();
  EXPECT_LE(left, 50000u);
  EXPECT_TRUE(fs::exists(context->segment_cache_path(ids[29]))) << "the newest segments stay";
}

TEST_F(HlsContextTest, ReleaseStopsThePrefetchAndKeepsNothingMore) {
  std::string playlist = "#EXTM3U\n";
  for (int i = 0; i < 8; ++i) {
    playlist += "#EXTINF:2,\nslow" + std::to_string(i) + ".ts\n";
    files_["/slow" + std::to_string(i) + ".ts"] = "data";
  }
  files_["/media.m3u8"] = playlist + "#EXT-X-ENDLIST\n";
  slow_prefix_ = "/slow";
  test::TableProxy proxy(dir_.file("cache"));
  auto context = prepare(proxy, "/media.m3u8");
  ASSERT_EQ(context->handle_master(base(proxy)).status, 200);
  {
    std::unique_lock lock(mutex_);
    // The predicate reads the counter, so a notification sent before the wait began is not lost.
    // The 30 seconds only bound a failing run.
    ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return slow_started_ > 0; }));
  }
  // Released while the first prefetch download is in flight.
  vod_proxy_release_media(proxy.handle(), "item");
  // No waiting is needed: releasing stops the context, which joins the prefetch thread. The test's
  // own shared pointer keeps the context usable after the registry has dropped it.
  EXPECT_FALSE(context->prefetch_running());
  EXPECT_FALSE(proxy.core().find_hls_media("item"));
  // slow1.ts is the second entry, so a request for it would mean the pass moved on after the
  // download that was in flight.
  EXPECT_EQ(requests_for("/slow1.ts"), 0u) << "the pass went on after the release";
  EXPECT_FALSE(fs::exists(context->segment_cache_path(context->segment_ids()[0])));
  // A stopped context still answers, but keeps nothing.
  EXPECT_EQ(context->handle_segment(context->segment_ids()[0]).status, 500);
}

TEST_F(HlsContextTest, MalformedNumbersFailTheRequest) {
  // Each playlist is paired with the name its error text must contain. The first fails in the
  // master's parsing; the other two have no STREAM-INF and are parsed as media playlists.
  const std::pair<const char*, const char*> cases[] = {
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=fast\nv.m3u8\n", "BANDWIDTH"},
      {"#EXTM3U\n#EXTINF:abc,\na.ts\n", "EXTINF"},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:x\n#EXTINF:2,\na.ts\n", "TARGETDURATION"},
  };
  test::TableProxy proxy(dir_.file("cache"));
  auto context = prepare(proxy, "/bad.m3u8");
  for (const auto& [playlist, name] : cases) {
    // The same address gets new text in each round. That works because upstream answers 200 every
    // time: only 404, 403 and 410 are remembered, and a parse failure is not.
    files_["/bad.m3u8"] = playlist;
    HttpResponse response = context->handle_master(base(proxy));
    EXPECT_EQ(response.status, 500) << name;
    EXPECT_NE(body_text(response).find(name), std::string::npos) << body_text(response);
  }
}

// What upstream hands over as a playlist is checked before anything in it
// is fetched, and the log names why, never with the answer's bytes.
TEST_F(HlsContextTest, AnAnswerThatIsNoPlaylistIsRefusedBeforeAnySegment) {
  std::string ts;
  // One packet is 3 + 4 + 180 + 1 = 188 bytes, the size of a TS packet. "JUNK" is the marker
  // searched for in the log below, and the newline gives the stream lines that a line-based parser
  // could run through.
  for (int i = 0; i < 20000; ++i) ts += "\x47\x40\x11JUNK" + std::string(180, char(i % 200 + 1)) + "\n";
  files_["/live.ts"] = ts;  // a TS stream, 3.8 MB, sent as octet-stream
  // Named like a playlist and holding an EXTINF line with a URI, so a parser that skipped the
  // first-line check would find a segment to fetch.
  files_["/page.m3u8"] = "<!DOCTYPE html><html><body>#EXTINF:1,\nseg.ts\n</body></html>";
  files_["/empty.m3u8"] = "";
  files_["/typed.m3u8"] = "#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n";
  // The text itself is a valid playlist; the media type alone must get it refused.
  types_["/typed.m3u8"] = "video/MP2T";
  test::TableProxy proxy(dir_.file("cache"));
  for (const char* path : {"/live.ts", "/page.m3u8", "/empty.m3u8", "/typed.m3u8"}) {
    SCOPED_TRACE(path);
    auto context = prepare(proxy, path);
    HttpResponse response = context->handle_master(base(proxy));
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(body_text(response), "Upstream answer is not an HLS playlist");
    EXPECT_TRUE(context->segment_ids().empty());
    EXPECT_EQ(requests_for(path), 1u);
    // All four use the id "item", so each is released before the next one is prepared.
    proxy.core().release_media("item");
  }
  EXPECT_EQ(requests_for("/seg.ts") + requests_for("/a.ts"), 0u);
  EXPECT_EQ(proxy.count("not an HLS playlist"), 4u);
  EXPECT_EQ(proxy.count("JUNK") + proxy.count("DOCTYPE"), 0u);
  // A well-formed playlist with a byte order mark and blank lines first still plays.
  files_["/ok.m3u8"] = "\xEF\xBB\xBF\r\n#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n";
  // a.ts does not exist upstream, so only the playlist's own answer is checked here; the prefetch
  // just meets a 404.
  EXPECT_EQ(prepare(proxy, "/ok.m3u8")->handle_master(base(proxy)).status, 200);
}

// An upstream's refusal reaches the player as itself, and an address that
// refused is asked once per playback however often the player asks.
TEST_F(HlsContextTest, ARefusedPlaylistIsPassedOnAndNotAskedAgainInOnePlayback) {
  test::TableProxy proxy(dir_.file("cache"));
  auto context = prepare(proxy, "/gone/master.m3u8");
  // Five answers from one upstream request: the first 404 is remembered and repeated for the other
  // four.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(context->handle_master(base(proxy)).status, 404);
  EXPECT_EQ(requests_for("/gone/master.m3u8"), 1u);
  context = prepare(proxy, "/gone/master.m3u8");  // the next playback
  EXPECT_EQ(context->handle_master(base(proxy)).status, 404);
  EXPECT_EQ(requests_for("/gone/master.m3u8"), 2u);
}

TEST_F(HlsContextTest, ConcurrentRequestsForOneSegmentEachGetItWhole) {
  files_["/media.m3u8"] = "#EXTM3U\n#EXTINF:2,\nbig.ts\n#EXT-X-ENDLIST\n";
  files_["/big.ts"] = std::string(2 << 20, 'z');
  test::TableProxy proxy(dir_.file("cache"), R"({"log_level":1})");
  auto context = prepare(proxy, "/media.m3u8");
  ASSERT_EQ(context->handle_master(base(proxy)).status, 200);  // the prefetch races the requests below
  // Known as soon as handle_master returns, because the playlist is parsed before it is answered;
  // the segment itself may still be downloading.
  std::string id = context->segment_ids()[0];
  std::vector<std::thread> players;
  std::atomic<int> whole{0};
  for (int i = 0; i < 6; ++i) {
    players.emplace_back([&] {
      HttpResponse response = context->handle_segment(id);
      // Results are only counted here and checked after the join. at() is used because, unlike
      // operator[], it may be called from several threads at once on a map nobody changes.
      whole += response.status == 200 && response.body.size() == files_.at("/big.ts").size();
    });
  }
  for (auto& player : players) player.join();
  // A pass still running could have a temporary file open, which the scan below would wrongly
  // report as left behind.
  context->wait_for_prefetch();
  EXPECT_EQ(whole.load(), 6);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.file("cache"))) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(HlsContextTest, ClearingTheCacheRemovesTheSegmentFolders) {
  files_["/media.m3u8"] = "#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n";
  files_["/a.ts"] = "segment";
  test::TableProxy proxy(dir_.file("cache"));
  auto context = prepare(proxy, "/media.m3u8");
  ASSERT_EQ(context->handle_master(base(proxy)).status, 200);
  // The file has to exist before clearing, otherwise its absence afterwards would prove nothing.
  context->wait_for_prefetch();
  std::string path = context->segment_cache_path(context->segment_ids()[0]);
  ASSERT_TRUE(fs::exists(path));
  vod_proxy_clear_all_cache(proxy.handle());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vp
