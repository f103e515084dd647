// Byte-range and low-latency HLS through the proxy, against real peers:
// ffmpeg's single-file sets (every segment a byte range of one file, the
// fMP4 one with a ranged initialisation section, the TS one AES-128
// encrypted) served by nginx and decoded whole by ffprobe, curl's Range
// requests on the segment, init and key routes, and a hand-written
// low-latency playlist with parts, a preload hint and rendition reports,
// judged by an outside HLS parser in strict mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "proxy/proxy_test_support.h"
#include "support/command_run.h"
#include "support/nginx_server.h"
#include "support/test_files.h"
#include "support/vlc_player.h"
#include "support/wait_until.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using testing_support::NginxServer;
using testing_support::read_file;
using testing_support::ScopedTempDir;
using vp::test::TableProxy;

testing_support::CommandRun run(const std::string& command) { return testing_support::run_command(command); }

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A single-file HLS encode of the test pattern (12 s, 10 frames a second).
bool encode_single_file(const std::string& folder, const std::string& options) {
  fs::create_directories(folder);
  // With 10 frames a second, -g 20 puts a key frame every 2 seconds, which matches -hls_time 2.
  // The 12 seconds therefore split into 6 segments and hold 120 frames, and the tests below rely
  // on both numbers.
  return run("timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i "
             "sine=frequency=440 -t 12 -c:v libx264 -preset ultrafast -g 20 -c:a aac -f hls -hls_time 2 "
             "-hls_playlist_type vod -hls_flags single_file " +
             options + " " + folder + "/index.m3u8")
             .status == 0;
}

// One answer as curl saw it.
struct Answer {
  // Stays 0 when curl got no status line, so a failed request can't pass for an HTTP status.
  int status = 0;
  std::string head;
  std::string body;
  std::string header(const std::string& name) const {
    std::smatch m;
    // The name has to start a line, so asking for "Range" would not match inside "Content-Range".
    // It goes into the pattern unescaped and is matched without regard to case; a header that is
    // absent gives an empty string.
    std::regex line("(?:^|\\n)" + name + ": ([^\\r\\n]*)", std::regex::icase);
    return std::regex_search(head, m, line) ? m[1].str() : "";
  }
};

