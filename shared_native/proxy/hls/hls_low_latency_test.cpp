// Low-latency HLS through the real proxy: hand-written playlists in the
// shape of the public low-latency sets (byte-range parts, separate part
// files, preload hints, rendition reports, a delta update with EXT-X-SKIP,
// server control, keys, a subtitle rendition) served by a loopback upstream.
// Every URI of the served playlists must name the proxy's route of its kind,
// leave the tag's other attributes as they were, and be answered by the
// proxy with the upstream's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hls/hls_playlist.h"
#include "proxy/http_fetcher.h"
#include "proxy/proxy_test_support.h"
#include "support/command_run.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;

// substr cuts the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end of the text adds no empty last line, so the upstream and the served text
  // can be compared by line count.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A tag without a colon, such as #EXT-X-INDEPENDENT-SEGMENTS, comes back whole: find gives npos,
// and substr takes that as the rest of the line.
std::string tag_name(const std::string& line) { return line.substr(0, line.find(':')); }

// The upstream set, relative URIs everywhere, as its server lays it out.
const std::map<std::string, std::string>& upstream_playlists() {
  // The keys are paths below the upstream root. The fixture writes its files from this map, and
  // the test takes from it both the expected lines and the number of playlists to reach, so a
  // playlist added here must also be linked from one of the others.
  static const std::map<std::string, std::string> playlists = {
      {"live/master.m3u8",
       "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-INDEPENDENT-SEGMENTS\n"
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"keys/session.bin\",IV=0x00000000000000000000000000000001\n"
       "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
       "AUTOSELECT=YES,URI=\"subs/en.m3u8\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Main\",DEFAULT=YES,URI=\"audio/main.m3u8\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
       "2M/index.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1000000,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
       "1M/index.m3u8\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,CODECS=\"avc1.64001f\",URI=\"2M/iframes.m3u8\"\n"},
      // Byte-range addressing: the parts are ranges of the segment being made.
      {"live/2M/index.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
       "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=1.0,CAN-SKIP-UNTIL=24.0\n"
       "#EXT-X-PART-INF:PART-TARGET=0.5\n#EXT-X-MEDIA-SEQUENCE:266\n"
       "#EXT-X-PROGRAM-DATE-TIME:2026-02-14T02:13:36.106Z\n"
       "#EXT-X-MAP:URI=\"init.mp4\"\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k266.bin?r=52\",IV=0x0000000000000000000000000000abcd\n"
       "#EXTINF:4.0,\nfileSequence266.mp4\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"fileSequence267.mp4\",BYTERANGE=300@0,INDEPENDENT=YES\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"fileSequence267.mp4\",BYTERANGE=200\n"
       "#EXTINF:4.0,\nfileSequence267.mp4\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"fileSequence268.mp4\",BYTERANGE=250@0,INDEPENDENT=YES\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"fileSequence268.mp4\",BYTERANGE=150\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"fileSequence268.mp4\",BYTERANGE-START=400\n"
       "#EXT-X-RENDITION-REPORT:URI=\"../1M/index.m3u8\",LAST-MSN=268,LAST-PART=1\n"
       "#EXT-X-RENDITION-REPORT:URI=\"../subs/en.m3u8\",LAST-MSN=268,LAST-PART=0\n"},
      // A delta update: separate part files, a map hint, the skipped segments gone.
      {"live/1M/index.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
       "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=1.0,CAN-SKIP-UNTIL=24.0\n"
       "#EXT-X-PART-INF:PART-TARGET=0.5\n#EXT-X-MEDIA-SEQUENCE:260\n"
       "#EXT-X-SKIP:SKIPPED-SEGMENTS=6\n"
       "#EXT-X-MAP:URI=\"/live/1M/init.mp4\"\n"
       "#EXTINF:4.0,\nfileSequence266.mp4\n"
       "#EXTINF:4.0,\nfileSequence267.mp4\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"parts/filePart268.0.mp4\",INDEPENDENT=YES\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"parts/filePart268.1.mp4\"\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"parts/filePart268.2.mp4\"\n"
       "#EXT-X-RENDITION-REPORT:URI=\"../2M/index.m3u8\",LAST-MSN=268,LAST-PART=1\n"},
      {"live/subs/en.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:9\n"
       "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=1.0\n"
       "#EXT-X-PART-INF:PART-TARGET=0.5\n#EXT-X-MEDIA-SEQUENCE:267\n"
       "#EXTINF:4.0,\nsub267.vtt\n"
       "#EXT-X-PART:DURATION=0.5,URI=\"sub268.0.vtt\",INDEPENDENT=YES\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"sub268.1.vtt\"\n"
       "#EXT-X-RENDITION-REPORT:URI=\"../2M/index.m3u8\",LAST-MSN=268,LAST-PART=1\n"},
      {"live/audio/main.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\na266.aac\n"},
      {"live/2M/iframes.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-VERSION:4\n#EXT-X-I-FRAMES-ONLY\n"
       "#EXTINF:4.0,\n#EXT-X-BYTERANGE:100@0\nfileSequence266.mp4\n"},
  };
  return playlists;
}

