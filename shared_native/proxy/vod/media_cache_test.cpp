#include "proxy/vod/media_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "support/test_files.h"

namespace vp {
namespace {

using testing_support::ScopedTempDir;
namespace fs = std::filesystem;

constexpr int32_t kChunk = 1000;

std::vector<uint8_t> pattern(int64_t offset, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((offset + int64_t(i)) % 251);
  return bytes;
}

class MediaCacheTest : public ::testing::Test {
 protected:
  MediaCacheTest() : dir_("media-cache") {
    config_.cache_dir = dir_.file("cache");
    config_.chunk_size = kChunk;
    config_.read_ahead_bytes = 2 * kChunk;
    config_.tail_prefetch_bytes = kChunk;
  }
  MediaCache& cache() {
    if (!cache_) cache_ = std::make_unique<MediaCache>(config_, [this](const std::string& l) { log_.push_back(l); });
    return *cache_;
  }
  void put(const std::string& id, int64_t offset, size_t size) {
    auto bytes = pattern(offset, size);
    cache().put_chunk(id, offset, bytes.data(), bytes.size());
  }
  void restart() { cache_.reset(); }
  bool logged(const std::string& prefix) const {
    for (const auto& line : log_) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  ScopedTempDir dir_;
  VodProxyConfig config_;
  std::vector<std::string> log_;
  std::unique_ptr<MediaCache> cache_;
};

TEST_F(MediaCacheTest, RangesReadAcrossChunksAndStopAtGapsAndFragments) {
  cache().register_asset("m", "http://u/");
  put("m", 0, kChunk);
  put("m", kChunk, kChunk);
  put("m", 3 * kChunk, 400);  // a fragment in the middle of an unknown-length file
  auto inside = cache().get_range("m", 500, 1700);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, pattern(500, 1200));
  auto to_gap = cache().get_range("m", 0, 3000);
  ASSERT_TRUE(to_gap);
  EXPECT_EQ(to_gap->size(), 2000u);
  EXPECT_FALSE(cache().get_range("m", 2500, 2600));
  auto fragment = cache().get_range("m", 3000, 5000);
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->size(), 400u);
  EXPECT_TRUE(logged("[Cache] Partial hit: Fragmented chunk at 3000"));
  EXPECT_TRUE(cache().has_gap("m", 3000, 4000));
  EXPECT_EQ(cache().missing_ranges("m", 500, 5500), (std::vector<MediaCache::Span>{{2000, 3000}, {4000, 5500}}));
  // The same partial chunk at the known end of the file is no gap.
  cache().set_total_length("m", 3400);
  EXPECT_FALSE(cache().has_gap("m", 3000, 3400));
  EXPECT_FALSE(cache().get_range("nobody", 0, 10));
}

TEST_F(MediaCacheTest, WritesNeverLeaveHolesAndExtendPartialChunks) {
  cache().register_asset("m", "http://u/");
  put("m", 1500, 100);
  EXPECT_FALSE(cache().has_chunk("m", 1000));
  EXPECT_TRUE(logged("[Cache] Refusing to create hole in new chunk"));
  put("m", 1000, 500);
  put("m", 1500, 100);
  auto chunk = cache().get_chunk("m", 1000);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size, 600);
  EXPECT_EQ(*cache().get_range("m", 1000, 1600), pattern(1000, 600));
}

TEST_F(MediaCacheTest, PerAssetCapSparesHeadSeekWindowAndTail) {
  config_.per_asset_max_bytes = 3 * kChunk;
  cache().register_asset("m", "http://u/");
  cache().set_total_length("m", 20 * kChunk);
  cache().set_seek_position("m", 5 * kChunk);
  for (int64_t c : {0, 5, 6, 19, 1, 2, 3, 7, 8}) put("m", c * kChunk, kChunk);
  CacheReport report = cache().report("m");
  std::vector<int64_t> starts;
  for (const auto& [s, e] : report.spans) {
    for (int64_t c = s; c < e; c += kChunk) starts.push_back(c / kChunk);
  }
  // 0 (head), 5 and 6 (read-ahead after the seek) and 19 (tail) survive; the
  // last one stored is a candidate like any other and goes too.
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 5, 6, 19}));
}

