#include "frame/heap_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace catalog::util {

namespace {
constexpr size_t kHugePageThreshold = size_t{8} << 20;

void advise_huge_pages(char* data, size_t size) {
  if (size < kHugePageThreshold || std::getenv("NOHUGE")) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  // Only a hint: a kernel without transparent huge pages keeps small ones.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

HeapText::HeapText(size_t capacity) {
  data_ = static_cast<char*>(std::malloc(capacity + 1));
  if (!data_) throw std::bad_alloc();
  capacity_ = capacity;
  advise_huge_pages(data_, capacity_ + 1);
}

HeapText::~HeapText() { std::free(data_); }

void HeapText::grow(size_t extra) {
  size_t wanted = capacity_ * 2;
  if (wanted < size_ + extra) wanted = size_ + extra;
  char* bigger = static_cast<char*>(std::realloc(data_, wanted + 1));
  if (!bigger) throw std::bad_alloc();
  data_ = bigger;
  capacity_ = wanted;
  advise_huge_pages(data_, capacity_ + 1);
}

char* HeapText::release() {
  data_[size_] = '\0';
  char* out = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return out;
}

}  // namespace catalog::util
