#include "proxy/vod/media_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "server/intake_turn.h"
#include "server/server_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScopedTempDir;

constexpr int32_t kChunk = 4096;
constexpr size_t kSize = 10000;

class MediaContextTest : public ::testing::Test {
 protected:
  MediaContextTest()
      : dir_("media-context"),
        upstream_([this](const RecordedRequest& request) {
          if (down_) return testing_support::reply(503, "down");
          testing_support::CannedResponse answer = testing_support::serve_file(request, dir_.file("file.bin"));
          if (paced_) {
            answer.trickle_bytes = 512;
            answer.trickle_delay_ms = 60;
          }
          if (cut_) answer.cut_after = 2000;
          return answer;
        }) {
    std::string body(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) body[i] = char(i % 253);
    std::ofstream(dir_.file("file.bin"), std::ios::binary) << body;
    body_ = body;
    config_.cache_dir = dir_.file("cache");
    config_.chunk_size = kChunk;
    config_.min_buffer_for_playback_ms = 0;
    config_.enable_first_request_prefetch = false;
    config_.max_http_retries = 0;
  }
  // The owner stops a context before its cache goes (background fetches hold it).
  ~MediaContextTest() override {
    if (context_) context_->stop();
  }
  std::shared_ptr<MediaContext> context() {
    if (!cache_) {
      cache_ = std::make_unique<MediaCache>(config_, nullptr);
      cache_->register_asset("m", upstream_.url("/file.bin"));
    }
    if (!context_) {
      context_ = std::make_shared<MediaContext>("m", upstream_.url("/file.bin"), config_, *cache_, nullptr,
                                                MediaContext::Headers{});
    }
    return context_;
  }
  HttpResponse get(const std::string& range) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/mp4/m/video.mp4";
    if (!range.empty()) request.headers["range"] = range;
    return context()->handle_request(request);
  }
  std::string header(const HttpResponse& r, const std::string& name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? "" : it->second;
  }

  HttpStreamResponse stream(const std::string& range) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/mp4/m/video.mp4";
    request.headers["range"] = range;
    return context()->stream_range(request);
  }
  // One call of the provider; false once the body ended.
  static bool pull(HttpStreamResponse& response, std::string& into) {
    if (!response.first_bytes.empty()) {
      into.append(response.first_bytes.begin(), response.first_bytes.end());
      response.first_bytes.clear();
      return true;
    }
    bool pending = false;
    std::vector<uint8_t> piece = response.data_provider(&pending);
    into.append(piece.begin(), piece.end());
    return !piece.empty() || pending;
  }
  static std::string rest_of(HttpStreamResponse& response, std::string into = {}) {
    for (int calls = 0; calls < 500 && pull(response, into); ++calls) {
    }
    return into;
  }
  void play_the_start_of_a_long_file_with_read_ahead();
  size_t files_in_cache_folder() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("cache"))) {
      if (entry.path().extension() != ".meta") ++count;
    }
    return count;
  }

  ScopedTempDir dir_;
  std::atomic<bool> down_{false};
  std::atomic<bool> paced_{false};
  std::atomic<bool> cut_{false};
  LoopbackHttpServer upstream_;
  std::string body_;
  VodProxyConfig config_;
  std::unique_ptr<MediaCache> cache_;
  std::shared_ptr<MediaContext> context_;
};

TEST_F(MediaContextTest, RangesResolveAgainstTheKnownTotal) {
  struct Case {
    std::string range;
    int32_t status;
    std::string content_range;
    size_t first, size;
  };
  for (const Case& c : std::vector<Case>{
           {"", 200, "", 0, kChunk},
           {"bytes=0-", 206, "bytes 0-4095/10000", 0, kChunk},
           {"bytes=9000-", 206, "bytes 9000-9999/10000", 9000, 1000},
           {"bytes=-500", 206, "bytes 9500-9999/10000", 9500, 500},
           {"bytes=100-9999", 206, "bytes 100-4195/10000", 100, kChunk},  // at most one chunk
           {"bytes=10000-", 416, "bytes */10000", 0, 0},
           {"bytes=5000-4000", 416, "bytes */10000", 0, 0},
           {"bytes=-0", 416, "bytes */10000", 0, 0},
           // Numbers near the 64-bit limit: no sum of them may overflow.
           {"bytes=9223372036854775807-", 416, "bytes */10000", 0, 0},
           {"bytes=9223372036854775000-9223372036854775807", 416, "bytes */10000", 0, 0},
           {"bytes=0-9223372036854775807", 206, "bytes 0-4095/10000", 0, kChunk},
           {"bytes=5--3", 416, "bytes */10000", 0, 0},
           {"items=0-5", 200, "", 0, kChunk}}) {
    HttpResponse r = get(c.range);
    SCOPED_TRACE(c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.content_range);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), body_.substr(c.first, c.size));
  }
}

TEST_F(MediaContextTest, MaxResponseBytesCapsAnswers) {
  config_.max_response_bytes = 1000;
  HttpResponse r = get("bytes=0-");
  EXPECT_EQ(header(r, "Content-Range"), "bytes 0-999/10000");
}

