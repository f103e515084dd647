/*
 * Checks which entry QueryCache gives up when full, how expiry shows to callers, and the exact
 * texts of the cache keys. Sizes and lifetimes are tiny so that each put's effect can be followed
 * by hand.
 */
#include "epg/query_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "epg/cache_keys.h"

namespace catalog::epg {
namespace {

TEST(QueryCache, EvictsByInsertionOrderAndRenewsOnOverwrite) {
  QueryCache<std::string> cache(3, 60);
  cache.put("a", "1");
  cache.put("b", "2");
  cache.put("c", "3");
  EXPECT_EQ(cache.get("a"), "1");  // reading does not protect from eviction
  cache.put("b", "2b");            // overwriting does not move an entry
  cache.put("d", "4");
  EXPECT_EQ(cache.get("a"), "");
  EXPECT_EQ(cache.get("b"), "2b");
  EXPECT_EQ(cache.size(), 3u);
  // "b" is now the earliest inserted of b, c and d, so it goes despite its newer value and recent
  // read.
  cache.put("e", "5");
  EXPECT_EQ(cache.get("b"), "");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(QueryCache, ExpiredEntriesAreMissesAndMakeRoomFirst) {
  QueryCache<std::vector<int>> cache(2, 1);
  cache.put("old", {1});
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the entry's lifetime, not a synchronisation
  // One of two places is taken, so this put purges nothing; the get() below removes the expired
  // entry, leaving a size of 1.
  cache.put("new", {2});
  EXPECT_TRUE(cache.get("old").empty());
  EXPECT_EQ(cache.size(), 1u);
  cache.put("old", {3});
  cache.put("third", {4});  // full with live entries: the earliest inserted goes
  EXPECT_TRUE(cache.get("new").empty());
  EXPECT_EQ(cache.get("third"), std::vector<int>{4});
}

TEST(CacheKeys, Texts) {
  EXPECT_EQ(window_cache_key("bbc1", -30, 3600), "window:bbc1:-30:3600");
  EXPECT_EQ(now_playing_all_cache_key(1000), "now_playing_all:1000");
  EXPECT_EQ(now_playing_cache_key("BBC1.uk", 5), "now_playing:BBC1.uk:5");
  EXPECT_EQ(batch_cache_key(5, 7, {}), "batch:5:7:0");
  // The order of the channels is part of the key.
  EXPECT_NE(batch_cache_key(5, 7, {"a", "b"}), batch_cache_key(5, 7, {"b", "a"}));
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace catalog::epg
