/*
 * Drives ChunkFill from one thread with patterned bytes and checks both the counts its writes
 * return and the bytes read back. Reads use a zero wait, so one that finds nothing returns at
 * once. The first test replays overlapping writes until the chunk is whole; the second covers
 * claims, the bound on runs and the end of a fill.
 */
#include "proxy/vod/chunk_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vp {
namespace {

constexpr int64_t kCapacity = 100;

// Each value follows from its offset, 73 for offset 10, and none repeats within the 100 bytes, so
// data copied to a wrong place is noticed.
std::vector<uint8_t> bytes_of(int64_t from, int64_t to) {
  std::vector<uint8_t> out;
  for (int64_t i = from; i < to; ++i) out.push_back(uint8_t(i * 7 + 3));
  return out;
}

size_t write(ChunkFill& fill, int64_t from, int64_t to) {
  std::vector<uint8_t> data = bytes_of(from, to);
  return fill.write_at(from, data.data(), data.size());
}

std::vector<uint8_t> read_now(ChunkFill& fill, int64_t offset, int64_t max_bytes = kCapacity) {
  std::vector<uint8_t> out;
  fill.read(offset, max_bytes, std::chrono::milliseconds(0), out);
  return out;
}

// Two fetches writing one chunk: a reader's own fetch of the run past a seek
// and the chunk's fetch from its start, in any order and overlap.
TEST(ChunkFill, TwoWritersOfOneRunKeepOnlyNewBytesAndMeetWhole) {
  struct Step {
    int64_t from, to;
    size_t fresh;  // bytes the write adds
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"head overtaken by the run it reaches",
       {{60, 80, 20}, {0, 30, 30}, {30, 65, 30}, {65, 90, 10}, {80, 100, 10}}},
      {"run overtaken by the head", {{50, 60, 10}, {0, 55, 50}, {55, 75, 15}, {60, 70, 0}, {75, 100, 25}}},
      {"a write in a gap opens a run that the head joins", {{0, 10, 10}, {40, 50, 10}, {20, 30, 10}, {10, 100, 70}}},
      {"three runs, the last one first", {{80, 90, 10}, {50, 60, 10}, {20, 55, 30}, {0, 40, 20}, {55, 100, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkFill fill(0, kCapacity);
    // In the first case 30..65 meets the run 60..80 and adds 30 bytes; the joined run ends at 80,
    // so 65..90 adds only 10.
    for (const Step& step : c.steps) EXPECT_EQ(write(fill, step.from, step.to), step.fresh) << step.from;
    EXPECT_TRUE(fill.holds(kCapacity));
    EXPECT_EQ(read_now(fill, 0), bytes_of(0, kCapacity));
  }
}

TEST(ChunkFill, ARunIsClaimedOnlyFarFromTheRunBeforeItAndReadOnlyWhereBytesArrived) {
  ChunkFill fill(0, kCapacity);
  EXPECT_EQ(write(fill, 0, 10), 10u);
  EXPECT_FALSE(fill.claim_run(5, 0)) << "the head already holds it";
  // Offset 30 is exactly 20 past the head's end, and a claim needs more than the distance.
  EXPECT_FALSE(fill.claim_run(30, 20)) << "the head gets there soon";
  ASSERT_TRUE(fill.claim_run(70, 20));
  // The claimed run counts although it is empty: it ends at 70, only 10 short of 80.
  EXPECT_FALSE(fill.claim_run(80, 20)) << "close behind the claimed run";
  EXPECT_TRUE(read_now(fill, 70).empty());
  EXPECT_EQ(write(fill, 70, 75), 5u);
  EXPECT_EQ(read_now(fill, 72), bytes_of(72, 75));
  EXPECT_EQ(read_now(fill, 3, 4), bytes_of(3, 7));
  EXPECT_TRUE(read_now(fill, 20).empty());
  size_t claimed = 1;
  // The run at 70 takes one of the eight places, so the claims from 12 to 24 succeed and the one
  // at 26 is refused.
  for (int64_t at = 12; at < 70 && fill.claim_tail(at); at += 2) ++claimed;
  EXPECT_EQ(claimed, ChunkFill::kMaxRuns) << "runs are bounded";

  EXPECT_TRUE(fill.take_completion());
  EXPECT_FALSE(fill.take_completion()) << "a chunk is stored by one writer only";
  // Matches the one claim_run that succeeded; without it the next call would block, as the fill
  // has not ended.
  fill.helper_done();
  fill.wait_for_helpers();  // returns: the helper is gone
  fill.finish(ChunkFill::State::kFailed);
  EXPECT_EQ(write(fill, 10, 20), 0u) << "an ended fill takes nothing";
}

}  // namespace
}  // namespace vp