TEST_F(MediaContextTest, SuffixWithoutTotalAndFailuresAnswerClearly) {
  down_ = true;
  // Upstream's failure reaches the player as a gateway error, at once.
  EXPECT_EQ(get("bytes=-500").status, 502);
  // Without a known length a start near the limit is refused before any
  // sum is formed.
  EXPECT_EQ(get("bytes=9223372036854775807-").status, 416);
  EXPECT_EQ(get("bytes=9223372036854775807-9223372036854775807").status, 416);
  HttpResponse failed = get("bytes=0-99");
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(context()->stream_whole()->status, 502);
  context()->stop();
  HttpResponse stopped = get("bytes=0-99");
  EXPECT_EQ(std::string(stopped.body.begin(), stopped.body.end()), "Context stopped");
}

TEST_F(MediaContextTest, WholeStreamCarriesEveryByte) {
  auto stream = context()->stream_whole();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->headers.at("Content-Length"), std::to_string(kSize));
  std::string all;
  bool pending = false;
  for (auto piece = stream->data_provider(&pending); !piece.empty(); piece = stream->data_provider(&pending)) {
    all.append(piece.begin(), piece.end());
  }
  EXPECT_TRUE(all == body_);
  auto head = context()->stream_whole(true);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->data_provider(&pending).empty());
}

// Read-ahead of two chunks and a rewind window of one, over a 40-chunk file
// whose first bytes were asked for: the next far request is a seek.
void MediaContextTest::play_the_start_of_a_long_file_with_read_ahead() {
  config_.enable_parallel_fetch = true;
  config_.parallel_chunk_count = 2;
  config_.buffer_lead_target_bytes = 0;
  config_.rewind_buffer_bytes = kChunk;
  std::string big(40 * kChunk, 'x');
  std::ofstream(dir_.file("file.bin"), std::ios::binary | std::ios::trunc) << big;
  ASSERT_EQ(get("bytes=0-99").status, 206);
}

TEST_F(MediaContextTest, SeekStartsRewindAndForwardPrefetch) {
  ASSERT_NO_FATAL_FAILURE(play_the_start_of_a_long_file_with_read_ahead());
  EXPECT_EQ(get("bytes=" + std::to_string(20 * kChunk + 5) + "-").status, 206);
  // Rewind window: the chunk below the new position arrives in the background.
  EXPECT_TRUE(vp::test::eventually([&] { return cache_->has_chunk("m", 19 * kChunk); }));
  EXPECT_TRUE(cache_->has_chunk("m", 21 * kChunk));
}

// A streamed answer's first bytes never wait for its read-ahead: that starts
// once they are out, with the stream's next read.
TEST_F(MediaContextTest, AStreamedSeekStartsItsReadAheadOnceItsFirstBytesAreOut) {
  ASSERT_NO_FATAL_FAILURE(play_the_start_of_a_long_file_with_read_ahead());
  HttpStreamResponse answer = stream("bytes=" + std::to_string(20 * kChunk + 5) + "-");
  EXPECT_EQ(answer.status, 206);
  std::string bytes;
  ASSERT_TRUE(pull(answer, bytes));  // the first bytes, sent with the head
  EXPECT_FALSE(cache_->has_chunk("m", 19 * kChunk));
  ASSERT_TRUE(pull(answer, bytes));
  EXPECT_TRUE(vp::test::eventually([&] { return cache_->has_chunk("m", 19 * kChunk); }));
}

TEST_F(MediaContextTest, FirstBytesLeaveWhileTheChunkIsStillFilling) {
  paced_ = true;  // a chunk takes about half a second to arrive
  HttpStreamResponse answer = stream("bytes=0-");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.headers["Content-Range"], "bytes 0-9999/10000");
  EXPECT_EQ(answer.headers["Content-Length"], std::to_string(kSize));
  std::string first;
  ASSERT_TRUE(pull(answer, first));
  EXPECT_FALSE(first.empty());
  EXPECT_LT(first.size(), size_t(kChunk));
  EXPECT_FALSE(cache_->has_chunk("m", 0)) << "the first bytes waited for the whole chunk";
  EXPECT_TRUE(rest_of(answer, first) == body_) << "an open range ends at the end of the file";
  EXPECT_TRUE(vp::test::eventually([&] { return cache_->has_whole_chunk("m", 0); }));
}

