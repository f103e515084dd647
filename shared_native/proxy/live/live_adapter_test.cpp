// The upstream adapters against real peers on loopback: live HLS made by
// ffmpeg, AES-128 encrypted and in fMP4 with its initialisation section; a
// key method that cannot be delivered; stop while a transfer hangs; a
// redirect out of http.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>

#include "proxy/live/hls_adapter.h"
#include "proxy/live/http_ts_adapter.h"
#include "support/command_run.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/wait_until.h"

namespace vp {
namespace {

using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;
using Clock = std::chrono::steady_clock;

using testing_support::wait_until;

// What an adapter delivered: every data call's bytes, and the errors.
struct Delivery {
  // Guards both vectors: the adapter's callbacks append while the test thread counts.
  std::mutex mutex;
  std::vector<std::string> pieces;
  std::vector<std::string> errors;

  // The callbacks keep a pointer to this object, so the adapter must be stopped before the
  // Delivery goes. Each data call becomes one piece, which lets a test count calls as well as
  // compare bytes.
  void attach(UpstreamAdapter& adapter) {
    adapter.set_data_callback([this](const uint8_t* data, size_t count) {
      std::lock_guard lock(mutex);
      pieces.emplace_back(reinterpret_cast<const char*>(data), count);
    });
    adapter.set_error_callback([this](const std::string& message) {
      std::lock_guard lock(mutex);
      errors.push_back(message);
    });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return pieces.size();
  }
  size_t error_count() {
    std::lock_guard lock(mutex);
    return errors.size();
  }
  std::string joined() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
  }
};

// Runs the adapter until it reports trouble: the first error, checking that no byte came.
std::string first_error_and_no_bytes(UpstreamAdapter& adapter) {
  Delivery delivery;
  delivery.attach(adapter);
  adapter.start();
  bool reported = wait_until([&] { return delivery.error_count() > 0; }, 30000);
  // Stopped before the count, so a late byte cannot slip past the check, and before the local
  // Delivery that the callbacks point to is destroyed.
  adapter.stop();
  EXPECT_EQ(delivery.count(), 0u);
  std::lock_guard lock(delivery.mutex);
  // The placeholder avoids front() on an empty vector and makes the caller's comparison fail with
  // a readable text.
  return reported ? delivery.errors.front() : "<no error>";
}

// Files of the folder, by name, for every request path's last piece.
LoopbackHttpServer::Handler serve_folder(const ScopedTempDir& dir) {
  // The folder is captured by reference and must outlive the server; the tests declare it first
  // for that reason.
  return [&dir](const RecordedRequest& request) {
    // "/tv/live.m3u8" gives "live.m3u8". Without a slash, npos + 1 wraps to 0 and the whole target
    // is the name.
    std::string name = request.target.substr(request.target.rfind('/') + 1);
    return testing_support::serve_file(request, dir.file(name));
  };
}

// Frames ffprobe could decode from the first video stream, or -1 when it fails or prints nothing,
// a value no real count can equal.
int frames_in(const std::string& path) {
  auto probe = testing_support::run_command(
      "timeout 60 ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
      path);
  return probe.status == 0 && !probe.output.empty() ? std::stoi(probe.output) : -1;
}

// In a playlist, lines that are neither empty nor start with '#' are the segment URIs, kept here
// in playlist order.
std::vector<std::string> segment_names(const std::string& playlist) {
  std::vector<std::string> names;
  std::istringstream lines(playlist);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

// 4 s at 25 frames a second is 100 frames, the count the tests expect back. With a key frame every
// 25 frames, the one-second segments can be cut on time.
constexpr const char* kSource = "timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 4 ";

TEST(LiveAdapterTest, Aes128SegmentsReachThePlayerDecrypted) {
  ScopedTempDir dir("live-aes");
  std::string key(16, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = char(0x30 + 7 * i);
  testing_support::write_file(dir.file("stream.key"), key);
  // No IV line: each segment's IV is its media sequence number, which starts at 5 here.
  testing_support::write_file(dir.file("key_info"), "stream.key\n" + dir.file("stream.key") + "\n");
  // omit_endlist leaves out the end tag, so the finished playlist still reads as live; list size 0
  // keeps every segment in it.
  ASSERT_EQ(testing_support::run_command(std::string(kSource) +
                                         "-c:v mpeg2video -b:v 1M -g 25 -f hls -hls_time 1 -hls_list_size 0 "
                                         "-start_number 5 -hls_flags omit_endlist -hls_key_info_file " +
                                         dir.file("key_info") + " " + dir.file("live.m3u8"))
                .status,
            0);
  std::string playlist = testing_support::read_file(dir.file("live.m3u8"));
  // Proves that ffmpeg really encrypted; with plain segments the checks below would pass without
  // any decryption.
  ASSERT_NE(playlist.find("METHOD=AES-128"), std::string::npos) << playlist;
  const size_t segments = segment_names(playlist).size();
  ASSERT_GE(segments, 3u);

  LoopbackHttpServer upstream(serve_folder(dir));
  HlsAdapter adapter(upstream.url("/tv/live.m3u8"), std::make_shared<IptvLog>());
  Delivery delivery;
  delivery.attach(adapter);
  adapter.start();
  // Each segment arrives as one data call, so the number of calls tells when all of them are
  // there.
  ASSERT_TRUE(wait_until([&] { return delivery.count() >= segments; }, 60000)) << delivery.count();
  adapter.stop();
  EXPECT_EQ(delivery.error_count(), 0u);
  const std::string stream = delivery.joined();
  ASSERT_GT(stream.size(), 188u * 100);
  // Padding left on a segment would break the multiple of 188.
  ASSERT_EQ(stream.size() % 188, 0u);
  // Every packet must start with the sync byte. With CBC a wrong IV garbles just the first 16
  // bytes of a segment, so the packet at each segment's start matters most here.
  for (size_t at = 0; at < stream.size(); at += 188) ASSERT_EQ(stream[at], '\x47') << at;
  testing_support::write_file(dir.file("out.ts"), stream);
  EXPECT_EQ(frames_in(dir.file("out.ts")), 100);
  // The key was fetched once for all segments.
  size_t key_requests = 0;
  for (const auto& request : upstream.requests()) key_requests += request.target.find("stream.key") != std::string::npos;
  EXPECT_EQ(key_requests, 1u);
}

TEST(LiveAdapterTest, Fmp4InitialisationSectionComesFirst) {
  ScopedTempDir dir("live-fmp4");
  ASSERT_EQ(testing_support::run_command(std::string(kSource) +
                                         "-c:v mpeg4 -b:v 1M -g 25 -f hls -hls_time 1 -hls_list_size 0 "
                                         "-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 "
                                         "-hls_flags omit_endlist " +
                                         dir.file("live.m3u8"))
                .status,
            0);
  std::string playlist = testing_support::read_file(dir.file("live.m3u8"));
  // Makes sure there is a separate initialisation section to deliver, under the name served below.
  ASSERT_NE(playlist.find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos) << playlist;
  std::vector<std::string> names = segment_names(playlist);
  ASSERT_GE(names.size(), 3u);

  LoopbackHttpServer upstream(serve_folder(dir));
  HlsAdapter adapter(upstream.url("/tv/live.m3u8"), std::make_shared<IptvLog>());
  Delivery delivery;
  delivery.attach(adapter);
  adapter.start();
  // One more than the segments: without unit callbacks the section comes as a data call of its
  // own.
  ASSERT_TRUE(wait_until([&] { return delivery.count() >= names.size() + 1; }, 60000)) << delivery.count();
  // A later poll of the same playlist sends neither the section nor a segment again.
  upstream.wait_for_requests(upstream.requests().size() + 1, 10000);
  adapter.stop();
  std::string expected = testing_support::read_file(dir.file("init.mp4"));
  ASSERT_FALSE(expected.empty());
  for (const auto& name : names) expected += testing_support::read_file(dir.file(name));
  // The wait above accepts more calls than needed; this exact count, taken after the further poll
  // and the stop, catches anything sent twice.
  EXPECT_EQ(delivery.count(), names.size() + 1);
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the binary streams.
  EXPECT_TRUE(delivery.joined() == expected) << delivery.joined().size() << " " << expected.size();
  testing_support::write_file(dir.file("out.mp4"), delivery.joined());
  // The fragments cannot be decoded without the section's track description, so a full count also
  // shows that the joined stream plays.
  EXPECT_EQ(frames_in(dir.file("out.mp4")), 100);
}

TEST(LiveAdapterTest, AKeyMethodThatCannotBeDeliveredIsAnErrorAndNoBytes) {
  LoopbackHttpServer upstream([](const RecordedRequest& request) {
    // Anything but the playlist is answered with 188 bytes, so an adapter that fetched a segment
    // regardless would have something to deliver and fail the no-bytes check.
    if (request.target.find(".m3u8") == std::string::npos) return testing_support::reply(200, std::string(188, 'G'));
    return testing_support::reply(200,
                                  "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                  "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.bin\"\n#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n",
                                  "application/vnd.apple.mpegurl");
  });
  HlsAdapter adapter(upstream.url("/live.m3u8"), std::make_shared<IptvLog>());
  EXPECT_EQ(first_error_and_no_bytes(adapter), "Unsupported live HLS stream: Unsupported HLS encryption: SAMPLE-AES");
}

TEST(LiveAdapterTest, StopEndsAHangingTransferPromptly) {
  // Both adapters wait for an upstream that sends nothing for 20 s.
  LoopbackHttpServer upstream([](const RecordedRequest&) {
    CannedResponse slow = testing_support::reply(200, "#EXTM3U\n");
    slow.delay_ms = 20000;
    return slow;
  });
  std::vector<std::unique_ptr<UpstreamAdapter>> adapters;
  adapters.push_back(std::make_unique<HlsAdapter>(upstream.url("/a.m3u8"), std::make_shared<IptvLog>()));
  adapters.push_back(std::make_unique<HttpTsAdapter>(upstream.url("/a.ts"), std::make_shared<IptvLog>()));
  for (auto& adapter : adapters) {
    SCOPED_TRACE(adapter->name());
    // Taken anew for each adapter; otherwise the first one's connection would already satisfy the
    // second one's wait.
    size_t before = upstream.connections();
    adapter->start();
    // Waiting for the connection makes stop meet a transfer under way, not one that has yet to
    // begin.
    ASSERT_TRUE(wait_until([&] { return upstream.connections() > before; }, 10000));
    auto began = Clock::now();
    adapter->stop();
    // The transport stream adapter notices a stop in a progress call that comes about once a
    // second, hence more than 1 s; the limit is still far below the 20 s delay.
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(1500));
  }
}

TEST(LiveAdapterTest, TransportStreamRedirectOutOfHttpIsRefused) {
  // The adapter follows redirects, so the target's scheme is what has to stop this one.
  LoopbackHttpServer upstream(
      [](const RecordedRequest&) { return testing_support::redirect_to(302, "file:///etc/hostname"); });
  HttpTsAdapter adapter(upstream.url("/a.ts"), std::make_shared<IptvLog>());
  std::string error = first_error_and_no_bytes(adapter);
  // rfind from position 0 tests for a prefix; the rest of the message is libcurl's own wording.
  EXPECT_EQ(error.rfind("CURL error: ", 0), 0u) << error;
}

TEST(LiveAdapterTest, SlidingPlaylistPastTheMemoryLimitFetchesEverySegmentOnce) {
  // Each poll moves a 12-segment window on by 6: 132 segments in all, past the
  // 100 the adapter remembers, named so that "seg100" sorts before "seg99".
  std::atomic<int> polls{0};
  LoopbackHttpServer upstream([&](const RecordedRequest& request) {
    if (request.target.find(".m3u8") == std::string::npos) {
      return testing_support::reply(200, std::string(1, '\x47') + std::string(187, 'x'), "video/mp2t");
    }
    // Poll 1 serves segments 0 to 11, poll 2 serves 6 to 17, so half of each window is repeated.
    // From poll 21 on the window rests at 120 to 131, which makes 132 segments in all.
    int first = std::min(polls++, 20) * 6;
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = first; i < first + 12; ++i) text += "#EXTINF:1,\nseg" + std::to_string(i) + ".ts\n";
    return testing_support::reply(200, text, "application/vnd.apple.mpegurl");
  });
  HlsAdapter adapter(upstream.url("/live.m3u8"), std::make_shared<IptvLog>());
  Delivery delivery;
  delivery.attach(adapter);
  adapter.start();
  // Polls 21 to 24 all serve the last window, which gives a repeated fetch the chance to show.
  ASSERT_TRUE(wait_until([&] { return polls.load() > 23; }, 90000)) << polls.load();
  adapter.stop();
  std::map<std::string, int> fetched;
  for (const auto& request : upstream.requests()) {
    if (request.target.find(".ts") != std::string::npos) ++fetched[request.target];
  }
  EXPECT_EQ(fetched.size(), 132u);
  // The number of targets alone would hide a repeat, so each one's count is checked too.
  for (const auto& [target, count] : fetched) EXPECT_EQ(count, 1) << target;
  EXPECT_EQ(delivery.count(), 132u);
}

}  // namespace
}  // namespace vp
