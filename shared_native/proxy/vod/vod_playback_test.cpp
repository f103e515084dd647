// Real players and clients through the proxy: an ffmpeg-made MP4 with its
// index at the end, served by nginx, probed by ffprobe, played by VLC from
// the middle, and fetched by curl with the ranges players send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/loopback_http_server.h"
#include "support/command_run.h"
#include "support/vlc_player.h"
#include "support/wait_until.h"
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

constexpr const char* kConfig =
    R"({"chunk_size":262144,"min_buffer_for_playback_ms":0,"enable_parallel_fetch":true})";

using testing_support::CommandRun;
CommandRun run(const std::string& command) { return testing_support::run_command(command); }

class VodPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_dir_ = new ScopedTempDir("vod-playback-media");
    fs::permissions(media_dir_->path(), fs::perms::all);
    // The default MP4 muxer writes the index ("moov") after the media data.
    CommandRun made = run("timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i "
                   "sine=frequency=440 -t 120 -c:v libx264 -preset ultrafast -g 20 -c:a aac " +
                   media_dir_->file("film.mp4"));
    ASSERT_EQ(made.status, 0) << "ffmpeg could not make the test film";
    film_ = read_file(media_dir_->file("film.mp4"));
  }
  static void TearDownTestSuite() {
    delete media_dir_;
    media_dir_ = nullptr;
  }

  VodPlaybackTest() : cache_dir_("vod-playback-cache"), nginx_({media_dir_->path().string()}) {}

  std::string curl(const TableProxy& proxy, const std::string& range, const std::string& body_file) {
    std::string range_option = range.empty() ? "" : " -H 'Range: bytes=" + range + "'";
    return run("timeout 60 curl -s -D - -o " + body_file + range_option + " " + proxy.url("/mp4/film/video.mp4"))
        .output;
  }

  static ScopedTempDir* media_dir_;
  static std::string film_;
  ScopedTempDir cache_dir_;
  NginxServer nginx_;
};

ScopedTempDir* VodPlaybackTest::media_dir_ = nullptr;
std::string VodPlaybackTest::film_;

TEST_F(VodPlaybackTest, FfprobeReadsTheIndexAtTheEnd) {
  TableProxy proxy(cache_dir_.file("c"), kConfig);
  proxy.prepare("film", nginx_.url("/film.mp4"));
  CommandRun probe = run("timeout 60 ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                  proxy.url("/mp4/film/video.mp4"));
  ASSERT_EQ(probe.status, 0);
  EXPECT_NEAR(std::stod(probe.output), 120.0, 0.5);
}

TEST_F(VodPlaybackTest, VlcPlaysFromTheMiddle) {
  TableProxy proxy(cache_dir_.file("c"), kConfig);
  proxy.prepare("film", nginx_.url("/film.mp4"));
  std::string home = cache_dir_.file("vlc-home");
  testing_support::prepare_vlc_home(home);
  // The player runs until it has jumped to the index at the end and on to
  // the bytes at 60 s: a fixed run time was too short on a loaded two-core
  // machine, where the player had not read past the header when it ended.
  const auto reaches_the_end = [&] {
    CacheReport report = proxy.core().cache().report("film");
    return !report.spans.empty() && report.spans.back().second == int64_t(film_.size());
  };
  {
    testing_support::VlcFramePlayer player(home, proxy.url("/mp4/film/video.mp4"), 25, "--start-time 60");
    EXPECT_TRUE(testing_support::wait_until(
        [&] { return proxy.logged("[Media] Detected seek: ") && reaches_the_end() && player.frames() > 0; },
        120000, 100))
        << player.log();
  }
  EXPECT_TRUE(proxy.logged("[Media] Detected seek: "));
  CacheReport report = proxy.core().cache().report("film");
  EXPECT_EQ(report.total_bytes, int64_t(film_.size()));
  ASSERT_FALSE(report.spans.empty());
  EXPECT_EQ(report.spans.back().second, int64_t(film_.size())) << report.to_json();
}

TEST_F(VodPlaybackTest, CurlRangesAndTheWholeFile) {
  const int64_t size = int64_t(film_.size());
  TableProxy proxy(cache_dir_.file("c"), kConfig);
  proxy.prepare("film", nginx_.url("/film.mp4"));
  std::string body = cache_dir_.file("body");

  // An open range is answered to the end of the file, across every chunk.
  std::string head = curl(proxy, "0-", body);
  EXPECT_NE(head.find("HTTP/1.1 206"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Range: bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size)),
            std::string::npos)
      << head;
  EXPECT_TRUE(read_file(body) == film_) << "the open range's body differs from the file";

  head = curl(proxy, "-500", body);
  EXPECT_NE(head.find("Content-Range: bytes " + std::to_string(size - 500) + "-" + std::to_string(size - 1)),
            std::string::npos)
      << head;
  EXPECT_EQ(read_file(body), film_.substr(size_t(size - 500)));

  head = curl(proxy, std::to_string(size) + "-", body);
  EXPECT_NE(head.find("HTTP/1.1 416"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Range: bytes */" + std::to_string(size)), std::string::npos) << head;

  // A named end far beyond one chunk gets exactly its bytes.
  head = curl(proxy, "1000-" + std::to_string(size - 1000), body);
  EXPECT_NE(head.find("Content-Range: bytes 1000-" + std::to_string(size - 1000) + "/"), std::string::npos) << head;
  EXPECT_TRUE(read_file(body) == film_.substr(1000, size_t(size - 2000 + 1))) << "the closed range differs";

  head = curl(proxy, "", body);
  EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(size)), std::string::npos) << head;
  EXPECT_TRUE(read_file(body) == film_) << "the whole body differs from the file";
}

