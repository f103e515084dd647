/*
 * These tests open history databases through the exported catalog functions, then check the result
 * both through those functions and with direct SQL on the store's own connection. Older files are
 * built first with the sqlite3 command-line shell, so migration runs on a file that the store's
 * code did not create. Most tests hand their checks to with_store, which pairs each open with its
 * close; tests of refused opens call the open function directly and read the last error. Each test
 * works in its own temporary folder, but the encryption key is process-wide and has to be cleared
 * by the test that sets it.
 */
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/vyk_api.h"
#include "history/history_test_support.h"

using history_testing::last_error;
using history_testing::take;

namespace {

// Builds a database file with the sqlite3 shell, as an older release left it.
void make_fixture(const std::string& path, const std::string& sql) {
  // The shell runs the SQL it reads from the pipe, so the sqlite3 program must be on the PATH. The
  // path stands between single quotes and must not contain one itself. An existing file is changed
  // rather than replaced, which lets a test call this twice for the same path.
  FILE* shell = ::popen(("sqlite3 -bail '" + path + "'").c_str(), "w");
  ASSERT_NE(shell, nullptr);
  std::fputs(sql.c_str(), shell);
  // With -bail the shell stops at the first SQL error and exits with a nonzero status, so a broken
  // fixture shows up here. A failed ASSERT returns from this helper only; the calling test carries
  // on.
  ASSERT_EQ(::pclose(shell), 0) << sql;
}

// The first release: channels unique per stream id only, episodes without
// series ids, and a stream-link column that was added to the channel table
// after its other columns.
const std::string kVersion1 = R"(
CREATE TABLE movie_history (id INTEGER PRIMARY KEY AUTOINCREMENT, imdb_id TEXT, tmdb_id TEXT, movie_id INTEGER,
  title TEXT NOT NULL, year INTEGER, provider_name TEXT NOT NULL, watched INTEGER DEFAULT 0,
  progress_ms INTEGER DEFAULT 0, last_watched_sec INTEGER NOT NULL, UNIQUE(provider_name, title));
CREATE TABLE episode_history (id INTEGER PRIMARY KEY AUTOINCREMENT, series_imdb_id TEXT, series_tmdb_id TEXT,
  series_title TEXT NOT NULL, season_number INTEGER NOT NULL, episode_number INTEGER NOT NULL, episode_title TEXT,
  episode_id INTEGER, provider_name TEXT NOT NULL, watched INTEGER DEFAULT 0, progress_ms INTEGER DEFAULT 0,
  last_watched_sec INTEGER NOT NULL, UNIQUE(provider_name, series_title, season_number, episode_number));
CREATE TABLE channel_history (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_name TEXT NOT NULL, category_id TEXT,
  channel_name TEXT NOT NULL, stream_id INTEGER, stream_icon TEXT, epg_channel_id TEXT, tv_archive INTEGER DEFAULT 0,
  tv_archive_duration INTEGER DEFAULT 0, tuned_time_sec INTEGER NOT NULL, UNIQUE(provider_name, stream_id));
ALTER TABLE channel_history ADD COLUMN stream_link TEXT;
CREATE TABLE history_meta (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO history_meta VALUES ('schema_version', '1');
INSERT INTO movie_history (title, provider_name, watched, progress_ms, last_watched_sec)
  VALUES ('Heat', 'iptv', 0, 4000, 1700000000);
INSERT INTO episode_history (series_title, season_number, episode_number, provider_name, watched, progress_ms,
  last_watched_sec) VALUES ('Dark', 1, 2, 'iptv', 0, 900, 1700000100);
INSERT INTO channel_history (provider_name, category_id, channel_name, stream_id, stream_icon, epg_channel_id,
  tv_archive, tv_archive_duration, tuned_time_sec, stream_link)
  VALUES ('iptv', '7', 'News', 11, 'http://icons/news.png', 'news.uk', 1, 3, 1700000200, 'http://live/11');
)";

// No store is opened in a SetUp, because many tests must place a prepared file at the path first.
// The folder is declared before the path since the path's initialiser uses it.
struct HistoryOpen : ::testing::Test {
  testing_support::ScopedTempDir temp{"history-open"};
  std::string path = temp.file("history.sqlite");

