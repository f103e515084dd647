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
    if (state_ != State::kFilling || offset < 0 || offset >= capacity_) return 0;
    int64_t* end = nullptr;
    int64_t limit = capacity_;
    if (offset == head_end_) {
      end = &head_end_;
      if (tail_start_ >= 0) limit = tail_start_;
    } else if (tail_start_ >= 0 && offset == tail_end_) {
      end = &tail_end_;
    } else if (tail_start_ < 0 && offset > head_end_) {
      tail_start_ = tail_end_ = offset;
      end = &tail_end_;
    } else {
      return 0;
    }
    int64_t take = std::min<int64_t>(int64_t(size), limit - offset);
    if (take <= 0) return 0;
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_));
    std::memcpy(bytes_.get() + offset, data, size_t(take));
    *end += take;
    if (tail_start_ >= 0 && head_end_ >= tail_start_) {  // the head reached the tail: one run
      head_end_ = tail_end_;
      tail_start_ = tail_end_ = -1;
    }
    taken = size_t(take);
  }
  changed_.notify_all();
  return taken;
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