// ffmpeg reads a film straight through with one open range: every frame
// must arrive, from upstream (cold) and from the cache (warm).
TEST_F(VodPlaybackTest, FfmpegDecodesEveryFrameColdAndWarm) {
  CommandRun counted = run("timeout 120 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 " + media_dir_->file("film.mp4"));
  ASSERT_EQ(counted.status, 0);
  const int frames = std::stoi(counted.output);
  TableProxy proxy(cache_dir_.file("c"), kConfig);
  proxy.prepare("film", nginx_.url("/film.mp4"));
  for (const char* pass : {"cold", "warm"}) {
    SCOPED_TRACE(pass);
    CommandRun read = run("timeout 120 ffmpeg -v error -nostdin -i " + proxy.url("/mp4/film/video.mp4") +
                          " -map 0:v:0 -f null - -progress pipe:1");
    EXPECT_EQ(read.status, 0);
    size_t at = read.output.rfind("frame=");
    ASSERT_NE(at, std::string::npos) << read.output;
    EXPECT_EQ(std::stoi(read.output.substr(at + 6)), frames);
  }
}

// A movie whose upstream refuses it: the player hears the refusal at once,
// and however often players ask, upstream is asked once until the media is
// prepared again for a new playback.
TEST_F(VodPlaybackTest, ADeadMovieIsRefusedAtOnceWithoutAStorm) {
  for (int status : {404, 403, 410}) {
    SCOPED_TRACE(status);
    testing_support::LoopbackHttpServer dead(
        [status](const testing_support::RecordedRequest&) { return testing_support::reply(status, "no"); });
    TableProxy proxy(cache_dir_.file("c"), R"({"chunk_size":262144,"retry_on_410_gone":false})");
    proxy.prepare("film", dead.url("/film.mp4"));
    const std::string url = proxy.url("/mp4/film/video.mp4");
    std::string home = cache_dir_.file("vlc-home");
    testing_support::prepare_vlc_home(home);
    run(testing_support::vlc_command(home, "--play-and-exit --run-time 3", url, 30));
    run("timeout 30 ffmpeg -v error -nostdin -i " + url + " -f null -");
    for (const std::string& range : {std::string(), std::string("0-"), std::string("1000-1999")}) {
      std::string head = curl(proxy, range, cache_dir_.file("body"));
      EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(status), 0), 0u) << head;
    }
    EXPECT_LE(dead.requests().size(), 3u);
    EXPECT_GE(dead.requests().size(), 1u);
    // A new playback asks again.
    const size_t before = dead.requests().size();
    proxy.prepare("film", dead.url("/film.mp4"));
    curl(proxy, "0-", cache_dir_.file("body"));
    EXPECT_GT(dead.requests().size(), before);
  }
}

TEST_F(VodPlaybackTest, ARefusedOrSilentUpstreamIsAGatewayError) {
  std::string refused_url;
  {
    testing_support::LoopbackHttpServer gone;
    refused_url = gone.url("/film.mp4");
  }
  testing_support::LoopbackHttpServer silent([](const testing_support::RecordedRequest&) {
    testing_support::CannedResponse late = testing_support::reply(200, "late");
    late.delay_ms = 14000;
    return late;
  });
  struct Case {
    std::string upstream;
    std::string status;
  };
  for (const Case& c : {Case{refused_url, "502"}, Case{silent.url("/film.mp4"), "504"}}) {
    SCOPED_TRACE(c.status);
    TableProxy proxy(cache_dir_.file("c"), R"({"chunk_size":262144,"http_retry_backoff_ms":10})");
    proxy.prepare("film", c.upstream);
    std::string head = curl(proxy, "0-", cache_dir_.file("body"));
    EXPECT_EQ(head.rfind("HTTP/1.1 " + c.status, 0), 0u) << head;
  }
}

TEST_F(VodPlaybackTest, CacheSurvivesARestart) {
  std::string folder = cache_dir_.file("c");
  std::string before;
  {
    TableProxy proxy(folder, kConfig);
    proxy.prepare("film", nginx_.url("/film.mp4"));
    curl(proxy, "0-", cache_dir_.file("body"));
    curl(proxy, "-500", cache_dir_.file("body"));
    before = vp::test::take_text(vod_proxy_cache_report(proxy.handle(), "film"));
  }
  TableProxy again(folder, kConfig);
  again.prepare("film", nginx_.url("/film.mp4"));
  EXPECT_EQ(vp::test::take_text(vod_proxy_cache_report(again.handle(), "film")), before);
  EXPECT_NE(before.find("\"total_bytes\":" + std::to_string(film_.size())), std::string::npos) << before;
}

TEST_F(VodPlaybackTest, UpstreamIgnoringRangesIsCutAfterTheBytesNeeded) {
  // Answers every request with the whole file and status 200.
  testing_support::LoopbackHttpServer plain([](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, film_, "video/mp4");
  });
  TableProxy proxy(cache_dir_.file("c"), R"({"chunk_size":262144,"min_buffer_for_playback_ms":0,)"
                                         R"("enable_first_request_prefetch":false})");
  proxy.prepare("film", plain.url("/film.mp4"));
  std::string body = cache_dir_.file("body");
  std::string head = curl(proxy, "600000-600099", body);
  EXPECT_NE(head.find("Content-Range: bytes 600000-600099/" + std::to_string(film_.size())), std::string::npos)
      << head;
  EXPECT_EQ(read_file(body), film_.substr(600000, 100));
  // Stored from the start in whole chunks up to the one holding the range, not the whole file.
  CacheReport report = proxy.core().cache().report("film");
  EXPECT_GE(report.contiguous_bytes, 600100);
  EXPECT_LE(report.contiguous_bytes, 3 * 262144);
}

}  // namespace
}  // namespace vp