  // Opens through the table, runs `check` on the connection, closes.
  template <typename Check>
  void with_store(Check&& check) {
    void* store = catalog_history_open(path.c_str());
    // On failure this leaves with_store before the check runs, but not the test that called it.
    ASSERT_NE(store, nullptr) << last_error();
    EXPECT_EQ(zenthra_get_last_error(), nullptr);
    // A failed ASSERT inside the check returns from the lambda alone, so the store is still closed
    // below and the file can be opened again.
    check(store, static_cast<catalog::history::HistoryStore*>(store)->db);
    catalog_history_close(store);
  }
};

std::string scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string result = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The text belongs to the statement and has to be copied before sqlite3_finalize frees it.
    result = text ? text : "NULL";
  }
  sqlite3_finalize(stmt);
  return result;
}

std::string version(sqlite3* db) { return scalar(db, "SELECT value FROM history_meta WHERE key='schema_version'"); }

// The inner SELECT sorts the names so that the joined list can be compared as one string. Names
// with the sqlite_ prefix are left out because SQLite makes them itself, such as sqlite_sequence
// for AUTOINCREMENT and the automatic indexes behind UNIQUE.
std::string names(sqlite3* db, const char* type) {
  return scalar(db, std::string("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='") +
                        type + "' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
}

}  // namespace

TEST_F(HistoryOpen, NewFileGetsTheWholeLayoutAndReopensUnchanged) {
  with_store([&](void*, sqlite3* db) {
    EXPECT_EQ(version(db), "3");
    EXPECT_EQ(names(db, "table"), "channel_history,episode_history,history_meta,movie_history");
    EXPECT_EQ(names(db, "index"),
              "idx_channel_provider,idx_channel_stream_id,idx_channel_tuned_time,idx_episode_last_watched,"
              "idx_episode_series_id,idx_episode_series_imdb,idx_episode_series_provider,idx_episode_series_season,"
              "idx_episode_series_tmdb,idx_movie_imdb,idx_movie_last_watched,idx_movie_provider_title,idx_movie_tmdb");
    EXPECT_EQ(scalar(db, "PRAGMA journal_mode"), "wal");
    // The -wal file is checked while the store is open, since SQLite normally removes it when the
    // last connection closes. Both files must be readable and writable by the owner and by nobody
    // else (mode 0600).
    for (const std::string& file : {path, path + "-wal"}) {
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << file;
    }
  });
  // with_store returns nothing, so the schema text leaves through a captured variable; calling the
  // outer lambda at once lets the result be const.
  const std::string before = [&] {
    std::string schema;
    with_store([&](void*, sqlite3* db) { schema = scalar(db, "SELECT group_concat(sql, ';') FROM sqlite_master"); });
    return schema;
  }();
  with_store([&](void*, sqlite3* db) {
    EXPECT_EQ(scalar(db, "SELECT group_concat(sql, ';') FROM sqlite_master"), before);
    // A second open must not add another row next to the version record.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM history_meta"), "1");
  });
}

TEST_F(HistoryOpen, VersionOneFileMigratesToThreeWithItsRows) {
  make_fixture(path, kVersion1);
  with_store([&](void* store, sqlite3* db) {
    EXPECT_EQ(version(db), "3");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_table_info('episode_history') WHERE name='series_id'"), "1");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='idx_episode_series_id'"), "1");

    // Copied by column name: the late stream-link column lands in its place.
    EXPECT_EQ(take(catalog_history_get_channels(store, "", -1, 0)),
              R"([{"p":"iptv","c":"7","t":1700000200000,"x":{"name":"News","stream_id":11,)"
              R"("stream_icon":"http://icons/news.png","epg_channel_id":"news.uk","tv_archive":1,)"
              R"("tv_archive_duration":3,"link":"http://live/11"}}])");
    // The exact text also proves that columns left NULL by the fixture, such as the year, are
    // omitted. The stored 1700000000 seconds come out as 1700000000000 milliseconds.
    EXPECT_EQ(take(catalog_history_get_movie(store, "Heat", nullptr, nullptr, "iptv")),
              R"({"id":1,"type":"movie","title":"Heat","providerName":"iptv","watched":false,"progressMs":4000,)"
              R"("lastWatchedTimestamp":1700000000000})");
    EXPECT_EQ(take(catalog_history_get_resume_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, "iptv")),
              R"({"id":1,"type":"episode","seriesTitle":"Dark","seasonNumber":1,"episodeNumber":2,)"
              R"("providerName":"iptv","watched":false,"progressMs":900,"lastWatchedTimestamp":1700000100000})");

    // The new unique key: the same stream under another name is a second channel.
    ASSERT_EQ(catalog_history_add_channel(store, "iptv", nullptr, R"({"name":"News HD","stream_id":11})"), 0);
    // The add uses INSERT OR REPLACE, so under the old key on (provider_name, stream_id) the new
    // row would have replaced "News" for stream 11 and the count would have stayed 1.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM channel_history"), "2");
    // Series ids are stored now.
    ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", "s-9", nullptr, nullptr, 1, 3, nullptr, "iptv",
                                             -1, -1, -1),
              0);
    EXPECT_EQ(scalar(db, "SELECT series_id FROM episode_history WHERE episode_number=3"), "s-9");
  });
}