// The encoded media is built once for the suite and only read by the tests. Each test has its own
// directory and its own nginx with its own access log, so request counts start from nothing in
// each test.
class HlsByteRangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new ScopedTempDir("hls-byte-range-media");
    const std::string root = media_->path().string();
    // AES-128 takes a key of exactly 16 bytes. Readable digits let the key route's range answers
    // be checked by eye: bytes 0-7 are "01234567".
    write_text(root + "/ts/key.bin", "0123456789abcdef");
    // The first line is the URI ffmpeg writes into the playlist, the second the path it reads the
    // key from. Seen from ts/v/index.m3u8, ../key.bin is ts/key.bin, where nginx finds the same
    // file.
    write_text(root + "/ts/keyinfo", "../key.bin\n" + root + "/ts/key.bin\n");
    ASSERT_TRUE(encode_single_file(root + "/ts/v", "-hls_key_info_file " + root + "/ts/keyinfo"));
    ASSERT_TRUE(encode_single_file(root + "/fmp4/v", "-hls_segment_type fmp4"));
    for (const char* set : {"ts", "fmp4"}) {
      // ffmpeg is asked for the media playlist v/index.m3u8 only, so the master that the proxy is
      // pointed at is written by hand.
      write_text(root + "/" + set + "/master.m3u8",
                 "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240\nv/index.m3u8\n");
    }
    // A low-latency live rendition pair with relative URIs everywhere.
    for (const char* name : {"low", "high"}) {
      // Each rendition reports on the other one, so following a report has to lead to different
      // content.
      const std::string other = std::string(name) == "low" ? "high" : "low";
      write_text(root + "/ll/" + name + "/index.m3u8",
                 "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n"
                 "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n"
                 "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXT-X-MEDIA-SEQUENCE:10\n"
                 "#EXT-X-MAP:URI=\"init.mp4\"\n"
                 "#EXTINF:4.0,\nseg10.m4s\n"
                 "#EXT-X-PART:DURATION=1.0,URI=\"seg11.part0.m4s\",INDEPENDENT=YES\n"
                 "#EXT-X-PART:DURATION=1.0,URI=\"parts/seg11.part1.m4s\"\n"
                 "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"seg11.part2.m4s\"\n"
                 "#EXT-X-RENDITION-REPORT:URI=\"../" + other + "/index.m3u8\",LAST-MSN=11,LAST-PART=1\n");
      // A file's content is its rendition and path, such as "low:parts/seg11.part1.m4s". A URI
      // mapped to the wrong rendition or folder thus shows up in the body.
      for (const char* file : {"init.mp4", "seg10.m4s", "seg11.part0.m4s", "parts/seg11.part1.m4s", "seg11.part2.m4s"}) {
        write_text(root + "/ll/" + name + "/" + file, std::string(name) + ":" + file);
      }
    }
    // The low rendition stands first, and the test counts on that: first_address() on the master
    // yields the low variant.
    write_text(root + "/ll/master.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000\nlow/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhigh/index.m3u8\n");
    // Group and others get read and execute permission, so that a server process under another
    // account can read the files. Directories need the execute bit to be entered at all.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                        fs::perms::group_exec | fs::perms::others_exec);
    }
    // The recursive iterator yields what is below the root but not the root itself, so it is
    // opened separately.
    fs::permissions(root, fs::perms::all);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  // The nginx configuration names a log file inside dir_, so dir_ must stay declared before
  // nginx_: members are initialised in declaration order. media_ must already be set, which
  // SetUpTestSuite does before the first test is constructed.
  HlsByteRangeTest()
      : dir_("hls-byte-range"),
        nginx_({media_->path().string(), "", "", 1, "access_log " + dir_.file("access.log") + ";"}) {}

  // Registers the set's upstream master under `id` and returns the proxy address that players
  // open. A gtest ASSERT can't be used in a function that returns a value, so a failed preparation
  // is recorded here and the test carries on.
  std::string prepare(TableProxy& proxy, const std::string& id, const std::string& set) {
    std::string answer = vp::test::take_text(vod_proxy_prepare_hls_media(
        proxy.handle(), id.c_str(), nginx_.url("/" + set + "/master.m3u8").c_str(), nullptr, 2));
    EXPECT_NE(answer.find("/hls/" + id + "/master.m3u8"), std::string::npos) << answer;
    return proxy.url("/hls/" + id + "/master.m3u8");
  }

  // `range` is the text after "bytes=", for example "0-7", "16-" or "-4"; when empty, no Range
  // header is sent.
  Answer get(const std::string& url, const std::string& range = "") {
    const std::string head = dir_.file("head.txt"), body = dir_.file("body.bin");
    // Both files are reused by each call. Removing them first keeps a curl run that writes nothing
    // from passing off the previous answer as its own.
    fs::remove(head);
    fs::remove(body);
    std::string command = "timeout 60 curl -s -D " + head + " -o " + body;
    if (!range.empty()) command += " -H 'Range: bytes=" + range + "'";
    // The quotes keep the shell from acting on the & and ? of proxy addresses.
    run(command + " '" + url + "'");
    Answer answer;
    answer.head = read_file(head);
    answer.body = read_file(body);
    std::smatch m;
    if (std::regex_search(answer.head, m, std::regex("^HTTP/1\\.[01] ([0-9]{3})"))) answer.status = std::stoi(m[1]);
    return answer;
  }

  // ffprobe's count of decoded video frames; `errors` receives what it
  // reported on the way.
  int64_t count_frames(const std::string& url, std::string* errors) {
    const std::string log = dir_.file("ffprobe.err");
    // -count_frames makes ffprobe decode the stream to count it, so damaged or missing segments
    // lower the number. Its messages go to a file, which leaves just the number on standard
    // output; atoll turns an empty output into 0.
    auto probe = run("timeout 180 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" + url + "' 2>" + log);
    if (errors) *errors = read_file(log);
    EXPECT_EQ(probe.status, 0) << url;
    return std::atoll(probe.output.c_str());
  }

  // Counts access log lines that contain `part` as plain text. In nginx's default format the
  // quoted request is followed by the status, so a pattern ending in `HTTP/1.1" 206` picks out
  // partial answers.
  size_t upstream_requests(const std::string& part) {
    std::istringstream log(read_file(dir_.file("access.log")));
    size_t n = 0;
    for (std::string line; std::getline(log, line);) n += line.find(part) != std::string::npos;
    return n;
  }

  std::string media(const std::string& path) { return read_file(media_->file(path)); }

  static ScopedTempDir* media_;
  ScopedTempDir dir_;
  NginxServer nginx_;
};

ScopedTempDir* HlsByteRangeTest::media_ = nullptr;

