/*
 * Holds one chunk's bytes in a single buffer, with a sorted list of runs that tells which parts
 * have arrived. Writers claim and extend runs under mutex_ and then signal changed_; readers, the
 * wait for helpers and wait_done all sleep on that condition, each with its own predicate. Once
 * the state leaves kFilling it stays as it is and no write or claim succeeds. Helpers therefore
 * have to be waited for before finish is called.
 */
#include "proxy/vod/chunk_fill.h"

#include <algorithm>
#include <cstring>

namespace vp {

// A negative capacity becomes 0, which puts every offset out of range for writes and claims.
ChunkFill::ChunkFill(int64_t start, int64_t capacity) : start_(start), capacity_(std::max<int64_t>(capacity, 0)) {}

ChunkFill::State ChunkFill::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

size_t ChunkFill::write_at(int64_t offset, const uint8_t* data, size_t size) {
  size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kFilling || offset < 0 || offset >= capacity_ || size == 0) return 0;
    const int64_t stop = std::min<int64_t>(offset + int64_t(size), capacity_);
    auto inside = [&](const Run& run) { return run.start <= offset && offset <= run.end; };
    // Without room for another run the claim fails, yet the loop still extends a later run whose
    // end lies within the written span; the bytes ahead of that run are dropped.
    if (std::none_of(runs_.begin(), runs_.end(), inside)) claim_locked(offset, 0);
    for (size_t i = 0; i < runs_.size(); ++i) {
      Run& run = runs_[i];
      for (;;) {
        // A run grows only up to the next one, whose bytes are held already. Writing 30..65 over
        // runs 0..30 and 60..80 copies 30 bytes and leaves one run 0..80.
        const int64_t limit = i + 1 < runs_.size() ? runs_[i + 1].start : capacity_;
        if (offset <= run.end && run.end < stop && run.end < limit) {
          const int64_t to = std::min(stop, limit);
          if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_));
          std::memcpy(bytes_.get() + run.end, data + (run.end - offset), size_t(to - run.end));
          taken += size_t(to - run.end);
          run.end = to;
        }
        if (i + 1 >= runs_.size() || run.end < runs_[i + 1].start) break;
        run.end = std::max(run.end, runs_[i + 1].end);  // reached the next run: one run
        // Only elements behind i move, so the reference run stays valid and the inner loop can go
        // on towards the following run.
        runs_.erase(runs_.begin() + ptrdiff_t(i) + 1);
      }
    }
  }
  if (taken > 0) changed_.notify_all();
  return taken;
}

bool ChunkFill::claim_locked(int64_t offset, int64_t distance) {
  // runs_ includes the head, so a size equal to kMaxRuns still leaves room for one more. Offset 0
  // belongs to the head.
  if (state_ != State::kFilling || offset <= 0 || offset >= capacity_ || runs_.size() > kMaxRuns) return false;
  auto after = std::upper_bound(runs_.begin(), runs_.end(), offset,
                                [](int64_t at, const Run& run) { return at < run.start; });
  const Run& before = *std::prev(after);  // the head starts at 0, so one lies before
  // With a distance of 20, a run ending at 10 refuses offset 30 and allows 31.
  if (offset - before.end <= distance || offset <= before.end) return false;
  runs_.insert(after, Run{offset, offset});
  return true;
}

bool ChunkFill::claim_tail(int64_t offset, int64_t distance) {
  std::lock_guard lock(mutex_);
  return claim_locked(offset, distance);
}

bool ChunkFill::claim_run(int64_t offset, int64_t distance) {
  std::lock_guard lock(mutex_);
  if (!claim_locked(offset, distance)) return false;
  // Counted under the same lock as the claim, so wait_for_helpers cannot see the run without its
  // helper.
  ++helpers_;
  return true;
}

void ChunkFill::helper_done() {
  {
    std::lock_guard lock(mutex_);
    if (helpers_ > 0) --helpers_;
  }
  changed_.notify_all();
}

void ChunkFill::wait_for_helpers() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return helpers_ == 0 || state_ != State::kFilling; });
}

bool ChunkFill::take_completion() {
  std::lock_guard lock(mutex_);
  if (completion_taken_) return false;
  completion_taken_ = true;
  return true;
}

bool ChunkFill::holds(int64_t size) const {
  std::lock_guard lock(mutex_);
  return size > 0 && runs_.front().end >= size;
}

int64_t ChunkFill::head_end() const {
  std::lock_guard lock(mutex_);
  return runs_.front().end;
}

void ChunkFill::finish(State state) {
  {
    std::lock_guard lock(mutex_);
    // The first end wins: a late kFailed cannot undo kStored.
    if (state_ != State::kFilling) return;
    state_ = state;
  }
  changed_.notify_all();
}

int64_t ChunkFill::run_end_at(int64_t offset) const {
  for (const Run& run : runs_) {
    if (offset >= run.start && offset < run.end) return run.end;
  }
  return -1;
}

ChunkFill::State ChunkFill::read(int64_t offset, int64_t max_bytes, std::chrono::milliseconds wait,
                                 std::vector<uint8_t>& out) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return run_end_at(offset) >= 0 || state_ != State::kFilling; });
  int64_t run_end = run_end_at(offset);
  int64_t take = std::min(run_end - offset, max_bytes);
  // When no run holds offset, run_end is -1 and take means nothing, hence the test of run_end
  // first. Bytes that arrived before a failure are still handed out.
  if (run_end >= 0 && take > 0) out.insert(out.end(), bytes_.get() + offset, bytes_.get() + offset + take);
  return state_;
}

ChunkFill::State ChunkFill::wait_done() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state_ != State::kFilling; });
  return state_;
}

}  // namespace vp