TEST_F(HistoryOpen, FailedChannelRebuildKeepsTheChannelTable) {
  // A stray table of the rebuild's name makes the version-2 step fail.
  make_fixture(path, kVersion1 + "CREATE TABLE channel_history_new (x);");
  with_store([&](void* store, sqlite3* db) {
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM channel_history"), "1");
    EXPECT_EQ(scalar(db, "SELECT channel_name FROM channel_history"), "News");
    EXPECT_NE(take(catalog_history_get_channels(store, nullptr, -1, 0)).find("\"name\":\"News\""), std::string::npos);
    EXPECT_EQ(catalog_history_add_channel(store, "iptv", nullptr, R"({"name":"Sport","stream_id":12})"), 0);
    // Stream 12 is not stored yet, so the count rises to 2 whichever unique key the table carries.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM channel_history"), "2");
    // The episode step still ran in the same open.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_table_info('episode_history') WHERE name='series_id'"), "1");
    // Version 3 is recorded even though the channel rebuild failed, so the number alone does not
    // prove that the channel table has the newer key.
    EXPECT_EQ(version(db), "3");
  });
}

// The recorded version claims 3 while the episode table still has the first layout, so the column
// must be added on the evidence of the table itself. The text searched for below, "stream_id))",
// is the end of the old CREATE TABLE: SQLite puts a column from ADD COLUMN ahead of the table
// constraints, so the late stream_link column does not separate the two parentheses.
TEST_F(HistoryOpen, RecordedVersionThreeWithoutSeriesIdGetsTheColumn) {
  make_fixture(path, kVersion1 + "UPDATE history_meta SET value = '3';");
  with_store([&](void*, sqlite3* db) {
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_table_info('episode_history') WHERE name='series_id'"), "1");
    // The channel table was not rebuilt: its old unique key is still there.
    EXPECT_NE(scalar(db, "SELECT sql FROM sqlite_master WHERE name='channel_history'").find("stream_id))"),
              std::string::npos);
  });
}

TEST_F(HistoryOpen, FileWithoutVersionRecordGetsVersionThree) {
  // Without history_meta nothing says how old the layout is; the open must still bring it up to
  // date and keep the channel row.
  make_fixture(path, kVersion1 + "DROP TABLE history_meta;");
  with_store([&](void*, sqlite3* db) {
    EXPECT_EQ(version(db), "3");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_table_info('episode_history') WHERE name='series_id'"), "1");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM channel_history"), "1");
  });
}

TEST_F(HistoryOpen, RefusedOpensReportWhyAndLeaveTheFileAlone) {
  EXPECT_EQ(catalog_history_open(nullptr), nullptr);
  EXPECT_EQ(last_error(), "Database path is null");

  const std::string missing = temp.file("no/such/folder/history.sqlite");
  EXPECT_EQ(catalog_history_open(missing.c_str()), nullptr);
  const std::string error = last_error();
  // rfind with position 0 tests for a prefix. 14 is SQLITE_CANTOPEN, here because the parent
  // folder does not exist; the wording after the number is SQLite's and is not compared.
  EXPECT_EQ(error.rfind("Failed to open History database: " + missing + " (14: ", 0), 0u) << error;
  EXPECT_EQ(error.back(), ')');

  make_fixture(path, kVersion1 + "UPDATE history_meta SET value = 'three';");
  EXPECT_EQ(catalog_history_open(path.c_str()), nullptr);
  EXPECT_EQ(last_error(), "Invalid history schema version: \"three\"");
  // This edits the file that was just refused, so the UPDATE also shows that its tables survived.
  // A version with a leading space and trailing words is accepted, unlike the value without a
  // number above.
  make_fixture(path, "UPDATE history_meta SET value = ' 3 (set by hand)';");
  with_store([&](void*, sqlite3* db) { EXPECT_EQ(scalar(db, "SELECT count(*) FROM movie_history"), "1"); });

  // Closing null must do nothing.
  catalog_history_close(nullptr);
}

