/*
 * Exercises opening a guide file: the schema of a new one, the upgrade of an old one, the files
 * that are refused, encryption and the thresholds read from the environment. Most tests open a
 * store through the function table, close it, and then query the file by its path, so they check
 * what was really written. The encryption key and the environment variables outlive a single
 * store, so the tests that set them also clear them for those that follow.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "epg/epg_test_fixture.h"

namespace epg_testing {
namespace {

using content_testing::fresh_dir;
using content_testing::run_sql;

TEST_F(EpgTest, NewFileComesOutAtVersionTwo) {
  EXPECT_EQ(one("PRAGMA user_version;"), "2");
  EXPECT_EQ(one("SELECT COUNT(*) FROM pragma_table_info('events');"), "6");
  // The schema script's table has a UNIQUE clause and the migrated one has not, so its absence
  // proves that a new file also went through the migration. The dedupe index checked next takes
  // over the rule.
  EXPECT_EQ(one("SELECT sql FROM sqlite_master WHERE name='events';").find("UNIQUE"), std::string::npos);
  EXPECT_EQ(one("SELECT \"unique\" FROM pragma_index_list('events') WHERE name='idx_events_dedupe';"), "1");
  // Three indexes and the virtual table; the tables FTS5 keeps behind it have longer names and are
  // not counted.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                "('idx_events_channel','idx_events_time','idx_events_channel_time','events_fts');"),
            "4");
  EXPECT_EQ(one("SELECT id||','||completed||','||channelCount||','||programCount||','||updatedAtSec FROM meta;"),
            "1,0,0,0,0");
  EXPECT_EQ(take(table().catalog_epg_get_meta(handle_)),
            R"({"completed":false,"channel_count":0,"programme_count":0,"updated_at":0,"earliest_start":0,"latest_end":0})");
}

TEST(EpgStoreOpen, VersionOneFileIsDeduplicated) {
  const auto path = fresh_dir() / "v1.sqlite";
  // The old UNIQUE accepts both rows because it compares case and spaces exactly. Lower-cased and
  // trimmed they share bbc1, 100 and News, and the later end, 250, is kept.
  run_sql(path,
          "CREATE TABLE events(id INTEGER PRIMARY KEY, epgChannelId TEXT NOT NULL, startSec INTEGER NOT NULL, "
          "endSec INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, UNIQUE(epgChannelId, startSec, title));"
          "INSERT INTO events(epgChannelId,startSec,endSec,title) VALUES('BBC1',100,200,' News '),('bbc1',100,250,'News');"
          "PRAGMA user_version=1;");
  void* store = table().catalog_epg_open(path.c_str());
  ASSERT_NE(store, nullptr);
  table().catalog_epg_close(store);
  EXPECT_EQ(query_one_file(path, "SELECT COUNT(*)||':'||epgChannelId||':'||startSec||':'||endSec||':'||title FROM events;"),
            "1:bbc1:100:250:News");
  EXPECT_EQ(query_one_file(path, "PRAGMA user_version;"), "2");

  // A newer version is used as it is.
  run_sql(path, "PRAGMA user_version=3; INSERT INTO events(epgChannelId,startSec,endSec,title) VALUES('X',1,2,'t');");
  // The upper-case 'X' is the probe: a migration would have lower-cased it, and the count below
  // would be 0.
  store = table().catalog_epg_open(path.c_str());
  ASSERT_NE(store, nullptr);
  table().catalog_epg_close(store);
  EXPECT_EQ(query_one_file(path, "SELECT user_version||':'||(SELECT COUNT(*) FROM events WHERE epgChannelId='X') "
                                 "FROM pragma_user_version;"),
            "3:1");
}

TEST(EpgStoreOpen, OnlyAMismatchedSchemaIsDropped) {
  // Tables of another shape are recreated.
  const auto mismatched = fresh_dir() / "other.sqlite";
  run_sql(mismatched, "CREATE TABLE events(x INTEGER); INSERT INTO events VALUES(1);");
  void* store = table().catalog_epg_open(mismatched.c_str());
  ASSERT_NE(store, nullptr) << table().zenthra_get_last_error();
  table().catalog_epg_close(store);
  EXPECT_EQ(query_one_file(mismatched, "SELECT COUNT(*) FROM pragma_table_info('events');"), "6");

  // A file that is no database is refused and left untouched.
  const auto foreign = fresh_dir() / "foreign.sqlite";
  // Without a valid database header SQLite reports SQLITE_NOTADB at the first read. That is not
  // SQLITE_ERROR, so create_schema throws before reaching its drops.
  const std::string bytes(8192, 'z');
  std::ofstream(foreign, std::ios::binary) << bytes;
  EXPECT_EQ(table().catalog_epg_open(foreign.c_str()), nullptr);
  EXPECT_NE(std::string(table().zenthra_get_last_error()).find("file is not a database"), std::string::npos);
  EXPECT_EQ(content_testing::read_bytes(foreign), bytes);

  // A writer holding the file's lock makes the open fail without dropping anything.
  const auto busy = fresh_dir() / "busy.sqlite";
  void* first = table().catalog_epg_open(busy.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(table().catalog_epg_insert_event(first, "a", 1, 2, "kept", nullptr), 0);
  table().catalog_epg_close(first);
  run_sql(busy, "DROP INDEX idx_events_channel;");  // makes the schema script write on the next open
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open(busy.c_str(), &locker), SQLITE_OK);
  // In WAL mode this blocks other writers but not readers, so the open gets as far as recreating
  // the missing index. It then waits out the five-second busy timeout, which makes this test slow.
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(table().catalog_epg_open(busy.c_str()), nullptr);
  sqlite3_exec(locker, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(locker);
  // The surviving row shows that a busy file did not take the drop-and-recreate path.
  EXPECT_EQ(query_one_file(busy, "SELECT title FROM events;"), "kept");

  EXPECT_EQ(table().catalog_epg_open(nullptr), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Database path is null");
  // SQLite creates a missing file but not a missing directory. The rfind at position 0 below is a
  // starts-with check, as the rest of the message varies.
  EXPECT_EQ(table().catalog_epg_open((fresh_dir() / "missing" / "x.sqlite").c_str()), nullptr);
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("Failed to open EPG database: ", 0), 0u);
  table().catalog_epg_close(nullptr);
}

TEST(EpgStoreOpen, HeldKeyEncryptsTheGuide) {
  const auto path = fresh_dir() / "keyed.sqlite";
  ASSERT_EQ(table().catalog_set_encryption_key(content_testing::test_key(), 32), 0);
  void* store = table().catalog_epg_open(path.c_str());
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(table().catalog_epg_insert_event(store, "a", 1, 2, "secret title", nullptr), 0);
  // Closing the last connection moves the write-ahead log into the main file, so the byte search
  // below covers the inserted row.
  table().catalog_epg_close(store);
  EXPECT_EQ(content_testing::read_bytes(path).find("secret title"), std::string::npos);
  EXPECT_EQ(query_one_file(path, "SELECT COUNT(*) FROM events;"), "<none>");  // unreadable without the key

  store = table().catalog_epg_open(path.c_str());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(take(table().catalog_epg_get_events(store, "a", 0, 10)).find("secret title") != std::string::npos, true);
  table().catalog_epg_close(store);
  table().catalog_clear_encryption_key();
  // Opened without a key, the encrypted header looks like any foreign file, hence the same message
  // as for one.
  EXPECT_EQ(table().catalog_epg_open(path.c_str()), nullptr);
  EXPECT_NE(std::string(table().zenthra_get_last_error()).find("file is not a database"), std::string::npos);
}

TEST(EpgStoreOpen, ThresholdsFromTheEnvironment) {
  // Zero, negative and non-numeric values fall back to the defaults. Leading digits count and the
  // rest is ignored, so "1024k" is 1024 with no unit applied. 99999999999 does not fit int32_t and
  // gives 5000, while 18446744073709551615 is the largest uint64_t and is kept.
  const struct {
    const char* flush;
    const char* bytes;
    int32_t flush_expected;
    uint64_t bytes_expected;
  } cases[] = {
      {"0", "0", 5000, 8388608}, {"-5", "-5", 5000, 8388608}, {"abc", "", 5000, 8388608},
      {"12x", "1024k", 12, 1024}, {"99999999999", "18446744073709551615", 5000, 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    // Set before each open, because the store reads its thresholds once, inside open().
    setenv("CATALOG_EPG_FLUSH_THRESHOLD", c.flush, 1);
    setenv("CATALOG_EPG_FLUSH_BYTES", c.bytes, 1);
    const auto path = fresh_dir() / "env.sqlite";
    auto* store = static_cast<catalog::epg::EpgStore*>(table().catalog_epg_open(path.c_str()));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->flush_threshold, c.flush_expected) << c.flush;
    EXPECT_EQ(store->flush_bytes, c.bytes_expected) << c.bytes;
    EXPECT_EQ(store->commit_threshold, 50000);
    table().catalog_epg_close(store);
  }
  unsetenv("CATALOG_EPG_FLUSH_THRESHOLD");
  unsetenv("CATALOG_EPG_FLUSH_BYTES");
}

}  // namespace
}  // namespace epg_testing
