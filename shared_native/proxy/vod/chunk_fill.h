#pragma once
// One cache chunk on its way from upstream. The fetch appends bytes in order;
// any number of readers copy what has arrived and wait for the rest, so a
// player is answered from the first bytes on instead of after the whole chunk.
// The fill never writes to the cache itself: the fetch stores the chunk once
// it is whole (MediaContext), so a cut transfer leaves no file behind.
//
// Ownership: held by shared_ptr (the context's table of fills, the fetch and
// each reader); the bytes stay readable after the fill ended.
// Threads: one writer, many readers; every member takes the fill's lock.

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
  int64_t filled() const;
  State state() const;

  // Writer: bytes beyond the capacity are dropped. The buffer is allocated
  // with the first bytes, so a claimed chunk that is still waiting holds none.
  void append(const uint8_t* data, size_t size);
  // Writer: ends the fill and wakes every reader.
  void finish(State state);
  // Writer, after the last append: the bytes held.
  const uint8_t* data() const { return bytes_.get(); }

  // Reader: waits at most `wait` until bytes beyond `offset` (from the chunk
  // start) have arrived or the fill ended, then appends up to `max_bytes` of
  // them to `out`. Returns the state seen.
  State read(int64_t offset, int64_t max_bytes, std::chrono::milliseconds wait, std::vector<uint8_t>& out);
  // Reader: waits until the fill ended.
  State wait_done();

 private:
  const int64_t start_;
  const int64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<uint8_t[]> bytes_;
  int64_t filled_ = 0;
  State state_ = State::kFilling;
};

}  // namespace vp
