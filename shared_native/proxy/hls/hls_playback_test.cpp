// Real players through the HLS proxy: ffmpeg-made sets served by nginx (two
// AES-128 MPEG-TS variants with WebVTT subtitles, one fMP4 variant with an
// initialisation section), probed by ffprobe and played by VLC through
// /hls/<id>/master.m3u8; every playlist the proxy writes is checked by an
// outside parser (the npm hls-parser package).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "frame/text_util.h"
#include "support/command_run.h"
#include "support/vlc_player.h"
#include "support/nginx_server.h"
#include "support/test_files.h"
#include "proxy/proxy_test_support.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using testing_support::NginxServer;
using testing_support::ScopedTempDir;
using testing_support::read_file;
using vp::test::TableProxy;

using testing_support::CommandRun;
CommandRun run(const std::string& command) { return testing_support::run_command(command); }

// The parent folders are made first because an output stream does not create them; binary mode
// writes the bytes exactly as given.
void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Length of every encode and the duration the probes expect. With two-second segments it gives
// about six per variant. The handwritten subtitle playlist repeats the 12 as text, so both must
// change together.
constexpr double kSeconds = 12.0;

// One ffmpeg HLS encode of the test pattern into `folder`.
bool encode(const std::string& folder, const std::string& size, const std::string& options) {
  fs::create_directories(folder);
  // Ten frames a second with a keyframe every 20 frames puts a keyframe at each two-second mark,
  // where the HLS muxer can cut. `options` stands before the playlist path because ffmpeg applies
  // options to the output that follows them.
  std::string command = "timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                        ":rate=10 -f lavfi -i sine=frequency=440 -t " + std::to_string(int(kSeconds)) +
                        " -c:v libx264 -preset ultrafast -g 20 -c:a aac -f hls -hls_time 2 "
                        "-hls_playlist_type vod " + options + " " + folder + "/index.m3u8";
  return run(command).status == 0;
}

// The encoded media is made once and shared by all tests, which only read it. Each test gets its
// own cache folder and its own nginx, so cached segments and logged requests never carry over from
// one test to the next.
class HlsPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new ScopedTempDir("hls-playback-media");
    const std::string root = media_->path().string();
    // nginx workers can run under another user, so that user must be able to enter the folder.
    fs::permissions(root, fs::perms::all);
    // AES-128 set: the key URI climbs out of the variant folder ("..").
    write_text(root + "/ts/key.bin", "0123456789abcdef");
    // The first line is the key URI ffmpeg writes into the playlist, the second the local path it
    // reads the key from. Resolved against /ts/low/index.m3u8, "../key.bin" becomes /ts/key.bin,
    // so both variants share one key.
    write_text(root + "/ts/keyinfo", "../key.bin\n" + root + "/ts/key.bin\n");
    for (auto [name, size] : {std::pair{"low", "320x240"}, std::pair{"high", "640x480"}}) {
      std::string folder = root + "/ts/" + name;
      ASSERT_TRUE(encode(folder, size, "-hls_key_info_file " + root + "/ts/keyinfo -hls_segment_filename " +
                                           folder + "/seg%03d.ts"))
          << "ffmpeg could not make the " << name << " variant";
    }
    // One segment spans the whole 12 seconds, so the subtitle set needs a single WebVTT file.
    std::string vtt_list = "#EXTM3U\n#EXT-X-TARGETDURATION:12\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:12.0,\nen.vtt\n"
                           "#EXT-X-ENDLIST\n";
    write_text(root + "/ts/subs/en.m3u8", vtt_list);
    write_text(root + "/ts/subs/en.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\nHello from the proxy\n");
    // All URIs are relative to /ts/, and both variants name the group "subs". A walk from here
    // reaches three further playlists: low, high and the subtitles.
    write_text(root + "/ts/master.m3u8",
               "#EXTM3U\n"
               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=NO,"
               "AUTOSELECT=YES,URI=\"subs/en.m3u8\"\n"
               "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=300000,BANDWIDTH=400000,RESOLUTION=320x240,SUBTITLES=\"subs\"\n"
               "low/index.m3u8\n"
               "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=700000,BANDWIDTH=900000,RESOLUTION=640x480,SUBTITLES=\"subs\"\n"
               "high/index.m3u8\n");
    std::string fmp4 = root + "/fmp4/v";
    ASSERT_TRUE(encode(fmp4, "320x240", "-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 "
                                        "-hls_segment_filename " + fmp4 + "/seg%03d.m4s"))
        << "ffmpeg could not make the fMP4 set";
    // With one variant and no subtitles this set has two playlists in all, a number the parser
    // test relies on.
    write_text(root + "/fmp4/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240\n"
                                           "v/index.m3u8\n");
    // This runs last because it only reaches files that already exist. The execute bits are what
    // let other users enter the folders.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                        fs::perms::group_exec | fs::perms::others_exec);
    }
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  // The access log lies in the per-test folder, so `cache_dir_` must be constructed before
  // `nginx_`; the declaration order of the members ensures that.
  HlsPlaybackTest()
      : cache_dir_("hls-playback-cache"),
        nginx_({media_->path().string(), "", "", 1, "access_log " + cache_dir_.file("access.log") + ";"}) {}

  // Registers the nginx set under `id` and returns the proxy address a player opens. A wrong
  // answer is recorded as a failure without ending the test, as a function that returns a value
  // cannot use the ASSERT macros.
  std::string prepare(TableProxy& proxy, const std::string& id, const std::string& set) {
    std::string answer = vp::test::take_text(
        vod_proxy_prepare_hls_media(proxy.handle(), id.c_str(), nginx_.url("/" + set + "/master.m3u8").c_str(),
                                    nullptr, 2));
    EXPECT_NE(answer.find("/hls/" + id + "/master.m3u8"), std::string::npos) << answer;
    return proxy.url("/hls/" + id + "/master.m3u8");
  }

  // Requests nginx logged that hold `part`.
  size_t upstream_requests(const std::string& part) {
    std::istringstream log(read_file(cache_dir_.file("access.log")));
    size_t n = 0;
    // The comparison adds 0 or 1, so a line counts once however often it holds `part`.
    for (std::string line; std::getline(log, line);) n += line.find(part) != std::string::npos;
    return n;
  }

  double probe_duration(const std::string& url) {
    // The csv option strips section names and leaves a bare number for atof. The quotes keep the
    // shell from interpreting characters of the URL.
    CommandRun probe = run("timeout 120 ffprobe -v error -show_entries format=duration -of csv=p=0 '" + url + "'");
    EXPECT_EQ(probe.status, 0) << url;
    // A failed probe gives 0.0, which also fails the callers' check against 12 seconds.
    return probe.status == 0 ? std::atof(probe.output.c_str()) : 0.0;
  }

  // Static because the suite-wide setup runs without a fixture object.
  static ScopedTempDir* media_;
  // Keep this above `nginx_`: members are destroyed in reverse order, so the server goes before
  // the folder holding its log.
  ScopedTempDir cache_dir_;
  NginxServer nginx_;
};