// The first address in `text` of the form base/<route>/...
std::string first_address(const std::string& text, const std::string& route) {
  std::smatch m;
  // The match ends at a quote or at white space, so it works for a quoted URI attribute as well as
  // for a bare URI line. It needs a full address: a root-relative reference, as in a rendition
  // report, is passed over.
  std::regex address("(http://127\\.0\\.0\\.1:[0-9]+/" + route + "/[^\"\\s]+)");
  return std::regex_search(text, m, address) ? m[1].str() : "";
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // An empty `part` is found in every line, so lines_with(text, "") splits the text into all its
    // lines.
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST_F(HlsByteRangeTest, FfprobeDecodesEveryFrameColdAndFromTheCache) {
  for (const char* set : {"ts", "fmp4"}) {
    SCOPED_TRACE(set);
    // The leading space is the one between method and target in the access log, so the pattern
    // fits only where the target begins with this path.
    const std::string file = std::string(" /") + set + "/v/index." + (std::string(set) == "ts" ? "ts" : "m4s");
    std::string errors;
    const int64_t direct = count_frames(nginx_.url(std::string("/") + set + "/master.m3u8"), &errors);
    // 12 seconds at 10 frames a second. Checking the direct count first shows that the media
    // itself is whole before the proxy is measured against it.
    EXPECT_EQ(direct, 120);
    TableProxy proxy(dir_.file(std::string("cache-") + set));
    const std::string master = prepare(proxy, set, set);
    EXPECT_EQ(count_frames(master, &errors), direct) << "cold";
    // ffprobe can exit with 0 and still report damaged data on the way, so its messages must be
    // empty too.
    EXPECT_EQ(errors, "") << "cold";
    auto context = proxy.core().find_hls_media(set);
    ASSERT_TRUE(context);
    // Background fetches still under way would add log lines between the two counts below, and
    // would make the second run look as if it had gone upstream.
    context->wait_for_prefetch();
    // Only byte ranges went upstream: the single file was never fetched whole.
    EXPECT_EQ(upstream_requests(file + " HTTP/1.1\" 200"), 0u);
    const size_t upstream_before = upstream_requests(file);
    EXPECT_EQ(count_frames(master, &errors), direct) << "from the cache";
    EXPECT_EQ(errors, "") << "from the cache";
    EXPECT_EQ(upstream_requests(file), upstream_before) << "the second run did not come whole from the cache";
    EXPECT_GT(proxy.count("[HLS] Serving cached segment: "), 0u);
  }
}

// The program's own player: VLC decodes pictures through the whole length
// while asking the proxy only for byte ranges of the single file.
TEST_F(HlsByteRangeTest, VlcPlaysTheSingleFileSetThroughTheProxy) {
  TableProxy proxy(dir_.file("cache"));
  const std::string master = prepare(proxy, "ts", "ts");
  const std::string work = dir_.file("vlc");
  fs::create_directories(work);
  {
    testing_support::VlcFramePlayer vlc(work, master, 10);
    // One picture saved a second of the 12-second set.
    EXPECT_TRUE(testing_support::wait_until([&] { return vlc.frames() >= 12; }, 90000)) << vlc.log();
  }
  EXPECT_TRUE(proxy.logged("[HLS] Segment request: "));
  EXPECT_FALSE(proxy.logged("[HLS] Failed"));
  EXPECT_EQ(upstream_requests("/ts/v/index.ts HTTP/1.1\" 200"), 0u);
  // Without this count, the check for whole-file answers above would also pass if the file had
  // never been requested.
  EXPECT_GT(upstream_requests("/ts/v/index.ts HTTP/1.1\" 206"), 0u);
}

TEST_F(HlsByteRangeTest, RangeRequestsOnSegmentInitAndKeyRoutes) {
  TableProxy proxy(dir_.file("cache"));
  // The playlists keep their byte ranges exactly as upstream wrote them.
  const std::string ts_variant = get(first_address(get(prepare(proxy, "ts", "ts")).body, "hls")).body;
  const std::string ts_upstream = media("ts/v/index.m3u8");
  EXPECT_EQ(lines_with(ts_variant, "#EXT-X-BYTERANGE:"), lines_with(ts_upstream, "#EXT-X-BYTERANGE:"));
  // Six ranges for 12 seconds in 2-second segments. The fixed number also keeps the comparison
  // above from passing on two empty lists.
  ASSERT_EQ(lines_with(ts_variant, "#EXT-X-BYTERANGE:").size(), 6u) << ts_variant;
  const std::string fmp4_variant = get(first_address(get(prepare(proxy, "fmp4", "fmp4")).body, "hls")).body;
  const std::string fmp4_upstream = media("fmp4/v/index.m3u8");
  EXPECT_EQ(lines_with(fmp4_variant, "#EXT-X-BYTERANGE:"), lines_with(fmp4_upstream, "#EXT-X-BYTERANGE:"));
  std::smatch map_range;
  // The section starts at offset 0, so the captured number is both its length and the end of the
  // range asked for further down.
  ASSERT_TRUE(std::regex_search(fmp4_upstream, map_range, std::regex("BYTERANGE=\"([0-9]+)@0\"")));
  EXPECT_NE(fmp4_variant.find("BYTERANGE=\"" + map_range[1].str() + "@0\""), std::string::npos) << fmp4_variant;

  const std::string file = media("ts/v/index.ts");
  const int64_t size = int64_t(file.size());
  // All segments share one file, so this address stands for the whole file: the ranges below are
  // offsets in the file, not in the first segment.
  const std::string segment = first_address(ts_variant, "seg");
  const std::string total = "/" + std::to_string(size);
  const struct {
    const char* label;
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  } cases[] = {
      {"a piece, cold", "1000-1999", 206, "bytes 1000-1999" + total, file.substr(1000, 1000)},
      {"the same piece, cached", "1000-1999", 206, "bytes 1000-1999" + total, file.substr(1000, 1000)},
      {"open end", std::to_string(size - 500) + "-", 206,
       "bytes " + std::to_string(size - 500) + "-" + std::to_string(size - 1) + total, file.substr(size - 500)},
      {"suffix", "-100", 206, "bytes " + std::to_string(size - 100) + "-" + std::to_string(size - 1) + total,
       file.substr(size - 100)},
      {"last byte beyond the end", std::to_string(size - 10) + "-" + std::to_string(size + 1000), 206,
       "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + total, file.substr(size - 10)},
      {"past the end", std::to_string(size) + "-", 416, "bytes */" + std::to_string(size), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer answer = get(segment, c.range);
    EXPECT_EQ(answer.status, c.status) << answer.head;
    EXPECT_EQ(answer.header("Content-Range"), c.content_range);
    if (c.status == 206) {
      // Comparing inside EXPECT_TRUE keeps binary bodies out of the failure message, which shows
      // the size instead.
      EXPECT_TRUE(answer.body == c.body) << answer.body.size() << " bytes";
    }
  }
  EXPECT_TRUE(proxy.logged("[HLS] Serving cached segment: "));

  // Whole, then ranges answered from the whole file in the cache.
  Answer whole = get(segment);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == file);
  Answer from_whole = get(segment, "10-19");
  EXPECT_EQ(from_whole.status, 206);
  EXPECT_EQ(from_whole.header("Content-Range"), "bytes 10-19" + total);
  EXPECT_EQ(from_whole.body, file.substr(10, 10));
  EXPECT_EQ(get(segment, std::to_string(size + 5) + "-").status, 416);

  // The ranged initialisation section.
  const std::string init = first_address(fmp4_variant.substr(fmp4_variant.find("#EXT-X-MAP")), "seg");
  const std::string fmp4 = media("fmp4/v/index.m4s");
  const int64_t map_length = std::stoll(map_range[1].str());
  // The last byte of an HTTP range is inclusive: a section of 800 bytes is asked for as 0-799.
  Answer map = get(init, "0-" + std::to_string(map_length - 1));
  EXPECT_EQ(map.status, 206);
  EXPECT_EQ(map.header("Content-Range"),
            "bytes 0-" + std::to_string(map_length - 1) + "/" + std::to_string(fmp4.size()));
  EXPECT_TRUE(map.body == fmp4.substr(0, map_length));

  // The key route, never cached.
  const std::string key = first_address(ts_variant, "key");
  // The key has bytes 0 to 15. "0-7" is its first half, "-4" its last four characters "cdef", and
  // "16-" begins just past the end, hence 416.
  Answer key_piece = get(key, "0-7");
  EXPECT_EQ(key_piece.status, 206);
  EXPECT_EQ(key_piece.header("Content-Range"), "bytes 0-7/16");
  EXPECT_EQ(key_piece.body, "01234567");
  EXPECT_EQ(get(key, "-4").body, "cdef");
  Answer key_past = get(key, "16-");
  EXPECT_EQ(key_past.status, 416);
  EXPECT_EQ(key_past.header("Content-Range"), "bytes */16");
  EXPECT_EQ(get(key).body, "0123456789abcdef");
}

TEST_F(HlsByteRangeTest, LowLatencyPlaylistPointsEveryUriBackAndIsServed) {
  TableProxy proxy(dir_.file("cache"));
  const std::string master = get(prepare(proxy, "ll", "ll")).body;
  const std::string variant_url = first_address(master, "hls");
  Answer variant = get(variant_url);
  ASSERT_EQ(variant.status, 200);
  const std::string& text = variant.body;
  const std::string origin = proxy.url("/");

  // Every URI of every tag, and every URI line, names the proxy.
  std::vector<std::string> uris;
  std::regex attribute("URI=\"([^\"]*)\"");
  // This collects the URI attributes of all tags, the rendition report's included; the loop after
  // it adds the lines that are URIs themselves.
  for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) uris.push_back((*it)[1]);
  for (const std::string& line : lines_with(text, "")) {
    if (!line.empty() && line[0] != '#') uris.push_back(line);
  }
  ASSERT_EQ(uris.size(), 6u) << text;  // map, segment, two parts, hint, report
  for (std::string uri : uris) {
    // A rendition report is a relative reference: the proxy's route from the root.
    if (uri.rfind("/hls/ll/variant.m3u8?u=", 0) == 0) uri = origin + uri.substr(1);
    EXPECT_EQ(uri.rfind(origin, 0), 0u) << uri;
    Answer served = get(uri);
    EXPECT_EQ(served.status, 200) << uri;
  }
  // Parts and hints come back byte-exact; the report is the other rendition.
  EXPECT_EQ(get(first_address(lines_with(text, "#EXT-X-PART:")[1], "seg")).body, "low:parts/seg11.part1.m4s");
  EXPECT_EQ(get(first_address(lines_with(text, "#EXT-X-PRELOAD-HINT:")[0], "seg")).body, "low:seg11.part2.m4s");
  std::smatch report_uri;
  ASSERT_TRUE(std::regex_search(lines_with(text, "#EXT-X-RENDITION-REPORT:")[0], report_uri,
                                std::regex("URI=\"/(hls/ll/variant\\.m3u8\\?u=[^\"]+)\"")));
  const std::string report = get(origin + report_uri[1].str()).body;
  EXPECT_NE(report.find("#EXT-X-RENDITION-REPORT:"), std::string::npos);
  // The first segment-route address in the report's playlist belongs to its MAP tag. The prefix
  // "high:" proves that the report on the low playlist led to the other rendition.
  EXPECT_EQ(get(first_address(report, "seg")).body, "high:init.mp4");

  // A blocking reload's directives reach upstream unchanged.
  EXPECT_EQ(get(variant_url + "&_HLS_msn=11&_HLS_part=2").status, 200);
  // The variant address already carries a ?u= query, so the directives are appended with &, yet
  // upstream must see them as its own whole query. The space at the end of the pattern closes the
  // target, so a request with something more behind part=2 would not count.
  EXPECT_EQ(upstream_requests("/ll/low/index.m3u8?_HLS_msn=11&_HLS_part=2 "), 1u);

  // An outside parser in strict mode accepts the rewritten playlists.
  const std::string modules = dir_.file("referee");
  auto install = run("timeout 180 npm install --silent --no-audit --no-fund --prefix " + modules + " hls-parser@0.16.1");
  // The outside parser needs npm and a network. Where it can't be had, the test ends here as
  // skipped; failures recorded before this point still count.
  if (install.status != 0 || !fs::exists(modules + "/node_modules/hls-parser")) {
    GTEST_SKIP() << "npm could not install hls-parser; the strict-mode check did not run";
  }
  const std::string script = dir_.file("referee.js");
  // The first argument is the parser's folder, the others are playlists. A rejected file sets the
  // exit code but the loop goes on, so one run names each file that fails.
  write_text(script,
             "const HLS = require(process.argv[2]);\n"
             "HLS.setOptions({strictMode: true});\n"
             "for (const file of process.argv.slice(3)) {\n"
             "  try { HLS.parse(require('fs').readFileSync(file, 'utf8')); }\n"
             "  catch (e) { console.log(file + ': ' + e.message); process.exitCode = 1; }\n"
             "}\n");
  write_text(dir_.file("low.m3u8"), text);
  write_text(dir_.file("high.m3u8"), report);
  write_text(dir_.file("master.m3u8"), master);
  auto judged = run("node " + script + " " + modules + "/node_modules/hls-parser " + dir_.file("low.m3u8") + " " +
                    dir_.file("high.m3u8") + " " + dir_.file("master.m3u8"));
  EXPECT_EQ(judged.status, 0) << judged.output;
}

}  // namespace
}  // namespace vp
