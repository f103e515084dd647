#include "frame/heap_text.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace catalog::util {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Below this a text is a few thousand small pages at most; the advice would
// cover little or nothing once aligned.
constexpr size_t kHugeAdviceFloor = size_t{4} << 20;

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes).
// glibc serves blocks this large from their own mapping, so the advice never
// reaches memory that other allocations share. Advice is a hint: a kernel
// without huge pages refuses it, and the text works the same.
void advise_huge_pages(char* data, size_t bytes) {
  if (bytes < kHugeAdviceFloor) return;
  const auto first = reinterpret_cast<uintptr_t>(data);
  const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
}  // namespace

HeapText::HeapText(size_t capacity) {
  data_ = static_cast<char*>(std::malloc(capacity + 1));
  if (!data_) throw std::bad_alloc();
  capacity_ = capacity;
  advise_huge_pages(data_, capacity_);
}

HeapText::~HeapText() { std::free(data_); }

void HeapText::grow(size_t extra) {
  size_t wanted = capacity_ * 2;
  if (wanted < size_ + extra) wanted = size_ + extra;
  char* bigger = static_cast<char*>(std::realloc(data_, wanted + 1));
  if (!bigger) throw std::bad_alloc();
  data_ = bigger;
  capacity_ = wanted;
  advise_huge_pages(data_, capacity_);
}

char* HeapText::release() {
  data_[size_] = '\0';
  char* out = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return out;
}

}  // namespace catalog::util