// Media files: bytes that tell each file and offset apart.
std::string media_bytes(const std::string& name, size_t size) {
  // The bytes are the name with a running number, "2M/init.mp4@0;2M/init.mp4@1;" and so on, cut to
  // `size`. The folder in the name sets 1M and 2M files apart, and the number makes a range taken
  // at a wrong offset differ.
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += name + "@" + std::to_string(i) + ";";
  return bytes.substr(0, size);
}

// The upstream is a directory of generated files behind a loopback server. The same directory
// serves as the reference for what the proxy returns. dir_ is declared before upstream_ because
// the request handler reads from it, so it must be built first and destroyed last.
class HlsLowLatencyTest : public ::testing::Test {
 protected:
  HlsLowLatencyTest()
      : dir_("hls-low-latency"),
        upstream_([this](const RecordedRequest& request) {
          // The query is cut off and then the leading slash, so /live/keys/k266.bin?r=52 is served
          // from live/keys/k266.bin.
          std::string path = request.target.substr(0, request.target.find('?'));
          return testing_support::serve_file(request, (dir_.path() / "upstream" / path.substr(1)).string());
        }) {
    for (const auto& [path, text] : upstream_playlists()) write_text(dir_.path() / "upstream" / path, text);
    for (const char* file : {"2M/init.mp4", "2M/fileSequence266.mp4", "2M/fileSequence267.mp4",
                             "2M/fileSequence268.mp4", "1M/init.mp4", "1M/fileSequence266.mp4",
                             "1M/fileSequence267.mp4", "1M/parts/filePart268.0.mp4", "1M/parts/filePart268.1.mp4",
                             "1M/parts/filePart268.2.mp4", "subs/sub267.vtt", "subs/sub268.0.vtt",
                             "subs/sub268.1.vtt", "audio/a266.aac"}) {
      // 700 bytes leave room for the ranges in the playlists: the parts of fileSequence267.mp4 end
      // at byte 499, those of fileSequence268.mp4 at 399, and the hint behind them still has 300
      // bytes to ask for.
      write_text(dir_.path() / "upstream/live" / file, media_bytes(file, 700));
    }
    write_text(dir_.path() / "upstream/live/keys/k266.bin", "0123456789abcdef");
    write_text(dir_.path() / "upstream/live/keys/session.bin", "fedcba9876543210");
  }

