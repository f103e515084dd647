#pragma once
// A growing text on the C heap that is handed out through the function table
// without a final copy: release() gives the caller the buffer itself, which
// it frees with zenthra_free_string. Large texts ask the kernel for huge
// pages, so writing tens of megabytes does not take a page fault every 4 KiB.
// One owner, one thread.

#include <cstddef>
#include <string_view>
#include <utility>

namespace catalog::util {

class HeapText {
 public:
  // Reserves `capacity` bytes (plus the NUL); throws std::bad_alloc.
  explicit HeapText(size_t capacity = 4096);
  ~HeapText();
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  HeapText(HeapText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HeapText& operator=(HeapText&&) = delete;

  // Raises the capacity to at least `bytes`.
  void reserve(size_t bytes) {
    if (bytes > capacity_) grow(bytes - size_);
  }

  void append(const char* data, size_t size) {
    if (size_ + size > capacity_) grow(size);
    __builtin_memcpy(data_ + size_, data, size);
    size_ += size;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }

  // Room for `bytes` more at the end: write there, then commit(end).
  char* tail(size_t bytes) {
    if (size_ + bytes > capacity_) grow(bytes);
    return data_ + size_;
  }
  void commit(const char* end) { size_ = static_cast<size_t>(end - data_); }

  size_t size() const { return size_; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_, size_}; }

  // The NUL-terminated text; the object is empty afterwards.
  char* release();

 private:
  void grow(size_t extra);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // bytes usable for text; one more is allocated for the NUL
};

}  // namespace catalog::util