ScopedTempDir* HlsPlaybackTest::media_ = nullptr;

TEST_F(HlsPlaybackTest, FfprobeReadsEachSetAndTheSecondRunComesFromTheCache) {
  for (const char* set : {"ts", "fmp4"}) {
    SCOPED_TRACE(set);
    TableProxy proxy(cache_dir_.file(std::string("cache-") + set));
    std::string master = prepare(proxy, set, set);
    // Anything from 11 to 13 seconds passes, since container durations need not match the
    // requested length exactly.
    EXPECT_NEAR(probe_duration(master), kSeconds, 1.0);
    auto context = proxy.core().find_hls_media(set);
    ASSERT_TRUE(context);
    // The prefetch runs beside the player's requests. Waiting here lets it finish before the
    // counters are read and the second run starts.
    context->wait_for_prefetch();
    // The leading space ties the match to the path in a logged request line, as in "GET
    // /ts/low/index.m3u8".
    EXPECT_GT(upstream_requests(std::string(" /") + set + "/"), 0u);
    // The log counts are cumulative, so these baselines separate the second run from the first.
    size_t requests = proxy.count("[HLS] Segment request: ");
    size_t from_cache = proxy.count("[HLS] Serving cached segment: ");
    EXPECT_NEAR(probe_duration(master), kSeconds, 1.0);
    context->wait_for_prefetch();
    // Without this check, a second run that requested nothing would pass the next comparison as 0
    // equal to 0.
    EXPECT_GT(proxy.count("[HLS] Segment request: "), requests);
    // Every segment request of the second run needs a cache hit: six new requests require six new
    // hits.
    EXPECT_EQ(proxy.count("[HLS] Serving cached segment: ") - from_cache,
              proxy.count("[HLS] Segment request: ") - requests)
        << "the second run did not come whole from the cache";
  }
}

TEST_F(HlsPlaybackTest, SubtitlesAreServedThroughTheProxy) {
  TableProxy proxy(cache_dir_.file("cache"));
  // With -f curl prints no body for an HTTP error, so a failed request shows up as a missing match
  // below.
  std::string master = run("timeout 60 curl -sf '" + prepare(proxy, "subs", "ts") + "'").output;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(master, match, std::regex("URI=\"(http://127\\.0\\.0\\.1:[0-9]+/sub/[^\"]+)\"")))
      << master;
  // `match` holds iterators into `master`, which is why the text is kept in a named variable. The
  // address is copied out before the next search overwrites `match`.
  std::string playlist = run("timeout 60 curl -sf '" + match[1].str() + "'").output;
  ASSERT_TRUE(std::regex_search(playlist, match, std::regex("(http://127\\.0\\.0\\.1:[0-9]+/seg/subs/[0-9a-f]+\\.vtt)")))
      << playlist;
  // "-D -" sends the response headers to standard output ahead of the body, so one string serves
  // both checks.
  CommandRun vtt = run("timeout 60 curl -s -D - '" + match[1].str() + "'");
  EXPECT_NE(vtt.output.find("Content-Type: text/vtt"), std::string::npos) << vtt.output;
  EXPECT_NE(vtt.output.find("Hello from the proxy"), std::string::npos) << vtt.output;
}

