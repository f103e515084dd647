#include "utils/memoization.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using toolkit::Millis;

class CacheTest : public ::testing::Test {
 protected:
  toolkit::FakeClock clock;
  MemoryMonitor monitor;
};

TEST_F(CacheTest, EvictsTheLeastRecentlyUsedEntryWhenFull) {
  EvictableCache<QString, int> cache(2, clock, monitor);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.get("a"), 1);  // same clock time as the puts: the use still counts
  cache.put("c", 3);
  EXPECT_FALSE(cache.containsKey("b"));
  EXPECT_EQ(cache.get("a"), 1);
  EXPECT_EQ(cache.get("c"), 3);
}

TEST_F(CacheTest, PuttingAPresentKeyIntoAFullCacheEvictsFirst) {
  EvictableCache<QString, int> cache(2, clock, monitor);
  cache.put("a", 1);
  clock.advance(Millis(1));
  cache.put("b", 2);
  cache.put("b", 20);  // full: "a" goes, then b gets a fresh item
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(cache.get("b"), 20);
  cache.put("a", 1);
  cache.put("a", 10);  // full again: the least recent is b
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(cache.get("a"), 10);
}

TEST_F(CacheTest, EntriesExpireAnHourAfterTheyWereStoredWhateverTheirUse) {
  EvictableCache<QString, int> cache(10, clock, monitor);
  cache.put("old", 1);
  clock.advance(Millis(60 * 60 * 1000));
  EXPECT_EQ(cache.get("old"), 1);  // exactly one hour: not yet
  clock.advance(Millis(60 * 1000));
  EXPECT_FALSE(cache.get("old").has_value());
  EXPECT_TRUE(cache.isEmpty());
}

TEST_F(CacheTest, PeriodicEvictionDropsExpiredEntries) {
  EvictableCache<QString, int> cache(10, clock, monitor);
  cache.put("a", 1);
  clock.advance(Millis(59 * 60 * 1000));
  cache.put("b", 2);
  clock.advance(Millis(6 * 60 * 1000));  // the 300 s timer at 65 min finds "a" expired
  EXPECT_FALSE(cache.containsKey("a"));
  EXPECT_TRUE(cache.containsKey("b"));
}

TEST_F(CacheTest, MemoryPressureCutsTheCaches) {
  EvictableCache<int, int> cache(1000, clock, monitor);
  for (int i = 0; i < 900; ++i) cache.put(i, i);
  monitor.signalLowMemory();  // nothing expired, within capacity
  EXPECT_EQ(cache.size(), 900);
  monitor.signalCriticalMemory();
  EXPECT_EQ(cache.size(), 500);
  EXPECT_FALSE(cache.containsKey(0));  // the oldest went first
  EXPECT_TRUE(cache.containsKey(899));
  {
    EvictableCache<int, int> gone(4, clock, monitor);
  }
  monitor.signalCriticalMemory();  // the destroyed cache is no longer called
  EXPECT_EQ(cache.size(), 500);
}

TEST(LruCacheTest, KeepsTheMostRecentlyUsedEntries) {
  LRUCache<QString, int> cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.get("a"), 1);
  cache.put("c", 3);
  EXPECT_FALSE(cache.get("b").has_value());
  EXPECT_EQ(cache.get("a"), 1);
  EXPECT_EQ(cache.get("c"), 3);
  cache.clear();
  EXPECT_EQ(cache.size(), 0);
}

TEST_F(CacheTest, StringMemoizerLowerCasesAndSplitsWords) {
  StringMemoizer memo(clock, monitor);
  EXPECT_EQ(memo.toLowerCase("BBC One HD"), "bbc one hd");
  EXPECT_EQ(memo.toLowerCase("BBC One HD"), "bbc one hd");
  EXPECT_EQ(memo.splitWords("  The\tLast   of Us "), QStringList({"the", "last", "of", "us"}));
  EXPECT_EQ(memo.splitWords("   "), QStringList({""}));
}

}  // namespace
}  // namespace app