// The server's thread that read a seek keeps the intake while the answer
// comes from the disk, and hands it on before it waits for the upstream.
TEST_F(MediaContextTest, TheIntakeIsKeptForTheDiskAndHandedOnBeforeAnUpstreamWait) {
  for (int64_t at : {int64_t{0}, int64_t{kChunk}}) {
    HttpStreamResponse filling = stream("bytes=" + std::to_string(at) + "-" + std::to_string(at + kChunk - 1));
    EXPECT_TRUE(rest_of(filling) == body_.substr(size_t(at), size_t(kChunk)));
  }
  ASSERT_TRUE(vp::test::eventually(
      [&] { return cache_->has_whole_chunk("m", 0) && cache_->has_whole_chunk("m", kChunk); }));
  paced_ = true;
  struct Case {
    int64_t start;
    bool handed_on;
  };
  // The first answer reaches into the second chunk, both on the disk; the
  // second needs the third chunk from the upstream.
  for (const Case& c : {Case{100, false}, Case{2 * kChunk + 7, true}}) {
    bool handed_on = false;
    bool bytes_were_there = false;
    HttpStreamResponse answer;
    {
      HeldIntakeTurn turn([&] {
        handed_on = true;
        bytes_were_there = cache_->has_chunk("m", c.start);
      });
      answer = stream("bytes=" + std::to_string(c.start) + "-" + std::to_string(c.start + kChunk - 1));
      EXPECT_FALSE(answer.first_bytes.empty()) << c.start;
      EXPECT_EQ(handed_on, c.handed_on) << c.start;
    }
    if (c.handed_on) {
      EXPECT_FALSE(bytes_were_there) << "handed on after the wait";
    }
    EXPECT_TRUE(rest_of(answer) == body_.substr(size_t(c.start), size_t(kChunk))) << c.start;
  }
}

TEST_F(MediaContextTest, ReadersOfOneFillingChunkShareOneFetchAndGetTheSameBytes) {
  paced_ = true;
  HttpStreamResponse whole = stream("bytes=0-4095");
  HttpStreamResponse later = stream("bytes=1000-4095");  // joins the fill under way
  std::string a, b;
  for (int calls = 0; calls < 500;) {
    bool more_a = pull(whole, a);
    bool more_b = pull(later, b);
    calls++;
    if (!more_a && !more_b) break;
  }
  EXPECT_TRUE(a == body_.substr(0, kChunk));
  EXPECT_TRUE(b == body_.substr(1000, kChunk - 1000));
  size_t chunk_fetches = 0;
  for (const RecordedRequest& request : upstream_.requests()) {
    if (request.headers.count("range") && request.headers.at("range") == "bytes=0-4095") ++chunk_fetches;
  }
  EXPECT_EQ(chunk_fetches, 1u);
}

TEST_F(MediaContextTest, AReaderFarPastAFillingChunkGetsItsBytesFromAFetchOfItsOwn) {
  EXPECT_TRUE(context()->learn_total_length());
  paced_ = true;  // the chunk's own fetch reaches byte 3500 only after about 400 ms
  HttpStreamResponse whole = stream("bytes=0-4095");
  HttpStreamResponse far = stream("bytes=3500-4095");
  std::string b;
  ASSERT_TRUE(pull(far, b));
  EXPECT_FALSE(b.empty());
  EXPECT_FALSE(cache_->has_chunk("m", 0)) << "the far reader waited for the whole chunk";
  bool own_run = false;
  for (const RecordedRequest& request : upstream_.requests()) {
    own_run = own_run || (request.headers.count("range") && request.headers.at("range") == "bytes=3500-4095");
  }
  EXPECT_TRUE(own_run);
  std::string a;
  for (int calls = 0; calls < 500;) {
    bool more_a = pull(whole, a);
    bool more_b = pull(far, b);
    calls++;
    if (!more_a && !more_b) break;
  }
  EXPECT_TRUE(a == body_.substr(0, kChunk));
  EXPECT_TRUE(b == body_.substr(3500, kChunk - 3500));
  // Both fetches wrote the chunk; it is stored once, whole.
  EXPECT_TRUE(vp::test::eventually([&] { return cache_->has_whole_chunk("m", 0); }));
  EXPECT_EQ(files_in_cache_folder(), 1u);
}

TEST_F(MediaContextTest, ACutUpstreamLeavesNoChunkFile) {
  EXPECT_TRUE(context()->learn_total_length());  // the probe is smaller than the cut
  cut_ = true;
  HttpStreamResponse answer = stream("bytes=0-4095");
  EXPECT_EQ(answer.status, 206);
  // What reaches the player is the file's bytes (a reader may fetch the rest
  // of a cut chunk again, piece by piece); only whole chunks are kept.
  std::string got = rest_of(answer);
  EXPECT_LE(got.size(), size_t(kChunk));
  EXPECT_TRUE(got == body_.substr(0, got.size()));
  EXPECT_FALSE(cache_->has_chunk("m", 0));
  EXPECT_EQ(files_in_cache_folder(), 0u);
  // The whole-file stream cut the same way keeps nothing either.
  auto whole = context()->stream_whole();
  ASSERT_TRUE(whole);
  const std::string streamed = rest_of(*whole);
  EXPECT_TRUE(streamed == body_.substr(0, streamed.size()));
  EXPECT_EQ(files_in_cache_folder(), 0u);
  // Once upstream is whole again the chunk is fetched anew and kept.
  cut_ = false;
  HttpResponse again = get("bytes=0-");
  EXPECT_TRUE(std::string(again.body.begin(), again.body.end()) == body_.substr(0, kChunk));
  EXPECT_TRUE(vp::test::eventually([&] { return cache_->has_whole_chunk("m", 0); }));
}

}  // namespace
}  // namespace vp