TEST_F(HlsPlaybackTest, VlcPlaysEachSet) {
  std::string home = cache_dir_.file("vlc-home");
  testing_support::prepare_vlc_home(home);
  for (const char* set : {"ts", "fmp4"}) {
    SCOPED_TRACE(set);
    TableProxy proxy(cache_dir_.file(std::string("cache-") + set));
    std::string master = prepare(proxy, set, set);
    // Six seconds is half of the media, enough to need several two-second segments without playing
    // to the end.
    CommandRun play = run(testing_support::vlc_command(home, "--play-and-exit --run-time 6", master));
    EXPECT_EQ(play.status, 0);
    // The exit status alone would not show that VLC fetched media through the proxy, so the
    // proxy's log is checked too.
    EXPECT_TRUE(proxy.logged("[HLS] Segment request: "));
    EXPECT_FALSE(proxy.logged("[HLS] Failed"));
  }
}

// Walks the proxy's playlists from the master and saves each one it wrote.
std::vector<std::string> collect_playlists(const std::string& master_url, const std::string& dir) {
  std::vector<std::string> files;
  std::vector<std::string> pending{master_url};
  std::set<std::string> seen;
  // Only /hls/ and /sub/ addresses are followed; /seg/ addresses are media. Stopping at a quote or
  // white space lets one pattern match both URI attributes and bare lines.
  const std::regex address("(http://127\\.0\\.0\\.1:[0-9]+/(hls|sub)/[^\"\\s]+)");
  while (!pending.empty()) {
    std::string url = pending.back();
    pending.pop_back();
    // A playlist reached by several paths is fetched once, which also ends the walk if playlists
    // refer to each other.
    if (!seen.insert(url).second) continue;
    std::string text = run("timeout 60 curl -sf '" + url + "'").output;
    // Numbered by the files saved so far, so playlist0.m3u8 is the master.
    std::string file = dir + "/playlist" + std::to_string(files.size()) + ".m3u8";
    write_text(file, text);
    files.push_back(file);
    for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) {
      pending.push_back((*it)[1].str());
    }
  }
  return files;
}

TEST_F(HlsPlaybackTest, AnOutsideParserAcceptsEveryPlaylistTheProxyWrites) {
  std::string modules = cache_dir_.file("referee");
  CommandRun install = run("timeout 180 npm install --silent --no-audit --no-fund --prefix " + modules +
                           " hls-parser@0.16.1");
  // Missing npm or network access skips the test instead of failing it, as neither says anything
  // about the proxy.
  if (install.status != 0 || !fs::exists(modules + "/node_modules/hls-parser")) {
    GTEST_SKIP() << "npm could not install hls-parser; the outside parser check did not run";
  }
  std::string script = cache_dir_.file("referee.js");
  // The script takes the parser's folder as its first argument because it lies outside the tree
  // npm installed into. Setting exitCode instead of exiting lets the loop report every rejected
  // file.
  write_text(script,
             "const HLS = require(process.argv[2]);\n"
             "const fs = require('fs');\n"
             // Without strict mode the parser only prints violations.
             "HLS.setOptions({strictMode: true});\n"
             "for (const file of process.argv.slice(3)) {\n"
             "  try { HLS.parse(fs.readFileSync(file, 'utf8')); }\n"
             "  catch (e) { console.log(file + ': ' + e.message); process.exitCode = 1; }\n"
             "}\n");
  for (const char* set : {"ts", "fmp4"}) {
    SCOPED_TRACE(set);
    TableProxy proxy(cache_dir_.file(std::string("cache-") + set));
    std::string dir = cache_dir_.file(std::string("written-") + set);
    std::vector<std::string> files = collect_playlists(prepare(proxy, set, set), dir);
    // Master, variants (and for the TS set the subtitle playlist).
    EXPECT_EQ(files.size(), std::string(set) == "ts" ? 4u : 2u);
    // The argument order must match the script: the parser's folder first, then the playlists.
    std::string command = "node " + script + " " + modules + "/node_modules/hls-parser";
    for (const auto& file : files) command += " " + file;
    CommandRun judged = run(command);
    EXPECT_EQ(judged.status, 0) << judged.output;
  }
}

}  // namespace
}  // namespace vp
