// Provider data between windows: parts of at most 1 MiB, put back together
// in index order.
#include "services/window_data_chunks.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The sizes sit around the limit: exactly 1 MiB stays whole, one byte more adds a part of 1 byte,
// and 3.5 MiB gives three full parts and a half one of 524288 bytes.
TEST(WindowDataChunks, SplitsAtOneMebibyte) {
  const struct {
    qsizetype size;
    std::vector<qsizetype> parts;
  } cases[] = {{1048576, {1048576}}, {1048577, {1048576, 1}}, {3670016, {1048576, 1048576, 1048576, 524288}}, {5, {5}}};
  for (const auto& c : cases) {
    const auto parts = splitWindowDataChunk(QByteArray(c.size, 'x'));
    ASSERT_EQ(parts.size(), c.parts.size()) << c.size;
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].size(), c.parts[i]) << c.size << " part " << i;
  }
}

// Index 2 comes first and opens a buffer of three slots. Index 7 changes nothing, so the chunk
// still waits for index 1 and then reads "ABC".
TEST(WindowDataChunks, PartsArrivingOutOfOrderAssembleInIndexOrder) {
  WindowDataAssembler assembler;
  EXPECT_FALSE(assembler.addPart("channels", 2, 3, "C"));
  EXPECT_TRUE(assembler.pending("channels"));
  EXPECT_FALSE(assembler.addPart("channels", 0, 3, "A"));
  EXPECT_FALSE(assembler.addPart("channels", 7, 3, "?")) << "an index outside the buffer is dropped";
  const auto whole = assembler.addPart("channels", 1, 3, "B");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, "ABC");
  EXPECT_FALSE(assembler.pending("channels")) << "an assembled chunk is forgotten";
}

}  // namespace
}  // namespace app
