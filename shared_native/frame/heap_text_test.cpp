#include "frame/heap_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