  // Fetches straight from the given address; `last` is inclusive, and the defaults ask for the
  // whole resource. A fetch without a result becomes a default-constructed one, so callers check
  // the status and not an optional.
  HttpFetchResult get(const std::string& url, int64_t first = 0, int64_t last = -1) {
    HttpFetcher fetcher([](const std::string&) {});
    std::optional<HttpFetchResult> result = fetcher.fetch(url, first, last, {}, 30000, RetryPolicy{0, 0, false});
    return result ? std::move(*result) : HttpFetchResult{};
  }
  static std::string text_of(const HttpFetchResult& result) { return std::string(result.body.begin(), result.body.end()); }
  // Turns an absolute upstream address back into the file behind it: the origin with its slash is
  // cut from the front and the query from the end, the same mapping the server's handler uses.
  std::string upstream_file(const std::string& url) {
    const std::string path = url.substr(upstream_.url("/").size());
    return testing_support::read_file((dir_.path() / "upstream" / path.substr(0, path.find('?'))).string());
  }

  ScopedTempDir dir_;
  LoopbackHttpServer upstream_;
};

// The route a URI of this tag (in a master or a media playlist) belongs to.
std::string expected_route(const std::string& line, bool master) {
  // Rendition reports must not be passed in, because their route depends on the playlist they
  // point at; the caller handles them first.
  const std::string tag = tag_name(line);
  if (tag == "#EXT-X-KEY" || tag == "#EXT-X-SESSION-KEY") return "/key/ll?u=";
  // One tag, two routes: subtitle renditions have a route of their own, while audio goes the way
  // of any other variant playlist.
  if (tag == "#EXT-X-MEDIA") return line.find("TYPE=SUBTITLES") != std::string::npos ? "/sub/ll?u=" : "/hls/ll/variant.m3u8?u=";
  // A bare URI line means a variant in a master but a segment in a media playlist, hence the flag.
  if (tag == "#EXT-X-I-FRAME-STREAM-INF" || (master && line[0] != '#')) return "/hls/ll/variant.m3u8?u=";
  // What remains is media data: segments, EXT-X-MAP, EXT-X-PART and EXT-X-PRELOAD-HINT.
  return "/seg/ll/";
}