TEST_F(HistoryOpen, BusyFileIsReportedNotReplaced) {
  make_fixture(path, kVersion1);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // The shell leaves the file in rollback-journal mode, where an exclusive transaction blocks
  // readers too. The open below can therefore wait for the whole 5 s busy timeout before it gives
  // up.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(catalog_history_open(path.c_str()), nullptr);
  const std::string error = last_error();
  EXPECT_EQ(error.rfind("History database is busy: ", 0), 0u) << error;
  // Nothing a caller treats as a broken file.
  EXPECT_EQ(error.find("Failed to"), std::string::npos);
  EXPECT_EQ(error.find("file is not a database"), std::string::npos);

  // Once the lock is gone the same file must open and migrate with its row intact.
  sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  with_store([&](void*, sqlite3* db) {
    EXPECT_EQ(version(db), "3");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM channel_history"), "1");
  });
}

// Goes through the function table filled in by vyk_entry instead of the linked functions, so a
// slot pointing at the wrong function would show up in the counts.
TEST_F(HistoryOpen, TableSlotsReachTheStore) {
  const VykApi* api = nullptr;
  ASSERT_EQ(vyk_entry(VYK_ABI_VERSION, &api), 0);
  void* store = api->catalog_history_open(path.c_str());
  ASSERT_NE(store, nullptr) << last_error();
  EXPECT_EQ(api->catalog_history_upsert_movie(store, "Heat", nullptr, nullptr, "iptv", -1, -1, 1, 0), 0);
  EXPECT_EQ(api->catalog_history_add_channel(store, "iptv", nullptr, R"({"name":"One","stream_id":1})"), 0);
  const std::string stats = take(api->catalog_history_get_stats(store));
  // Only the start is compared, because the value of updatedAtSec is not known in advance.
  EXPECT_EQ(stats.rfind(R"({"movieCount":1,"episodeCount":0,"channelCount":1,"updatedAtSec":)", 0), 0u) << stats;
  api->catalog_history_close(store);
}

TEST_F(HistoryOpen, KeyedFileIsEncryptedAndNeedsTheKey) {
  uint8_t key[32];
  // The bytes run 1, 8, 15 and so on up to 218, so all 32 differ and none overflows.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  // The key has to be set before the first open, so that the file is created encrypted.
  ASSERT_EQ(catalog_set_encryption_key(key, sizeof key), 0);
  with_store([&](void* store, sqlite3*) {
    ASSERT_EQ(catalog_history_upsert_movie(store, "Private Title", nullptr, nullptr, "iptv", -1, -1, 0, 0), 0);
  });
  with_store([&](void* store, sqlite3*) {
    EXPECT_NE(take(catalog_history_get_movie(store, "Private Title", nullptr, nullptr, "iptv")), "<null>");
  });
  // Cleared before the last open, which must run without a key, and so that later tests in this
  // process do not inherit it.
  catalog_clear_encryption_key();

  // The raw bytes are read after the store is closed, when SQLite has normally moved the WAL
  // content into the main file. An unencrypted database would start with "SQLite format 3" and
  // hold the title as plain text.
  std::FILE* raw = std::fopen(path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  const std::string bytes = testing_support::read_all(raw);
  std::fclose(raw);
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("Private Title"), std::string::npos);

  // Without the key the file is refused, and it is still there afterwards.
  EXPECT_EQ(catalog_history_open(path.c_str()), nullptr);
  EXPECT_NE(last_error().find("file is not a database"), std::string::npos) << last_error();
  EXPECT_TRUE(std::filesystem::exists(path));
}
