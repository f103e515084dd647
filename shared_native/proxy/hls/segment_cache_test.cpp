// What a killed run leaves in the segment folders: temporary files nothing
// writes any more go at the first cache of the folder; a live one stays.

#include "proxy/hls/segment_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

TEST(SegmentCacheSweep, StaleTemporarySegmentFilesGoAtTheFirstCache) {
  testing_support::ScopedTempDir dir("segment-sweep");
  const fs::path segments = dir.path() / "hls_123" / "segments";
  fs::create_directories(segments);
  const fs::path stale = segments / "ab12.Xy9kQz.tmp";
  const fs::path live = segments / "cd34.Qw8eRt.tmp";
  const fs::path whole = segments / "ef56";
  for (const fs::path& file : {stale, live, whole}) std::ofstream(file).put('x');
  // Left by a killed run: not written for longer than a live transfer pauses.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - vp::SegmentCache::kStaleTemporaryAge * 2);
  fs::last_write_time(whole, fs::file_time_type::clock::now() - vp::SegmentCache::kStaleTemporaryAge * 2);

  vp::SegmentCache cache(dir.path().string(), "http://127.0.0.1:9/master.m3u8", nullptr);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live)) << "a transfer still under way";
  EXPECT_TRUE(fs::exists(whole)) << "a whole segment is the size limit's";
}

}  // namespace
