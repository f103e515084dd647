#include "frame/heap_text.h"

#include <cstdlib>
#include <new>

namespace catalog::util {

HeapText::HeapText(size_t capacity) {
  data_ = static_cast<char*>(std::malloc(capacity + 1));
  if (!data_) throw std::bad_alloc();
  capacity_ = capacity;
}

HeapText::~HeapText() { std::free(data_); }

void HeapText::grow(size_t extra) {
  size_t wanted = capacity_ * 2;
  if (wanted < size_ + extra) wanted = size_ + extra;
  char* bigger = static_cast<char*>(std::realloc(data_, wanted + 1));
  if (!bigger) throw std::bad_alloc();
  data_ = bigger;
  capacity_ = wanted;
}

char* HeapText::release() {
  data_[size_] = '\0';
  char* out = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return out;
}

}  // namespace catalog::util
