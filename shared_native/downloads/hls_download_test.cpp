/*
 * Runs the download manager against two kinds of server. nginx serves streams made by ffmpeg, to
 * show that picking a variant, decrypting and reading byte ranges give exact and playable files; a
 * scripted loopback server gives small or slow answers, to reach failures, pauses and restarts at
 * a known point. The tests start the manager, enqueue items, wait for recorded events and then
 * compare file bytes, error texts or request counts. The commands ffmpeg, ffprobe and openssl must
 * be on the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "downloads/download_test_support.h"
#include "support/loopback_http_server.h"
#include "support/nginx_server.h"

using namespace downloads_test;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

// Returns the command's standard output, binary bytes included. The exit status is not looked at,
// and a pipe that cannot be opened gives an empty text, so callers must check what they get.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The byte is unsigned, so the shift gives an index from 0 to 15: 0x1f becomes digits[1] and
  // digits[15], "1f".
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// Six seconds of test picture and tone in two variants made by ffmpeg: "hi"
// (320x240, AES-128, three segment files) and "lo" (160x120, one file read
// in byte ranges), under a master playlist that lists the lower one first.
struct VodFixture {
  std::string root;
  std::string key = patterned(16);
  explicit VodFixture(const std::string& folder) : root(folder) {
    std::filesystem::create_directories(root + "/hi");
    std::filesystem::create_directories(root + "/lo");
    write_file(root + "/enc.key", key);
    // First the key's address as the playlist will state it, which resolves to the server's root,
    // then the local file from which ffmpeg reads it.
    write_file(root + "/key.info", "/enc.key\n" + root + "/enc.key\n");
    const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc=duration=6:size=";
    // At 25 frames a second, -g 50 puts a key frame every 2 seconds, which is where -hls_time 2
    // can cut: 6 seconds give the 3 segments that the test expects.
    const std::string tail = ":rate=25 -f lavfi -i sine=frequency=440:duration=6 -c:v libx264 -preset ultrafast -g 50 "
                             "-c:a aac -f hls -hls_time 2 -hls_playlist_type vod ";
    // EXPECT, because gtest's ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(std::system((source + "320x240" + tail + "-hls_key_info_file " + root + "/key.info -hls_segment_filename " +
                           root + "/hi/seg%d.ts " + root + "/hi/index.m3u8").c_str()), 0);
    EXPECT_EQ(std::system((source + "160x120" + tail + "-hls_flags single_file " + root + "/lo/index.m3u8").c_str()), 0);
    write_file(root + "/master.m3u8",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120\nlo/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\nhi/index.m3u8\n");
  }
  // The plain text of the hi variant, decrypted by openssl segment by segment.
  std::string hi_plain() const {
    std::string plain;
    const std::string iv = hex(std::string(16, '\0'));
    for (int i = 0; i < 3; ++i) {
      plain += run("openssl aes-128-cbc -d -K " + hex(key) + " -iv " + iv + " -in " + root + "/hi/seg" +
                   std::to_string(i) + ".ts");
    }
    return plain;
  }
};

std::string probe(const std::string& file) {
  return run("ffprobe -v error -show_entries format=duration:stream=width -of default=nw=1 " + file);
}

// Gives 0 when ffprobe printed no duration, which fails the lower bound in the tests. 9 is the
// length of "duration=", so "duration=6.02" gives 6.02.
double probed_duration(const std::string& probed) {
  size_t at = probed.find("duration=");
  return at == std::string::npos ? 0 : std::stod(probed.substr(at + 9));
}

struct HlsDownloadTest : ManagerFixture {};

}  // namespace

TEST_F(HlsDownloadTest, HighestVariantOfAnEncryptedVodBecomesOnePlayableFile) {
  VodFixture vod(temp.file("vod"));
  testing_support::NginxOptions options;
  options.root = vod.root;
  options.extra_server = "location = /play { default_type application/vnd.apple.mpegurl; alias " + vod.root +
                         "/master.m3u8; }";
  testing_support::NginxServer nginx(options);
  manager->set_max_concurrent(4);
  manager->start();
  // By its path despite the query; by its content type; a media playlist in byte ranges.
  manager->enqueue(item_text("query", nginx.url("/master.m3u8?token=a.mp4"), path("query.ts")));
  manager->enqueue(item_text("typed", nginx.url("/play"), path("typed.ts")));
  manager->enqueue(item_text("ranges", nginx.url("/lo/index.m3u8"), path("ranges.ts")));
  for (const char* id : {"query", "typed", "ranges"}) ASSERT_TRUE(events.wait_for_status(id, "completed")) << id;

  const std::string expected = vod.hi_plain();
  // An openssl that failed would leave the expected text empty, and an equally empty download
  // would then pass the comparison.
  ASSERT_GT(expected.size(), 100000u);
  for (const char* name : {"query.ts", "typed.ts"}) {
    EXPECT_TRUE(read_file(path(name)) == expected) << name;
    const std::string probed = probe(path(name));
    // Only the hi variant is 320 wide, and it comes second in the master playlist, so taking the
    // first entry would fail here.
    EXPECT_NE(probed.find("width=320"), std::string::npos) << probed;
    EXPECT_GT(probed_duration(probed), 5.5) << probed;
  }
  const std::string item_text_of_query = item("query");
  EXPECT_NE(item_text_of_query.find("\"is_hls\":true,\"hls_segments_total\":3,\"hls_segments_downloaded\":3"),
            std::string::npos)
      << item_text_of_query;
  EXPECT_TRUE(read_file(path("ranges.ts")) == read_file(vod.root + "/lo/index.ts"));
  EXPECT_GT(probed_duration(probe(path("ranges.ts"))), 5.5);
}

namespace {

// Scripted HLS answers: four segments of distinct bytes, trickled while
// `slow` is set; "/live.m3u8" has no end.
struct ScriptedHls {
  // Different bytes and lengths make a missing, repeated or swapped segment visible. The second
  // has 31000 - 7 = 30993 bytes, the number that within_second_segment uses.
  std::vector<std::string> segments = {patterned(30000), patterned(31000).substr(7), std::string(29000, 's'),
                                       std::string(28000, 't')};
  std::atomic<bool> slow{false};
  std::mutex mutex;
  std::map<std::string, int> requested;
  // Must stay the last member: it is then destroyed first, and its handler uses the members above.
  LoopbackHttpServer server{[this](const RecordedRequest& r) {
    {
      std::lock_guard lock(mutex);
      ++requested[r.target];
    }
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 4; ++i) list += "#EXTINF:2,\nseg" + std::to_string(i) + ".ts\n";
    if (r.target == "/live.m3u8") return testing_support::reply(200, list);
    if (r.target == "/vod.m3u8") return testing_support::reply(200, list + "#EXT-X-ENDLIST\n");
    for (int i = 0; i < 4; ++i) {
      if (r.target != "/seg" + std::to_string(i) + ".ts") continue;
      CannedResponse answer = testing_support::reply(200, segments[size_t(i)], "video/mp2t");
      // Progress events come at least 500 ms apart, so a segment must take longer than that for
      // one to fall inside it: 30000 / 2000 = 15 pieces, 60 ms apart.
      if (slow.load()) {
        answer.trickle_bytes = 2000;
        answer.trickle_delay_ms = 60;  // about 0.9 s a segment: progress comes mid-segment
      }
      return answer;
    }
    return testing_support::reply(404, "<html>missing</html>", "text/html");
  }};
  std::string joined(size_t count) const {
    std::string all;
    for (size_t i = 0; i < count; ++i) all += segments[i];
    return all;
  }
};

}  // namespace

TEST_F(HlsDownloadTest, FailuresAreClearAndLeaveNoPartialSegment) {
  ScriptedHls hls;
  // Segment 2 of this list answers with an error page.
  LoopbackHttpServer broken([&](const RecordedRequest& r) {
    if (r.target == "/seg2.ts") return testing_support::reply(404, "<html>gone</html>", "text/html");
    // Every path other than the playlist and seg2 gives 20000 bytes, so segments 0 and 1 make up
    // the 40000 expected at the end.
    return testing_support::reply(200, r.target == "/broken.m3u8" ? "#EXTM3U\n#EXTINF:2,\nseg0.ts\n#EXTINF:2,\nseg1.ts\n"
                                                                    "#EXTINF:2,\nseg2.ts\n#EXT-X-ENDLIST\n"
                                                                  : std::string(20000, 'b'));
  });
  manager->set_max_concurrent(4);
  manager->start();
  manager->enqueue(item_text("live", hls.server.url("/live.m3u8"), path("live.ts")));
  manager->enqueue(item_text("absent", hls.server.url("/absent.m3u8"), path("absent.ts")));
  manager->enqueue(item_text("broken", broken.url("/broken.m3u8"), path("broken.ts")));
  for (const char* id : {"live", "absent", "broken"}) ASSERT_TRUE(events.wait_for_status(id, "failed")) << id;
  auto error_of = [&](const std::string& id) {
    std::string json = item(id);
    // The offset 9 is the length of the quoted name, the colon and the opening quote. The text
    // ends at the next quote, so this works for messages without escaped quotes.
    size_t at = json.find("\"error\":\"") + 9;
    return json.substr(at, json.find('"', at) - at);
  };
  EXPECT_EQ(error_of("live"), "Live HLS streams cannot be downloaded (the playlist has no EXT-X-ENDLIST)");
  EXPECT_EQ(error_of("absent"), "Failed to fetch master playlist: HTTP 404");
  EXPECT_EQ(error_of("broken"), "Failed to download segment 2: HTTP 404");
  EXPECT_EQ(read_file(path("broken.ts")), std::string(40000, 'b'));
}

namespace {

// A progress event of item "v" while its second segment is under way.
bool within_second_segment(const std::string& event) {
  const std::string prefix = EventRecorder::progress_prefix("v") + "\"bytes_downloaded\":";
  if (event.rfind(prefix, 0) != 0) return false;
  const int64_t bytes = std::stoll(event.substr(prefix.size()));
  // The first segment ends at 30000 and the second at 60993; both ends are excluded, so events
  // sent between segments do not match.
  return bytes > 30000 && bytes < 30000 + 30993;
}

}  // namespace

TEST_F(HlsDownloadTest, PauseAndResumeAppendTheRemainingSegmentsOnce) {
  ScriptedHls hls;
  hls.slow = true;
  manager->start();
  manager->enqueue(item_text("v", hls.server.url("/vod.m3u8"), path("v.ts")));
  // Paused part-way through a segment: its partial bytes must not stay.
  ASSERT_TRUE(events.wait_for(within_second_segment));
  manager->pause("v");
  ASSERT_TRUE(events.wait_for_status("v", "paused"));
  hls.slow = false;
  manager->resume("v");
  ASSERT_TRUE(events.wait_for_status("v", "completed"));
  EXPECT_TRUE(read_file(path("v.ts")) == hls.joined(4));
  std::lock_guard lock(hls.mutex);
  // Segment 0 was whole before the pause, so it must not be requested again.
  EXPECT_EQ(hls.requested["/seg0.ts"], 1);
  EXPECT_EQ(hls.requested["/vod.m3u8"], 4);  // master and media, twice
}

TEST_F(HlsDownloadTest, StopAndRestartContinueWithTheUnfinishedSegment) {
  ScriptedHls hls;
  hls.slow = true;
  manager->start();
  manager->enqueue(item_text("v", hls.server.url("/vod.m3u8"), path("v.ts")));
  ASSERT_TRUE(events.wait_for(within_second_segment));
  manager.reset();  // as at exit
  hls.slow = false;
  // The item is not enqueued again: the new manager must find it, with its segment count, in what
  // the first one stored.
  manager = make_manager();
  manager->start();
  ASSERT_TRUE(events.wait_for_status("v", "completed"));
  EXPECT_TRUE(read_file(path("v.ts")) == hls.joined(4));
  std::lock_guard lock(hls.mutex);
  EXPECT_EQ(hls.requested["/seg0.ts"], 1);
  // Requested once before the restart, where it was cut short, and once after it.
  EXPECT_EQ(hls.requested["/seg1.ts"], 2);
}