TEST_F(MediaCacheTest, GlobalCapZeroKeepsOnlyProtectedChunks) {
  config_.global_max_bytes = 0;
  cache().register_asset("m", "http://u/");
  put("m", 0, kChunk);
  put("m", kChunk, kChunk);
  put("m", 2 * kChunk, kChunk);
  EXPECT_EQ(cache().stats(), R"({"total_bytes":0,"used_bytes":1000,"media_count":1,"chunk_count":1})");
}

TEST_F(MediaCacheTest, ReportAndStatsAndClearKeepsMeta) {
  EXPECT_EQ(cache().stats(), R"({"total_bytes":536870912,"used_bytes":0,"media_count":0,"chunk_count":0})");
  cache().register_asset("m", "http://u/");
  put("m", 0, kChunk);
  put("m", kChunk, kChunk);
  put("m", 3 * kChunk, kChunk);
  cache().set_total_length("m", 9000);
  EXPECT_EQ(cache().report("m").to_json(),
            R"({"media_id":"m","total_bytes":9000,"cached_bytes":3000,"contiguous_bytes":2000,)"
            R"("spans":[{"start":0,"end":2000},{"start":3000,"end":4000}]})");
  cache().clear("m");
  EXPECT_EQ(cache().get_total_length("m"), 9000);
  EXPECT_EQ(cache().used_bytes(), 0);
  EXPECT_EQ(cache().report("unknown").to_json(),
            R"({"media_id":"unknown","total_bytes":0,"cached_bytes":0,"contiguous_bytes":0,"spans":[]})");
}

TEST_F(MediaCacheTest, RestartFindsOwnFilesOnlyAndCountsEveryFileOnce) {
  cache().register_asset("X", "http://u/");
  cache().register_asset("X_5", "http://u/");
  put("X", 0, kChunk);
  put("X_5", 0, 300);
  cache().set_total_length("X", 5555);
  std::ofstream(config_.cache_dir + "/X_1000.chunk.tmp") << "junk";  // not a chunk file
  restart();
  EXPECT_EQ(cache().used_bytes(), 1300);  // both media counted though neither is registered yet
  cache().register_asset("X", "http://u/");
  EXPECT_EQ(cache().get_total_length("X"), 5555);
  CacheReport x = cache().report("X");
  ASSERT_EQ(x.spans.size(), 1u);
  EXPECT_EQ(x.spans[0], (MediaCache::Span{0, kChunk}));  // X_5_0.chunk is not chunk 5 of X
  EXPECT_EQ(cache().used_bytes(), 1300);
  // Forgetting and registering again neither loses nor doubles the count.
  cache().forget_asset("X");
  cache().register_asset("X", "http://u/");
  EXPECT_EQ(cache().used_bytes(), 1300);
}

TEST_F(MediaCacheTest, UnregisteredMediaAreEvictedFirstWithTheirMeta) {
  cache().register_asset("old", "http://u/");
  put("old", 0, kChunk);
  cache().set_total_length("old", 4000);
  restart();
  config_.global_max_bytes = 1500;
  cache().register_asset("new", "http://u/");
  put("new", 0, kChunk);
  EXPECT_FALSE(fs::exists(config_.cache_dir + "/old_0.chunk"));
  EXPECT_FALSE(fs::exists(config_.cache_dir + "/old.meta"));
  EXPECT_TRUE(fs::exists(config_.cache_dir + "/new_0.chunk"));
  EXPECT_EQ(cache().used_bytes(), kChunk);
}

