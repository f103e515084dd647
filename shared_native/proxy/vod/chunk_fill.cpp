#include "proxy/vod/chunk_fill.h"

#include <algorithm>
#include <cstring>

namespace vp {

ChunkFill::ChunkFill(int64_t start, int64_t capacity) : start_(start), capacity_(std::max<int64_t>(capacity, 0)) {}

int64_t ChunkFill::filled() const {
  std::lock_guard lock(mutex_);
  return filled_;
}

ChunkFill::State ChunkFill::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ChunkFill::append(const uint8_t* data, size_t size) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kFilling) return;
    int64_t take = std::min<int64_t>(int64_t(size), capacity_ - filled_);
    if (take <= 0) return;
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_));
    std::memcpy(bytes_.get() + filled_, data, size_t(take));
    filled_ += take;
  }
  changed_.notify_all();
}

void ChunkFill::finish(State state) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kFilling) return;
    state_ = state;
  }
  changed_.notify_all();
}

ChunkFill::State ChunkFill::read(int64_t offset, int64_t max_bytes, std::chrono::milliseconds wait,
                                 std::vector<uint8_t>& out) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return filled_ > offset || state_ != State::kFilling; });
  int64_t take = std::min(filled_ - offset, max_bytes);
  if (take > 0) out.insert(out.end(), bytes_.get() + offset, bytes_.get() + offset + take);
  return state_;
}

ChunkFill::State ChunkFill::wait_done() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state_ != State::kFilling; });
  return state_;
}

}  // namespace vp
