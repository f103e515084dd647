/*
 * Opens catalogue files in different states and checks what the schema code makes of them: new,
 * outdated, locked, unreadable or in conflict with the expected tables. Most tests write a file
 * with plain SQLite first, open it through the C function table or a ContentStore, and then look
 * at version, rows and indexes. The distinction they protect is between files that may be rebuilt
 * and files that must keep their content. The tests with locks depend on the busy timeout and on
 * the order in which the connections are opened and released.
 */
#include <gtest/gtest.h>

#include <thread>

#include "content/content_seed.h"

using namespace content_testing;
namespace fs = std::filesystem;

namespace {
// Reads through the C function table, as a client would. A null result shows up as the text
// "<null>".
std::string meta(void* handle, const char* key) { return take(table().catalog_content_get_metadata(handle, key)); }

// The opaque handle is the store object itself. The query runs on the store's own connection, so
// per-connection settings such as busy_timeout can be read as well.
std::string scalar(void* handle, const std::string& sql) {
  return query_one(static_cast<catalog::content::ContentStore*>(handle)->db, sql);
}

// The tables as the first released layout created them.
constexpr const char* kVersion1Layout =
    "CREATE TABLE providers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type TEXT, url TEXT, "
    "last_updated INTEGER);"
    "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, type TEXT, source_id TEXT, "
    "name TEXT, UNIQUE(provider_id, type, source_id));"
    "CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, name TEXT, "
    "logo TEXT, epg_id TEXT, stream_url TEXT, channel_number TEXT, stream_id INTEGER);"
    "CREATE TABLE vod (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, "
    "stream_id INTEGER, name TEXT, logo TEXT, container_extension TEXT, rating REAL, added_time INTEGER);"
    "CREATE TABLE series (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, "
    "series_id TEXT, name TEXT, cover TEXT, plot TEXT, cast TEXT, director TEXT, genre TEXT, release_date TEXT, "
    "rating REAL, last_modified INTEGER);"
    "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT);";

// Version 9: every column but the generations.
constexpr const char* kVersion9Layout =
    "CREATE TABLE providers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type TEXT, url TEXT, username TEXT, "
    "password TEXT, m3u_url TEXT, xmltv_url TEXT, is_m3u8 INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, "
    "epg_enabled INTEGER DEFAULT 1, last_updated INTEGER, last_epg_updated INTEGER DEFAULT 0, last_sync_status TEXT, "
    "filter_adult INTEGER DEFAULT 0, homerun_device_id TEXT, supported_content_types TEXT, uuid TEXT);"
    "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, type TEXT, source_id TEXT, "
    "name TEXT, parent_id INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0, "
    "UNIQUE(provider_id, type, source_id));"
    "CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, name TEXT, "
    "logo TEXT, epg_id TEXT, stream_url TEXT, channel_number TEXT, stream_id INTEGER, hidden INTEGER DEFAULT 0, "
    "is_adult INTEGER DEFAULT 0, tv_archive INTEGER DEFAULT 0, tv_archive_duration INTEGER DEFAULT 0);"
    "CREATE TABLE vod (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, "
    "stream_id INTEGER, name TEXT, logo TEXT, container_extension TEXT, rating REAL, added_time INTEGER, "
    "hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0);"
    "CREATE TABLE series (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, "
    "series_id TEXT, name TEXT, cover TEXT, plot TEXT, cast TEXT, director TEXT, genre TEXT, release_date TEXT, "
    "rating REAL, last_modified INTEGER, hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0);"
    "CREATE TABLE favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, type TEXT, stream_id INTEGER, "
    "series_id TEXT, name TEXT, logo TEXT, added_time INTEGER, UNIQUE(provider_id, type, stream_id, series_id));"
    "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT);";

// Names only columns that both old layouts have, so one set of rows serves them all. The category
// ids 1, 2 and 3 are fixed because the tests pass them to the list functions.
constexpr const char* kOldRows =
    "INSERT INTO providers (id, name, type, url) VALUES (1, 'Panel', 'xtream', 'http://panel/');"
    "INSERT INTO categories (id, provider_id, type, source_id, name) VALUES (1, 1, 'live', '10', 'News'), "
    "(2, 1, 'vod', '20', 'Films'), (3, 1, 'series', '30', 'Shows');"
    "INSERT INTO channels (provider_id, category_id, name, stream_id, stream_url) VALUES "
    "(1, 1, 'News 24', 5, 'http://panel/live/5.ts');"
    "INSERT INTO vod (provider_id, category_id, stream_id, name) VALUES (1, 2, 6, 'Old Film');"
    "INSERT INTO series (provider_id, category_id, series_id, name) VALUES (1, 3, '7', 'Old Show');";
}  // namespace

