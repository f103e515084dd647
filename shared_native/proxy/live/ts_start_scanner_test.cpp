/*
 * Checks the scanner on hand-made packets, on input that is not a transport stream and on a
 * channel encoded by ffmpeg. The streams go through playable_after, which feeds them piece by
 * piece and reports how many bytes it took, so the same stream can be tried with different piece
 * sizes and must give its answer at the same packet.
 */
#include "proxy/live/ts_start_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "proxy/live/ts_test_packets.h"
#include "testing/test_files.h"

namespace vp {
namespace {

using namespace ts_test;

// The byte count after which the scanner first says playable, fed in pieces of `piece` bytes (0: random sizes).
size_t playable_after(const Bytes& stream, size_t piece, uint32_t seed = 7) {
  TsStartScanner scanner;
  // The fixed seed makes the random piece sizes, 1 to 400 bytes, the same on every run.
  std::mt19937 random(seed);
  size_t fed = 0;
  while (fed < stream.size()) {
    size_t n = piece ? piece : 1 + random() % 400;
    n = std::min(n, stream.size() - fed);
    scanner.feed(stream.data() + fed, n);
    fed += n;
    if (scanner.playable()) return fed;
  }
  // 0 can stand for never, since a playable answer takes at least one whole packet.
  return 0;
}

TEST(TsStartScanner, PlayableAtTheFirstRandomAccessPointAfterTheTablesInAnyPieceSizes) {
  const Bytes video_only_delta = packet(0x100, true, h264_pes(1));
  struct Case {
    const char* name;
    Bytes stream;
    size_t playable_packets;  // whole packets up to the playable one; 0 = never
  };
  const Bytes tables = join({packet(0, true, pat(0x1000)), packet(0x1000, true, pmt({{0x1B, 0x100}, {0x0F, 0x101}}))});
  // In the first case the audio PES in fourth place must not count, because the map lists video;
  // the flag on the fifth packet decides although its NAL type is 1. In the map-first case PID
  // 0x1000 is still unknown when the map passes, so the later IDR belongs to no known stream. The
  // audio-only case skips its third packet, which does not start a unit.
  const std::vector<Case> cases = {
      {"flagged random access", join({tables, video_only_delta, packet(0x101, true, {0, 0, 1, 0xC0}),
                                      packet(0x100, true, h264_pes(1), true)}),
       5},
      {"IDR without the flag", join({tables, video_only_delta, packet(0x100, true, h264_pes(5))}), 4},
      {"key frame before the tables", join({packet(0x100, true, h264_pes(5), true), tables, video_only_delta}), 0},
      {"map before the program table", join({packet(0x1000, true, pmt({{0x1B, 0x100}})),
                                             packet(0, true, pat(0x1000)), packet(0x100, true, h264_pes(5))}),
       0},
      {"audio-only program", join({packet(0, true, pat(0x1000)), packet(0x1000, true, pmt({{0x0F, 0x101}})),
                                   packet(0x101, false, {1, 2, 3}), packet(0x101, true, {0, 0, 1, 0xC0})}),
       4},
      {"HEVC IRAP", join({packet(0, true, pat(0x1000)), packet(0x1000, true, pmt({{0x24, 0x100}})),
                          packet(0x100, true, {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0, 0, 0, 1, 19 << 1, 1})}),
       3},
  };
  for (const Case& c : cases) {
    const size_t expected = c.playable_packets * 188;
    for (size_t piece : {size_t{188}, size_t{1}, size_t{1000}, size_t{0}}) {
      const size_t got = playable_after(c.stream, piece);
      if (c.playable_packets == 0) {
        EXPECT_EQ(got, 0u) << c.name << " piece " << piece;
      } else {
        // The answer comes with the piece that completes the playable packet.
        EXPECT_GE(got, expected) << c.name << " piece " << piece;
        // The answer may overshoot by less than one piece: up to 999 bytes for pieces of 1000, and
        // up to 399 for random ones, which is why the margin is at least 400.
        EXPECT_LT(got, expected + std::max<size_t>(piece, 400)) << c.name << " piece " << piece;
      }
    }
  }
}

TEST(TsStartScanner, ResynchronisesOnGarbageAndRecognisesStreamsThatAreNotTransportStreams) {
  // None of the three leading bytes is the sync byte, so the scanner must drop them and lock on to
  // the fourth.
  Bytes stream = join({Bytes{0x00, 0x12, 0x34}, packet(0, true, pat(0x1000)),
                       packet(0x1000, true, pmt({{0x1B, 0x100}})), packet(0x100, true, h264_pes(5))});
  EXPECT_GT(playable_after(stream, 1), 0u);

  TsStartScanner text;
  // The letter 'a' is 0x61, so no byte looks like a sync and the single feed skips 6026 bytes,
  // past the 6016 limit.
  const std::string body(TsStartScanner::kProbeBytes + 10, 'a');
  text.feed(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  EXPECT_TRUE(text.not_transport_stream());
  EXPECT_FALSE(text.playable());
}

TEST(TsStartScanner, AnFfmpegChannelIsPlayableWithinItsFirstKeyFrame) {
  testing_support::ScopedTempDir dir("ts-start");
  const std::string path = dir.file("channel.ts");
  const std::string command =
      "timeout 120 ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=frequency=440 "
      "-t 3 -c:v libx264 -preset ultrafast -g 50 -b:v 4M -c:a aac -f mpegts '" + path + "'";
  // The test fails rather than skips where ffmpeg, its libx264 encoder or the timeout command is
  // not available.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = testing_support::read_file(path);
  const Bytes stream(text.begin(), text.end());
  const size_t at = playable_after(stream, 0);
  ASSERT_GT(at, 0u);
  // The limit is 524288 bytes, a quarter of kInitialStartThreshold and about one second at the
  // target rate of 4 Mbit/s. With -g 50 at 25 frames a second, key frames can lie two seconds
  // apart.
  EXPECT_LT(at, size_t{2097152} / 4) << "the first key frame should come long before the refill cushion";
}

}  // namespace
}  // namespace vp
