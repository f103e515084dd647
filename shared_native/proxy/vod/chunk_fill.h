#pragma once
// One cache chunk on its way from upstream. Fetches write bytes in order into
// at most two runs: the head from the chunk start, and a tail from the byte a
// player seeked to (fetched first, so the player need not wait for the bytes
// before it; the head follows and joins it). Two fetches may write the same
// run (a reader's own fetch of the tail and the head's fetch once it caught
// up): bytes a run already holds are skipped, so the one ahead extends it and
// the one behind only reads. Any number of readers copy what
// has arrived and wait for the rest, so a player is answered from the first
// bytes on instead of after the whole chunk. The fill never writes to the
// cache itself: the fetch stores the chunk once it is whole (MediaContext),
// so a cut transfer leaves no file behind.
//
// Ownership: held by shared_ptr (the context's table of fills, the fetch and
// each reader); the bytes stay readable after the fill ended.
// Threads: writers and readers; every member takes the fill's lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vp {

class ChunkFill {
 public:
  enum class State { kFilling, kStored, kFailed };

  // `capacity` bounds the bytes this chunk can hold (the chunk size).
  ChunkFill(int64_t start, int64_t capacity);

  int64_t start() const { return start_; }
  State state() const;

  // Writer: bytes at `offset` (from the chunk start) that reach past the end
  // of the head or of the tail, or open the tail beyond the head; returns how
  // many bytes were new (none for bytes already held, lying in a gap past the
  // tail, or after the fill ended). The buffer is allocated with the first
  // bytes, so a claimed chunk that is still waiting holds none.
  size_t write_at(int64_t offset, const uint8_t* data, size_t size);
  // Reserves an empty tail at `offset` for a fetch about to start there, so
  // that no second fetch is pointed at it. False when a tail exists, the
  // head already reaches `offset`, or the fill ended.
  bool claim_tail(int64_t offset);
  // claim_tail for a reader's own fetch of the run, which the chunk's fetch
  // then leaves alone; that helper calls helper_done when it ends.
  bool claim_run(int64_t offset);
  void helper_done();
  // The chunk's fetch, before it settles the chunk: waits until no helper
  // is writing it any more.
  void wait_for_helpers();
  // True for exactly one caller: the one that stores and ends the fill.
  bool take_completion();
  // True when bytes [0, size) have all arrived.
  bool holds(int64_t size) const;
  // The first offset the head still lacks.
  int64_t head_end() const;
  // Writer: ends the fill and wakes every reader.
  void finish(State state);
  // Writer, once the head holds everything: the bytes.
  const uint8_t* data() const { return bytes_.get(); }

  // Reader: waits at most `wait` until the byte at `offset` has arrived or
  // the fill ended, then appends up to `max_bytes` of the run holding it to
  // `out`. Returns the state seen.
  State read(int64_t offset, int64_t max_bytes, std::chrono::milliseconds wait, std::vector<uint8_t>& out);
  // Reader: waits until the fill ended.
  State wait_done();

 private:
  int64_t run_end_at(int64_t offset) const;  // end of the run holding offset, or -1

  const int64_t start_;
  const int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<uint8_t[]> bytes_;
  int64_t head_end_ = 0;
  int64_t tail_start_ = -1;  // -1: no tail
  int64_t tail_end_ = -1;
  State state_ = State::kFilling;
  bool completion_taken_ = false;
  int helpers_ = 0;
};

}  // namespace vp
