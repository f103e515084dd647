#pragma once
// One cache chunk on its way from upstream. Fetches write bytes in order into
// a few runs: the head from the chunk start, and runs from bytes players
// seeked to (fetched first, so a player need not wait for the bytes before
// its own; each run goes on to the chunk's end, and a run that reaches the
// next one joins it). Two fetches may write the same run (one that joined
// another, or the head's fetch catching up): bytes a run already holds are
// skipped, so the one ahead extends it and the one behind learns that it is
// behind. Any number of readers copy what has arrived and wait for the rest,
// so a player is answered from the first bytes on instead of after the whole
// chunk. The fill never writes to the cache itself: the fetch stores the
// chunk once it is whole (MediaContext), so a cut transfer leaves no file
// behind.
//
// Ownership: held by shared_ptr (the context's table of fills, the fetches
// and each reader); the bytes stay readable after the fill ended.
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
  // Runs beyond the head, at most: a chunk takes few seeks before it is whole.
  static constexpr size_t kMaxRuns = 8;

  // `capacity` bounds the bytes this chunk can hold (the chunk size).
  ChunkFill(int64_t start, int64_t capacity);

  int64_t start() const { return start_; }
  State state() const;

  // Writer: bytes at `offset` (from the chunk start); what reaches past the
  // end of a run extends it, and bytes outside every run open a run of their
  // own while there is room. Returns how many bytes were new (none for bytes
  // already held or after the fill ended). The buffer is allocated with the
  // first bytes, so a claimed chunk that is still waiting holds none.
  size_t write_at(int64_t offset, const uint8_t* data, size_t size);
  // Reserves an empty run at `offset` for a fetch about to start there, when
  // the run before it ends more than `distance` bytes short of it (so it
  // will not soon get there) and there is room. False otherwise or after
  // the fill ended.
  bool claim_tail(int64_t offset, int64_t distance = 0);
  // claim_tail for a reader's own fetch of the run (a helper of the chunk's
  // fetch), which calls helper_done when it ends.
  bool claim_run(int64_t offset, int64_t distance);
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
  struct Run {
    int64_t start;
    int64_t end;
  };
  int64_t run_end_at(int64_t offset) const;  // end of the run holding offset, or -1
  bool claim_locked(int64_t offset, int64_t distance);

  const int64_t start_;
  const int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::vector<Run> runs_{{0, 0}};  // sorted and apart; the first is the head
  State state_ = State::kFilling;
  bool completion_taken_ = false;
  int helpers_ = 0;
};

}  // namespace vp