// Walks the set as a player would find it, starting at the proxy's master and following each
// playlist address it meets. Upstream and served text are compared line by line, and each media or
// key address is fetched through the proxy and held against the upstream file.
TEST_F(HlsLowLatencyTest, EveryUriNamesItsProxyRouteKeepsItsTagAndIsServed) {
  test::TableProxy proxy(dir_.file("cache"), R"({"read_ahead_bytes":0})");
  test::take_text(vod_proxy_prepare_hls_media(proxy.handle(), "ll", upstream_.url("/live/master.m3u8").c_str(),
                                              nullptr, 2));
  const std::string origin = proxy.url("");
  struct Served {
    std::string upstream_path, url, text;
  };
  std::vector<Served> served;
  std::vector<std::string> to_visit = {origin + "/hls/ll/master.m3u8"};
  // Maps a playlist's proxy address to its upstream path. It also marks what has been queued, so
  // renditions that report on each other don't keep the walk going for ever.
  std::map<std::string, std::string> upstream_of_playlist = {{to_visit[0], "live/master.m3u8"}};
  // to_visit grows inside the loop, so it is walked by index, and the address is copied because
  // push_back may move the elements.
  for (size_t visit = 0; visit < to_visit.size(); ++visit) {
    const std::string url = to_visit[visit];
    const std::string upstream_path = upstream_of_playlist[url];
    SCOPED_TRACE(upstream_path);
    HttpFetchResult answer = get(url);
    ASSERT_EQ(answer.status, 200) << url;
    const std::string text = text_of(answer);
    const bool master = upstream_path == "live/master.m3u8";
    const std::vector<std::string> in = lines_of(upstream_playlists().at(upstream_path));
    const std::vector<std::string> out = lines_of(text);
    // Equal line counts are what allow out[i] to be indexed and compared with in[i] below, so a
    // difference has to end the test.
    ASSERT_EQ(out.size(), in.size()) << text;
    std::optional<catalog::hls::HlsByteRange> next_range;
    std::map<std::string, int64_t> part_end;  // byte-range parts without an offset continue their resource
    for (size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(in[i]);
      const std::string upstream_base = upstream_.url("/" + upstream_path);
      std::string uri, written;
      if (in[i][0] != '#') {
        uri = in[i];
        written = out[i];
      } else if (auto value = catalog::hls::find_hls_attribute(in[i], "URI")) {
        uri = *value;
        EXPECT_EQ(tag_name(out[i]), tag_name(in[i]));
        auto before = catalog::hls::parse_hls_attributes(in[i].substr(in[i].find(':') + 1));
        auto after = catalog::hls::parse_hls_attributes(out[i].substr(out[i].find(':') + 1));
        // If the rewritten tag lost its URI, this yields an empty string, which the ASSERT on
        // `written` catches. URI then leaves both sets, so what remains has to be equal.
        written = after["URI"];
        before.erase("URI");
        after.erase("URI");
        EXPECT_EQ(after, before) << "attributes other than URI changed";
      } else {
        EXPECT_EQ(out[i], in[i]) << "a line without a URI changed";
        // 17 is the length of "#EXT-X-BYTERANGE:". The range stands on a line before its URI, so
        // it is kept until that URI comes up: in iframes.m3u8, 100@0 applies to
        // fileSequence266.mp4 two lines after the EXTINF.
        if (starts_with(in[i], "#EXT-X-BYTERANGE:")) next_range = catalog::hls::parse_byte_range(in[i].substr(17), 0);
        continue;
      }
      ASSERT_FALSE(written.empty()) << "empty where a URI stood";
      // Relative URIs count from the playlist that holds them: ../keys/k266.bin?r=52 in
      // live/2M/index.m3u8 is /live/keys/k266.bin?r=52.
      const std::string upstream_url = catalog::hls::resolve_url(upstream_base, uri);
      std::string address = written;
      if (starts_with(in[i], "#EXT-X-RENDITION-REPORT:")) {
        // A report must stay a relative reference; resolved, it is the proxy's.
        EXPECT_EQ(written[0], '/') << written;
        address = catalog::hls::resolve_url(url, written);
        // The report tag doesn't say what kind of playlist it names, so the upstream folder
        // decides: ../subs/en.m3u8 belongs on the subtitle route, ../1M/index.m3u8 on the variant
        // route.
        const bool subtitles = upstream_url.find("/subs/") != std::string::npos;
        EXPECT_EQ(address.rfind(origin + (subtitles ? "/sub/ll?u=" : "/hls/ll/variant.m3u8?u="), 0), 0u) << address;
      } else {
        EXPECT_EQ(address.rfind(origin + expected_route(in[i], master), 0), 0u) << address;
      }
      // The proxy serves it: playlists are followed, everything else is
      // compared byte for byte, byte-range parts as the player asks for them.
      const std::string route = address.substr(origin.size(), 5);
      if (route == "/hls/" || route == "/sub/") {
        const std::string path = upstream_url.substr(upstream_.url("/").size());
        // The 2M playlist is named by the master and by the reports of 1M and the subtitles. It is
        // visited once only if all of them give the same proxy address.
        if (!upstream_of_playlist.count(address)) {
          upstream_of_playlist[address] = path;
          to_visit.push_back(address);
        }
        continue;
      }
      std::optional<catalog::hls::HlsByteRange> range = next_range;
      // An EXT-X-BYTERANGE line covers just the next URI, so it is dropped once used.
      next_range.reset();
      if (auto text_range = catalog::hls::find_hls_attribute(in[i], "BYTERANGE")) {
        // For fileSequence267.mp4, 300@0 gives bytes 0-299 and sets the end to 300; the next
        // part's bare 200 then starts there and gives bytes 300-499. A resource not seen before
        // starts at 0.
        range = catalog::hls::parse_byte_range(*text_range, part_end[upstream_url]);
      }
      const std::string whole = upstream_file(upstream_url);
      if (auto start = catalog::hls::find_hls_attribute(in[i], "BYTERANGE-START")) {
        // The hint has a start but no length, so it is taken to run to the end of the file: from
        // 400 in 700 bytes, that is 300 bytes, 400-699. The start is where the listed parts of 250
        // and 150 bytes end.
        range = catalog::hls::HlsByteRange{std::stoll(*start), int64_t(whole.size()) - std::stoll(*start)};
      }
      HttpFetchResult got = range ? get(address, range->offset, range->offset + range->length - 1) : get(address);
      // A ranged request must be answered as partial. A 200 with the whole file would mean that
      // the range was ignored.
      EXPECT_EQ(got.status, range ? 206 : 200) << address;
      const std::string expected = range ? whole.substr(range->offset, range->length) : whole;
      EXPECT_EQ(text_of(got), expected) << address;
      if (range) part_end[upstream_url] = range->offset + range->length;
    }
    served.push_back({upstream_path, url, text});
  }
  // Fewer than six means that a link was lost in rewriting; more means that one playlist was given
  // two different proxy addresses.
  ASSERT_EQ(served.size(), upstream_playlists().size()) << "every playlist of the set was reached";

  // The program's own playlist reader takes the served media playlists as
  // they stand: every segment on the segment route, keys on the key route.
  for (const Served& playlist : served) {
    // The master lists renditions and no segments, so the media playlist reader has no use for it.
    if (playlist.upstream_path == "live/master.m3u8") continue;
    SCOPED_TRACE(playlist.upstream_path);
    catalog::hls::HlsMediaPlaylist parsed = catalog::hls::parse_media_playlist(playlist.text, playlist.url);
    EXPECT_EQ(parsed.unsupported, "");
    EXPECT_FALSE(parsed.segments.empty());
    for (const auto& segment : parsed.segments) {
      EXPECT_EQ(segment.url.rfind(origin + "/seg/ll/", 0), 0u) << segment.url;
      // Only the 2M playlist has an EXT-X-KEY; segments elsewhere have no key address to check.
      if (!segment.key_url.empty()) {
        EXPECT_EQ(segment.key_url.rfind(origin + "/key/ll?u=", 0), 0u) << segment.key_url;
      }
    }
  }

  // An outside parser in strict mode accepts the set as served, as it
  // accepts it upstream.
  const std::string modules = dir_.file("referee");
  auto install = testing_support::run_command("timeout 180 npm install --silent --no-audit --no-fund --prefix " +
                                              modules + " hls-parser@0.16.1");
  // Without npm or a network the outside check can't run. The test then ends as skipped, and
  // failures already recorded stand.
  if (install.status != 0 || !fs::exists(modules + "/node_modules/hls-parser")) {
    GTEST_SKIP() << "npm could not install hls-parser; the strict-mode check did not run";
  }
  const std::string script = dir_.file("referee.js");
  write_text(script,
             "const HLS = require(process.argv[2]);\n"
             "HLS.setOptions({strictMode: true});\n"
             "for (const file of process.argv.slice(3)) {\n"
             "  try { HLS.parse(require('fs').readFileSync(file, 'utf8')); }\n"
             "  catch (e) { console.log(file + ': ' + e.message); process.exitCode = 1; }\n"
             "}\n");
  std::string files;
  for (const Served& playlist : served) {
    // The length of the argument list so far serves as a name: it grows with each playlist, so the
    // names differ, though they are not consecutive.
    const std::string name = std::to_string(files.size());
    write_text(dir_.file("served-" + name + ".m3u8"), playlist.text);
    write_text(dir_.file("upstream-" + name + ".m3u8"), upstream_playlists().at(playlist.upstream_path));
    // Each playlist is judged both as served and as upstream wrote it. If both are rejected, the
    // hand-written text is at fault; if only the served one is, the rewriting is.
    files += " " + dir_.file("served-" + name + ".m3u8") + " " + dir_.file("upstream-" + name + ".m3u8");
  }
  auto judged = testing_support::run_command("node " + script + " " + modules + "/node_modules/hls-parser" + files);
  EXPECT_EQ(judged.status, 0) << judged.output;
}

}  // namespace
}  // namespace vp
