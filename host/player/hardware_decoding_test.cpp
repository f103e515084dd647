/*
 * Runs the decoder choice on temporary folders in place of /dev/dri, so the result does not depend
 * on the machine's GPU.
 */
#include "hardware_decoding.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace orvel::player {
namespace {

TEST(HardwareDecodingTest, OnOnlyWhereARenderNodeOpens) {
  const auto root = std::filesystem::temp_directory_path() / ("hwdec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "none");
  std::filesystem::create_directories(root / "card-only");
  std::ofstream(root / "card-only" / "card0").put('x');
  std::filesystem::create_directories(root / "render");
  // A plain file will do: the lookup checks only the "renderD" prefix and that the entry opens for
  // reading and writing.
  std::ofstream(root / "render" / "renderD128").put('x');
  // "missing" is never created, so it covers the listing error.
  const struct {
    const char* folder;
    const char* want;
  } cases[] = {{"none", "--avcodec-hw=none"},
               {"missing", "--avcodec-hw=none"},
               {"card-only", "--avcodec-hw=none"},
               {"render", "--avcodec-hw=any"}};
  for (const auto& c : cases)
    EXPECT_EQ(HardwareDecodingArgs(root / c.folder), std::vector<std::string>{c.want}) << c.folder;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvel::player
