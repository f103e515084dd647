/*
 * Checks how an ingest replaces a provider's channels: a completed run writes its rows under the
 * next generation number and moves live_generation to it, while a failing run, or an empty one
 * over visible rows, leaves the old rows in view. The fixture feeds generated playlists through
 * the function table and reads the result back with SQL, counters and the visible-row query. Later
 * tests call the generation functions, the category cache and the timing line directly.
 */
#include "ingest/generation_protocol.h"

#include <gtest/gtest.h>

#include "frame/text_util.h"
#include "ingest/deferred_indexes.h"
#include "ingest/ingest_test_support.h"

using namespace content_testing;

namespace {

class Generations : public ingest_testing::IngestTest {
 protected:
  // Turns "a,b" into two playlist entries in group "G", each with its own URL. Empty names are
  // skipped, so "" gives an empty playlist, which is how the tests reach the zero-items guard.
  void ingest(const std::string& names) {
    std::string playlist;
    for (const std::string_view piece : catalog::util::split(names, ',')) {
      const std::string name(piece);
      if (!name.empty()) playlist += "#EXTINF:-1 group-title=\"G\"," + name + "\nhttp://h/" + name + "\n";
    }
    table().catalog_content_ingest_m3u(handle_, provider_, playlist.c_str(), -1);
  }
  // Shows only the live generation; generations() also reveals older rows that are still in the
  // table.
  std::string channels() { return visible("channels", "t.name", "live_generation"); }
  // Sorted by name, so the order in which indexes are created does not matter, and with their SQL,
  // so a changed definition shows up. Automatic indexes have a null sql, which group_concat skips.
  std::string channel_indexes() {
    return one(
        "SELECT group_concat(name || ' ' || sql, '; ') FROM (SELECT name, sql FROM sqlite_master WHERE type = "
        "'index' AND tbl_name = 'channels' ORDER BY name);");
  }
};

// A bulk write drops the secondary indexes and builds them again: whichever
// way an ingest ends, the table has the same indexes and the connection its
// everyday page cache.
TEST_F(Generations, IngestLeavesIndexesAndPageCacheAsTheyWere) {
  const std::string indexes = channel_indexes();
  // Without this, two empty index lists would compare as equal further down.
  ASSERT_NE(indexes.find("idx_channels_name"), std::string::npos) << indexes;
  const std::string cache = one("PRAGMA cache_size;");
  ingest("a,b");  // into an empty table: the rebuild path
  EXPECT_EQ(channel_indexes(), indexes);
  EXPECT_EQ(one("PRAGMA cache_size;"), cache);
  // INDEXED BY makes SQLite refuse the query if the index cannot be used, so the answer "1" proves
  // that the index exists and covers the new row.
  EXPECT_EQ(one("SELECT count(*) FROM channels INDEXED BY idx_channels_name WHERE name = 'b';"), "1");

  ingest("");  // the zero-items guard rolls back
  // While query_only is on, SQLite refuses every change to the database on this connection. It has
  // to go off again before the next write.
  sql("PRAGMA query_only = 1;");
  ingest("c");  // a failing write rolls back
  sql("PRAGMA query_only = 0;");
  EXPECT_EQ(channel_indexes(), indexes);
  EXPECT_EQ(one("PRAGMA cache_size;"), cache);
  EXPECT_EQ(channels(), "a|b");
}

TEST_F(Generations, IndexesAreRebuiltOnlyForTheLargerShareOfTheTable) {
  // Provider 1 has two of the three rows. The cases pass the row count directly: 1 of 3 is the
  // smaller share and 2 of 3 the larger, so the answer changes between them.
  sql("INSERT INTO channels (provider_id, name, stream_id) VALUES (1, 'x', 1), (1, 'y', 2), (2, 'z', 3);");
  struct Case {
    int64_t provider_rows;
    bool rebuild;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(catalog::content::DeferredIndexes::pays_off(store().db, "channels", c.provider_rows), c.rebuild)
        << c.provider_rows;
  }
  sql("DELETE FROM channels;");
  EXPECT_TRUE(catalog::content::DeferredIndexes::pays_off(store().db, "channels", 0));
}

TEST_F(Generations, OldRowsGoOnlyAfterTheNewGenerationIsComplete) {
  ingest("a,b");
  EXPECT_EQ(counter("live_generation"), 1);
  ingest("c");
  // The generation just replaced stays in the table, out of view, until the next ingest.
  EXPECT_EQ(generations("channels"), "1,2");
  EXPECT_EQ(channels(), "c");
  // Left-overs of an unfinished attempt under the next number are cleared first.
  sql("INSERT INTO channels (provider_id, name, stream_id, generation) VALUES (" + std::to_string(provider_) +
      ", 'stale', 1, 3);");
  // Live is 2, so this run writes generation 3, the number the stale row already carries. If that
  // row survived, it would become visible together with d and e.
  ingest("d,e");
  EXPECT_EQ(generations("channels"), "2,3");
  EXPECT_EQ(channels(), "d|e");
  EXPECT_TRUE(store().channels_fts_dirty);
  // Three ingests used the group "G", and its one category row served them all.
  EXPECT_EQ(one("SELECT count(*) FROM categories;"), "1");
}

TEST_F(Generations, WhatTheUserHidStaysHiddenInTheNextGeneration) {
  ingest("a,b");
  // The flag is set on the generation 1 row. The next ingest writes new rows, so it has to carry
  // the flag over to the new row for "a".
  store().set_item_hidden("channels", provider_, std::stoll(one("SELECT stream_id FROM channels WHERE name = 'a';")),
                          true);
  ingest("a,b,c");
  EXPECT_EQ(generations("channels"), "1,2");
  // Reads generation 2 by number, because the hidden generation 1 row of "a" is still in the
  // table.
  EXPECT_EQ(one("SELECT group_concat(name || ':' || hidden, ' ') FROM (SELECT name, hidden FROM channels WHERE "
                "generation = 2 ORDER BY name);"),
            "a:1 b:0 c:0");
}

TEST_F(Generations, ZeroItemsGuard) {
  ingest("");  // nothing visible yet: an empty generation is published
  EXPECT_EQ(counter("live_generation"), 1);
  ingest("a");
  // Cleared here so that the check at the end sees only what the empty ingest does.
  store().channels_fts_dirty = false;
  ingest("");
  EXPECT_EQ(counter("live_generation"), 2);
  EXPECT_EQ(channels(), "a");
  // Generation 1 was published without rows, so only the row of generation 2 is there.
  EXPECT_EQ(generations("channels"), "2");
  EXPECT_FALSE(store().channels_fts_dirty);
  // The guard is not reported as an error, unlike a refused commit.
  EXPECT_EQ(last_error(), "");
}

TEST_F(Generations, RefusedCommitKeepsTheCatalogueAndReportsFailure) {
  ingest("a");
  // A commit hook that returns non-zero makes SQLite turn the COMMIT into a rollback.
  sqlite3_commit_hook(
      store().db, [](void*) { return 1; }, nullptr);
  ingest("b");
  // Removed before the next ingest, which the hook would refuse as well.
  sqlite3_commit_hook(store().db, nullptr, nullptr);
  EXPECT_NE(last_error().find("Ingest failed to commit"), std::string::npos) << last_error();
  // Autocommit is on only when no transaction was left open.
  EXPECT_TRUE(sqlite3_get_autocommit(store().db));
  EXPECT_EQ(counter("live_generation"), 1);
  EXPECT_EQ(channels(), "a");
  ingest("c");  // the next ingest starts again from the same generation
  EXPECT_EQ(counter("live_generation"), 2);
  EXPECT_EQ(channels(), "c");
}

TEST_F(Generations, FailingInsertsPublishNothing) {
  ingest("a");
  sql("PRAGMA query_only = 1;");
  ingest("b,c");
  sql("PRAGMA query_only = 0;");
  // SQLite words a write refused by query_only as an attempt to write a readonly database.
  EXPECT_NE(last_error().find("readonly"), std::string::npos) << last_error();
  EXPECT_TRUE(sqlite3_get_autocommit(store().db));
  EXPECT_EQ(counter("live_generation"), 1);
  EXPECT_EQ(channels(), "a");
}

TEST_F(Generations, GenerationOperations) {
  using namespace catalog::content;
  sqlite3* db = store().db;
  EXPECT_EQ(get_provider_generation(db, provider_, "vod_generation"), 0);
  // An unknown provider or column reads as 0, the same as a provider without a generation.
  EXPECT_EQ(get_provider_generation(db, 9999, "vod_generation"), 0);
  EXPECT_EQ(get_provider_generation(db, provider_, "no_such_column"), 0);
  EXPECT_TRUE(set_provider_generation(db, provider_, "vod_generation", 5));
  EXPECT_EQ(get_provider_generation(db, provider_, "vod_generation"), 5);
  EXPECT_EQ(count_generation_rows(db, "vod", provider_, 5), 0);
  // A failed count gives -1, so it cannot be mistaken for a generation without rows, which gives
  // 0.
  EXPECT_EQ(count_generation_rows(db, "no_such_table", provider_, 5), -1);
  ScopedTransaction::rollback(store());  // outside a transaction: nothing runs
  EXPECT_EQ(ScopedTransaction::begin(store()), SQLITE_OK);
  ScopedTransaction::rollback(store());
  EXPECT_TRUE(sqlite3_get_autocommit(db));
}

TEST_F(Generations, CategoriesAreCreatedOnceAndCached) {
  auto& s = store();
  s.set_adult_regex("");
  const int64_t news = s.get_or_create_category(provider_, "live", "News", "News");
  EXPECT_GT(news, 0);
  // The source id "News" decides the match, so another name finds the same row and does not rename
  // it.
  EXPECT_EQ(s.get_or_create_category(provider_, "live", "News", "Renamed"), news);
  EXPECT_EQ(one("SELECT name FROM categories WHERE id = " + std::to_string(news) + ";"), "News");
  // Without a name, the source id serves as the name.
  const int64_t unnamed = s.get_or_create_category(provider_, "vod", "xxx-7", "");
  EXPECT_EQ(one("SELECT name || ' ' || is_adult FROM categories WHERE id = " + std::to_string(unnamed) + ";"),
            "xxx-7 1");
  // After an eviction the row is found again, not created twice.
  catalog::content::LruIdCache small(2);
  small.put("a", 1);
  small.put("b", 2);
  // This lookup also makes "a" the most recently used of the two entries, which leaves "b" to go
  // when "c" arrives.
  EXPECT_EQ(small.find("a").value_or(-1), 1);
  small.put("c", 3);  // evicts b, the least recently used
  EXPECT_FALSE(small.find("b"));
  EXPECT_EQ(small.find("a").value_or(-1), 1);
  // With the cache empty, the id has to come from the database row. The count stays at 2: "News"
  // and "xxx-7".
  s.id_cache.clear();
  EXPECT_EQ(s.get_or_create_category(provider_, "live", "News", "News"), news);
  EXPECT_EQ(one("SELECT count(*) FROM categories;"), "2");
}

TEST(IngestTiming, LineFormat) {
  catalog::content::IngestTiming timing("content_ingest_m3u provider_id=3");
  timing.enabled = true;
  // With start at 0, the db mark of 18,400,000 ns prints as 18.40ms. The total depends on the
  // clock, so the text before it and the text after it are checked separately.
  timing.start = 0;
  timing.db_mark = 18'400'000;
  timing.has_db = true;
  timing.bytes = 52000;
  timing.items = 410;
  timing.note = "gzip";
  const std::string line = timing.line();
  EXPECT_EQ(line.rfind("content_ingest_m3u provider_id=3 total=", 0), 0u) << line;
  EXPECT_NE(line.find("ms db=18.40ms bytes=52000 items=410 gzip"), std::string::npos) << line;
  timing.enabled = false;
}

}  // namespace