TEST(ContentSchema, NewFileReachesTheCurrentVersion) {
  const auto path = (fresh_dir() / "catalog.sqlite").string();
  void* store = table().catalog_content_open(path.c_str());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(meta(store, "schema_version"), std::to_string(catalog::content::kSchemaVersion));
  // Pins the columns and their order in a new file, so a column added to the schema has to be
  // added here too.
  EXPECT_EQ(scalar(store, "SELECT group_concat(name, ',') FROM pragma_table_info('providers');"),
            "id,name,type,url,username,password,m3u_url,xmltv_url,is_m3u8,enabled,epg_enabled,last_updated,"
            "last_epg_updated,last_sync_status,filter_adult,homerun_device_id,supported_content_types,uuid,"
            "live_generation,vod_generation,series_generation,vod_enabled");
  // Seven distinct names are asked for, so 7 means that none is missing.
  EXPECT_EQ(scalar(store,
                   "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('channels_fts', 'vod_fts', 'series_fts', "
                   "'favorites', 'metadata', 'idx_vod_provider_gen', 'idx_series_provider_gen');"),
            "7");
  // A new file has generation in channels from the start. The index comes from rebuilding that
  // table, which happens just for older files.
  EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_channels_provider_gen';"), "0");
  EXPECT_EQ(scalar(store, "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(scalar(store, "PRAGMA busy_timeout;"), "5000");
  // An absent key and an empty value both read as null, so a caller cannot tell them apart.
  EXPECT_EQ(meta(store, "absent"), "<null>");
  table().catalog_content_set_metadata(store, "empty", "");
  EXPECT_EQ(meta(store, "empty"), "<null>");
  table().catalog_content_close(store);
}

TEST(ContentSchema, OlderFilesMigrateAndKeepTheirRows) {
  // "abc" counts as version 0, so the steps from 2 on run against a layout that already has most
  // of the columns. The case fails if a step adds a column without looking first.
  const struct {
    const char* label;
    const char* layout;
    const char* version;
  } cases[] = {
      {"version 1", kVersion1Layout, "1"},
      {"version 9", kVersion9Layout, "9"},
      {"unreadable version text", kVersion9Layout, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = fresh_dir() / "catalog.sqlite";
    // The version row goes in last, because the metadata table comes from the layout before it.
    run_sql(path,
            std::string(c.layout) + kOldRows + "INSERT INTO metadata VALUES ('schema_version', '" + c.version + "');");
    void* store = table().catalog_content_open(path.c_str());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(meta(store, "schema_version"), std::to_string(catalog::content::kSchemaVersion));
    // The second argument is the category id from kOldRows: 1 for the channel, 2 for the film and
    // 3 for the show.
    EXPECT_EQ(
        take(table().catalog_content_list_channels(store, 1, -1, 0)).find("\"name\":\"News 24\"") != std::string::npos,
        true);
    EXPECT_NE(take(table().catalog_content_list_vod(store, 2, -1, 0)).find("Old Film"), std::string::npos);
    EXPECT_NE(take(table().catalog_content_list_series(store, 3, -1, 0)).find("Old Show"), std::string::npos);
    // For version 1 all three columns are added during migration, so this checks their defaults on
    // a row that existed before.
    EXPECT_EQ(scalar(store, "SELECT enabled || ',' || live_generation || ',' || series_generation FROM providers;"),
              "1,0,0");
    // The counterpart of the new file: here channels was rebuilt, and the rebuild creates this
    // index.
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_channels_provider_gen';"), "1");
    table().catalog_content_close(store);
  }
}

// Another connection holding the file's lock for a moment must make the open
// wait, not drop the catalogue.
TEST(ContentSchema, BusyFileIsWaitedForNotDropped) {
  const auto path = fresh_dir() / "catalog.sqlite";
  run_sql(path, std::string(kVersion9Layout) + kOldRows + "INSERT INTO metadata VALUES ('schema_version', '9');");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // An exclusive lock keeps readers out as well while the file is not in WAL mode, so the open is
  // blocked from its first read.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  // Holds the lock for 300 ms, far less than the 5000 ms busy timeout, so the open should succeed
  // after a short wait.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  });
  void* store = table().catalog_content_open(path.c_str());
  // Joined before the connection is closed, because the thread still uses it, and before the
  // assertion, because leaving the test with a joinable thread would end the process.
  release.join();
  sqlite3_close(holder);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(meta(store, "schema_version"), std::to_string(catalog::content::kSchemaVersion));
  // The version would also be right after a drop and a fresh start. The provider's name is what
  // shows that the rows survived.
  EXPECT_NE(take(table().catalog_content_list_providers(store)).find("\"name\":\"Panel\""), std::string::npos);
  table().catalog_content_close(store);
}

TEST(ContentSchema, UnreadableFileStaysClosedAndUntouched) {
  const auto path = fresh_dir() / "catalog.sqlite";
  // 8192 bytes without the SQLite header make the file "not a database", which counts as a storage
  // failure and not as a schema conflict. The temporary stream closes at the end of the statement,
  // so the bytes are on file before they are read back.
  std::ofstream(path, std::ios::binary) << std::string(8192, 'Z');
  const std::string before = read_bytes(path);
  void* store = table().catalog_content_open(path.c_str());
  // The handle is valid although the file is not usable: reads then answer "[]" and creating a
  // provider returns 0.
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(take(table().catalog_content_list_providers(store)), "[]");
  EXPECT_EQ(table().catalog_content_create_or_get_provider(store, "P", "m3u", "", "", ""), 0);
  table().catalog_content_close(store);
  // Compared after the close, so a write made while closing would be noticed too.
  EXPECT_EQ(read_bytes(path), before);

  // SQLite can create a file but not its folders, so this open fails as well and gives the same
  // kind of handle.
  void* missing = table().catalog_content_open((path.parent_path() / "no" / "such" / "dir.sqlite").c_str());
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(take(table().catalog_content_list_channels(missing, 1, 10, 0)), "[]");
  table().catalog_content_close(missing);

  // A null path is a caller's mistake and not a bad file: there is no handle, and the reason is in
  // the last error.
  EXPECT_EQ(table().catalog_content_open(nullptr), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "DB path is null");
}

// A table that cannot take the current layout is a real conflict: the
// tables are dropped and made anew.
TEST(ContentSchema, ConflictingLayoutIsRecreated) {
  const auto path = fresh_dir() / "catalog.sqlite";
  // channels exists, so the batch leaves it as it is and then fails to index category_id, which
  // the table lacks. That is a plain SQL error, the one kind that permits the drop.
  run_sql(path, "CREATE TABLE channels (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO channels VALUES (1, 'x');");
  void* store = table().catalog_content_open(path.c_str());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(meta(store, "schema_version"), std::to_string(catalog::content::kSchemaVersion));
  EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM channels;"), "0");
  // A positive id shows that the new tables accept writes.
  EXPECT_GT(table().catalog_content_create_or_get_provider(store, "P", "m3u", "", "", ""), 0);
  table().catalog_content_close(store);

  // A conflict that dropping tables cannot clear fails the open with its reason.
  const auto view = fresh_dir() / "view.sqlite";
  // A view cannot be indexed, and DROP TABLE refuses to remove it, so the second attempt fails
  // like the first.
  run_sql(view, "CREATE VIEW channels AS SELECT 1 AS category_id, 'x' AS name;");
  EXPECT_EQ(table().catalog_content_open(view.c_str()), nullptr);
  // rfind with position 0 tests for a prefix. SQLite's own message follows it and is left
  // unchecked.
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("Failed to create content schema (even after drop): ", 0),
            0u);
}

// Several stores write one file (the UI's, the sync engine's, the proxy's):
// a write that meets another connection's lock waits instead of being lost.
TEST(ContentSchema, StoresOnOneFileWaitForEachOther) {
  const auto path = (fresh_dir() / "catalog.sqlite").string();
  // The first store finishes creating the schema before the second one opens, so the threads below
  // compete over favorites and not over the tables.
  catalog::content::ContentStore first(path);
  catalog::content::ContentStore second(path, catalog::content::StoreLifetime::kShortLived);
  constexpr int kPerStore = 200;
  // The two threads use different types, and i is different in each round, so no row collides with
  // the UNIQUE key. A count below 2 * 200 = 400 therefore means a lost write.
  auto add = [](catalog::content::ContentStore* store, const char* type) {
    for (int i = 0; i < kPerStore; ++i) store->add_favorite(1, type, i, "", "n", "");
  };
  std::thread a(add, &first, "live");
  std::thread b(add, &second, "vod");
  a.join();
  b.join();
  EXPECT_EQ(query_one(first.db, "SELECT COUNT(*) FROM favorites;"), std::to_string(2 * kPerStore));
}

// A migration step that cannot write (here: another connection keeps the
// write lock past the busy timeout) ends the open before its version is
// recorded, so the next open runs it again.
TEST(ContentSchema, MigrationThatCannotWriteIsRetriedAtTheNextOpen) {
  const auto path = fresh_dir() / "catalog.sqlite";
  run_sql(path, std::string(kVersion9Layout) + kOldRows + "INSERT INTO metadata VALUES ('schema_version', '9');");
  {
    // Every object of the schema batch exists already, so only the step writes.
    catalog::content::ContentStore probe(path.string());
  }
  // Takes a fully migrated file back to version 9 with one provider column missing, so that step
  // 10 has exactly one ALTER to run. channels keeps its generation column, so no rebuild takes
  // part. Leaving WAL mode needs the file without other connections, which is why the probe is
  // closed first.
  run_sql(path, "PRAGMA journal_mode=DELETE; UPDATE metadata SET value = '9' WHERE key = 'schema_version';"
                "ALTER TABLE providers DROP COLUMN series_generation;");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // Takes the write lock but still lets others read, so the next open can read version 9 and reach
  // the step before a write is refused.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    catalog::content::ContentStore blocked(path.string());
    // The constructor does not throw for a storage failure; the store just stays closed.
    EXPECT_FALSE(blocked.is_open());
  }
  sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // Read from the file over a separate connection once the lock is gone: the failed step has not
  // moved the version on.
  EXPECT_EQ(query_one_file(path, "SELECT value FROM metadata WHERE key = 'schema_version';"), "9");

  void* store = table().catalog_content_open(path.c_str());
  EXPECT_EQ(meta(store, "schema_version"), std::to_string(catalog::content::kSchemaVersion));
  // The column is back with its default, so the step did run this time and was not skipped.
  EXPECT_EQ(scalar(store, "SELECT series_generation FROM providers;"), "0");
  EXPECT_NE(take(table().catalog_content_list_channels(store, 1, -1, 0)).find("News 24"), std::string::npos);
  table().catalog_content_close(store);
}