size_t open_descriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A chunk keeps its file open between reads: a replaced or evicted chunk
// must never be read through the descriptor of the file it had before.
TEST_F(MediaCacheTest, ReadsFollowReplacedEvictedAndRewrittenChunks) {
  config_.per_asset_max_bytes = 2 * kChunk;
  cache().register_asset("m", "http://u/");
  auto first = pattern(7, kChunk);
  cache().store_chunk("m", kChunk, first.data(), first.size());
  EXPECT_EQ(*cache().get_range("m", kChunk + 10, kChunk + 20), pattern(17, 10));
  auto second = pattern(kChunk, kChunk);
  cache().store_chunk("m", kChunk, second.data(), second.size());  // renamed over the open file
  EXPECT_EQ(*cache().get_range("m", kChunk, 2 * kChunk), second);

  put("m", 2 * kChunk, kChunk);
  put("m", 3 * kChunk, kChunk);  // past the cap: chunk 1 is the least recently used
  EXPECT_FALSE(cache().get_range("m", kChunk, 2 * kChunk));
  EXPECT_FALSE(fs::exists(config_.cache_dir + "/m_1000.chunk"));
  put("m", kChunk, 400);  // written anew, partly
  EXPECT_EQ(*cache().get_range("m", kChunk, 2 * kChunk), pattern(kChunk, 400));
  put("m", kChunk + 400, 600);  // extends the file the read above kept open
  EXPECT_EQ(*cache().get_range("m", kChunk, 2 * kChunk), pattern(kChunk, kChunk));

  cache().clear("m");
  EXPECT_FALSE(cache().get_range("m", kChunk, 2 * kChunk));
}

TEST_F(MediaCacheTest, OpenFilesStayBoundedAndClosedOnesOpenAgain) {
  const size_t before = open_descriptors();
  const int64_t chunks = int64_t(MediaCache::kMaxOpenChunkFiles) + 36;
  config_.per_asset_max_bytes = 0;
  cache().register_asset("m", "http://u/");
  for (int64_t c = 0; c < chunks; ++c) put("m", c * kChunk, kChunk);
  for (int64_t c = 0; c < chunks; ++c) {
    EXPECT_EQ(*cache().get_range("m", c * kChunk + 1, c * kChunk + 3), pattern(c * kChunk + 1, 2)) << c;
  }
  EXPECT_LE(open_descriptors(), before + MediaCache::kMaxOpenChunkFiles);
  EXPECT_EQ(*cache().get_range("m", 0, 2 * kChunk), pattern(0, 2 * kChunk));  // closed long ago
  cache().forget_asset("m");
  EXPECT_EQ(open_descriptors(), before);
  cache().register_asset("m", "http://u/");
  EXPECT_EQ(*cache().get_range("m", 5 * kChunk, 6 * kChunk), pattern(5 * kChunk, kChunk));
  restart();
  EXPECT_EQ(open_descriptors(), before);
}

// Readers of one chunk read outside the lock while the chunks they read are
// stored again and evicted, their descriptors closed and their numbers given
// to other chunks' files; every answer holds the right bytes from its start.
TEST_F(MediaCacheTest, ConcurrentReadersOfOneChunkGetExactBytes) {
  const int64_t chunk = 64 * 1024;  // long reads: a descriptor may close between a reader's look and its read
  config_.chunk_size = int32_t(chunk);
  config_.per_asset_max_bytes = 3 * chunk;
  cache().register_asset("m", "http://u/");
  auto store = [&](int64_t c) {
    auto bytes = pattern(c * chunk, size_t(chunk));
    cache().store_chunk("m", c * chunk, bytes.data(), bytes.size());
  };
  for (int64_t c = 0; c < 3; ++c) store(c);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, answered{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      // Until the writer is through (a bounded count), at least 100 reads.
      for (int i = 0; i < 100 || (!done && i < 200000); ++i) {
        int64_t start = chunk + (r * 9973 + i * 7919) % chunk;
        int64_t end = start + 1 + (int64_t(i) * 104729) % (3 * chunk - start);
        auto got = cache().get_range("m", start, end);
        if (!got) continue;
        ++answered;
        if (got->empty() || *got != pattern(start, got->size())) ++wrong;
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      store(3 + i % 3);  // pushes out one of 1 and 2 (0 is spared) ...
      store(1 + i % 2);  // ... which comes back at once, in a new file
    }
    done = true;
  });
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(answered.load(), 0);
}

TEST_F(MediaCacheTest, UnsafeIdsAreRefused) {
  for (const char* id : {"../x", "a/b", "", "a..b", "a b"}) {
    EXPECT_THROW(cache().register_asset(id, "http://u/"), std::invalid_argument) << id;
  }
  EXPECT_NO_THROW(cache().register_asset("movie_3-1.x", "http://u/"));
}

}  // namespace
}  // namespace vp
