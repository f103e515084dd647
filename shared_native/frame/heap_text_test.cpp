#include "frame/heap_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

TEST(HeapText, GrowsAndHandsOutItsBuffer) {
  catalog::util::HeapText text(4);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    text.append("abc", 3);
    text.push_back('-');
    expected += "abc-";
  }
  char* tail = text.tail(5);
  tail[0] = 'e';
  tail[1] = 'n';
  tail[2] = 'd';
  text.commit(tail + 3);
  expected += "end";
  EXPECT_EQ(text.view(), expected);
  char* out = text.release();
  EXPECT_EQ(std::string(out), expected);
  std::free(out);
  EXPECT_EQ(text.size(), 0u);
}

namespace {
// The "AnonHugePages" kilobytes of the mapping that holds `address`, or -1.
long huge_kilobytes_at(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = at >= from && at < to;
    } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
      return std::atol(line.c_str() + 14);
    }
  }
  return -1;
}

bool kernel_gives_huge_pages_on_advice() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(setting, text);
  return text.find("[never]") == std::string::npos && !text.empty();
}
}  // namespace

TEST(HeapText, ALargeTextIsWrittenIntoHugePages) {
  if (!kernel_gives_huge_pages_on_advice()) GTEST_SKIP() << "this kernel gives no transparent huge pages";
  constexpr size_t kBytes = size_t{32} << 20;
  catalog::util::HeapText text(kBytes);
  char* tail = text.tail(kBytes);
  std::memset(tail, 'x', kBytes);
  text.commit(tail + kBytes);
  // Huge pages are granted when free 2 MiB blocks exist; on a fragmented
  // machine the kernel may give fewer, but an advised text gets some.
  EXPECT_GT(huge_kilobytes_at(text.data() + kBytes / 2), 0);
}
