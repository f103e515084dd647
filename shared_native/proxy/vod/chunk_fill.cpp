#include "proxy/vod/chunk_fill.h"

#include <algorithm>
#include <cstring>

namespace vp {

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
    // Copies [from, to) of this write into place; `from` lies within it.
    auto place = [&](int64_t from, int64_t to) {
      if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_));
      std::memcpy(bytes_.get() + from, data + (from - offset), size_t(to - from));
      taken += size_t(to - from);
    };
    if (tail_start_ < 0 && offset > head_end_) {
      tail_start_ = tail_end_ = offset;
    }
    for (;;) {
      const int64_t head_limit = tail_start_ >= 0 ? tail_start_ : capacity_;
      if (offset <= head_end_ && head_end_ < stop && head_end_ < head_limit) {
        int64_t to = std::min(stop, head_limit);
        place(head_end_, to);
        head_end_ = to;
      }
      if (tail_start_ >= 0 && head_end_ >= tail_start_) {  // the head reached the tail: one run
        head_end_ = std::max(head_end_, tail_end_);
        tail_start_ = tail_end_ = -1;
        continue;
      }
      break;
    }
    if (tail_start_ >= 0 && offset <= tail_end_ && tail_end_ < stop) {
      place(tail_end_, stop);
      tail_end_ = stop;
    }
  }
  if (taken > 0) changed_.notify_all();
  return taken;
}

bool ChunkFill::claim_tail(int64_t offset) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kFilling || tail_start_ >= 0 || offset <= head_end_ || offset >= capacity_) return false;
  tail_start_ = tail_end_ = offset;
  return true;
}

bool ChunkFill::claim_run(int64_t offset) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kFilling || tail_start_ >= 0 || offset <= head_end_ || offset >= capacity_) return false;
  tail_start_ = tail_end_ = offset;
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
  return size > 0 && head_end_ >= size;
}

int64_t ChunkFill::head_end() const {
  std::lock_guard lock(mutex_);
  return head_end_;
}

void ChunkFill::finish(State state) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kFilling) return;
    state_ = state;
  }
  changed_.notify_all();
}

int64_t ChunkFill::run_end_at(int64_t offset) const {
  if (offset < head_end_) return head_end_;
  if (tail_start_ >= 0 && offset >= tail_start_ && offset < tail_end_) return tail_end_;
  return -1;
}

ChunkFill::State ChunkFill::read(int64_t offset, int64_t max_bytes, std::chrono::milliseconds wait,
                                 std::vector<uint8_t>& out) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return run_end_at(offset) >= 0 || state_ != State::kFilling; });
  int64_t run_end = run_end_at(offset);
  int64_t take = std::min(run_end - offset, max_bytes);
  if (run_end >= 0 && take > 0) out.insert(out.end(), bytes_.get() + offset, bytes_.get() + offset + take);
  return state_;
}

ChunkFill::State ChunkFill::wait_done() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state_ != State::kFilling; });
  return state_;
}

}  // namespace vp
