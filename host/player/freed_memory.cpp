#include "freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvel::player {

namespace {
// glibc's own starting threshold; fixed, it no longer grows.
constexpr int kLargeBlockBytes = 128 * 1024;
constexpr int kHeaps = 4;
}  // namespace

void KeepLargeBlocksReturnable() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_ARENA_MAX, kHeaps);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace orvel::player
