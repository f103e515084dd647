// Opening and closing guide databases: connection settings, the schema, the
// version step and the statements and caches every store keeps.
#include "epg/epg_store.h"

#include <chrono>
#include <stdexcept>

#include "content/sqlite_statement.h"
#include "crypto/database_key.h"
#include "epg/env_settings.h"
#include "frame/logger.h"
#include "db/private_file.h"

namespace catalog::epg {

// open() holds this from creating the file to the end of the upgrade, so two opens in one process
// cannot both find a version below 2 and both start the migration.
std::mutex epg_open_mutex;

namespace {

constexpr const char* kComponent = "EpgStore";

// Runs on every open, so each statement must do nothing when its object or row already exists. The
// UNIQUE clause lasts only until migrate_to_v2: a new file starts at user_version 0 and goes
// through that step as well.
constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS events("
    "id INTEGER PRIMARY KEY, epgChannelId TEXT NOT NULL, startSec INTEGER NOT NULL, endSec INTEGER NOT NULL, "
    "title TEXT NOT NULL, description TEXT, UNIQUE(epgChannelId, startSec, title));"
    "CREATE INDEX IF NOT EXISTS idx_events_channel ON events(epgChannelId);"
    "CREATE INDEX IF NOT EXISTS idx_events_time ON events(startSec, endSec);"
    "CREATE INDEX IF NOT EXISTS idx_events_channel_time ON events(epgChannelId, startSec, endSec);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_fts USING fts5(title, description, content='events', "
    "content_rowid='id');"
    "CREATE TABLE IF NOT EXISTS meta(id INTEGER PRIMARY KEY, completed INTEGER DEFAULT 0, "
    "channelCount INTEGER DEFAULT 0, programCount INTEGER DEFAULT 0, updatedAtSec INTEGER DEFAULT 0);"
    "INSERT OR IGNORE INTO meta(id, completed, channelCount, programCount, updatedAtSec) VALUES(1, 0, 0, 0, 0);";

// `meta` is left out, so its row survives a recreation.
constexpr const char* kDropStatements[] = {
    "DROP TABLE IF EXISTS events;",          "DROP TABLE IF EXISTS events_fts;",
    "DROP INDEX IF EXISTS idx_events_channel;", "DROP INDEX IF EXISTS idx_events_time;",
    "DROP INDEX IF EXISTS idx_events_channel_time;",
};

// GROUP BY must use the same three values as idx_events_dedupe, or creating that unique index
// would fail on leftover duplicates. Rows ('Ch1', 50, 80, 'A ') and ('ch1', 50, 90, 'A') become
// one row ch1, 50, 90, A. With a single MAX() SQLite takes the description from the row that had
// the latest end. Ids are assigned anew, which invalidates the full-text rowids; a store starts
// with fts_rebuild_pending set.
constexpr const char* kMigrationSql =
    "BEGIN TRANSACTION;"
    "CREATE TABLE events_v2(id INTEGER PRIMARY KEY, epgChannelId TEXT NOT NULL, startSec INTEGER NOT NULL, "
    "endSec INTEGER NOT NULL, title TEXT NOT NULL, description TEXT);"
    "INSERT INTO events_v2 (epgChannelId, startSec, endSec, title, description) "
    "SELECT lower(epgChannelId), startSec, MAX(endSec), trim(title), trim(description) "
    "FROM events GROUP BY lower(epgChannelId), startSec, trim(title);"
    "DROP TABLE events;"
    "ALTER TABLE events_v2 RENAME TO events;"
    "CREATE INDEX IF NOT EXISTS idx_events_channel ON events(epgChannelId);"
    "CREATE INDEX IF NOT EXISTS idx_events_time ON events(startSec, endSec);"
    "CREATE INDEX IF NOT EXISTS idx_events_channel_time ON events(epgChannelId, startSec, endSec);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_events_dedupe ON events(epgChannelId, startSec, title);"
    "PRAGMA user_version = 2;"
    "COMMIT;";

// Runs a script; on failure answers SQLite's primary result code and message.
int run_script(sqlite3* db, const char* sql, std::string& message) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  message = error ? error : (rc == SQLITE_OK ? "" : "Unknown error");
  sqlite3_free(error);
  // The low byte is the primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF gives 5 (SQLITE_BUSY).
  // create_schema relies on this when it compares with SQLITE_ERROR.
  return rc == SQLITE_OK ? SQLITE_OK : (sqlite3_errcode(db) & 0xFF);
}

// A statement that does not compile is no reason to fail the open; its member stays null, so code
// using it has to allow for that.
sqlite3_stmt* prepare_or_null(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

}  // namespace

// Bytes of multi-byte UTF-8 characters pass unchanged, as they do in SQLite's built-in lower(),
// which the migration applies to the stored ids.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A script stops at its first failing statement; what ran before it stays in effect unless the
// caller has a transaction to roll back.
void exec_or_throw(sqlite3* db, const char* sql, const std::string& what) {
  std::string message;
  if (run_script(db, sql, message) != SQLITE_OK) throw std::runtime_error(what + ": " + message);
}

// The first run doubles as the test of the file's shape. If `events` exists without epgChannelId,
// CREATE TABLE IF NOT EXISTS skips it and the first index then fails with SQLITE_ERROR, which
// leads to the drop and a second run.
void EpgStore::create_schema() {
  std::string message;
  const int rc = run_script(db, kSchemaSql, message);
  if (rc == SQLITE_OK) return;
  // Only a plain SQL error means the file holds tables of another shape; a
  // busy, unreadable or foreign file must never lose its data.
  if (rc != SQLITE_ERROR) throw std::runtime_error("Failed to create schema: " + message);
  log::warning("EPG schema does not match (" + message + "); recreating the guide tables", kComponent);
  // Results are ignored here: a mismatched table that could not be dropped makes the second run
  // fail and throw.
  for (const char* statement : kDropStatements) sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
  if (run_script(db, kSchemaSql, message) != SQLITE_OK) {
    throw std::runtime_error("Failed to create schema (even after drop): " + message);
  }
}

// A failure is logged, not thrown. The store then opens with its old tables and user_version, and
// the next open tries again.
void EpgStore::migrate_to_v2() {
  log::info("Migrating EPG database to version 2 (deduplication)", kComponent);
  // The copy keeps synchronous=NORMAL and the WAL journal: a crash during
  // the step must leave the old file intact.
  sqlite3_exec(db, "PRAGMA cache_size = 100000;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
  std::string message;
  if (run_script(db, kMigrationSql, message) != SQLITE_OK) {
    log::error("EPG Migration failed: " + message, kComponent);
    // A statement failing mid-script leaves the BEGIN open, which autocommit 0 shows. If BEGIN
    // itself failed, or SQLite has already rolled back, there is nothing to undo.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  // The large cache is for the copy only; kept, it would let every later
  // import grow the process by up to 400 MB.
  sqlite3_exec(db, "PRAGMA cache_size=-20000;", nullptr, nullptr, nullptr);
}

std::unique_ptr<EpgStore> EpgStore::open(const std::string& db_path) {
  // Created first so that any throw below runs the destructor, which closes the handle; SQLite
  // usually hands one out even when opening fails.
  std::unique_ptr<EpgStore> store(new EpgStore());
  store->path = db_path;
  std::lock_guard<std::mutex> guard(epg_open_mutex);

  db::create_private_file_if_missing(db_path);
  const int rc = sqlite3_open_v2(db_path.c_str(), &store->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = store->db ? sqlite3_errmsg(store->db) : "unknown error";
    throw std::runtime_error("Failed to open EPG database: " + db_path + " (" + std::to_string(rc) + ": " + message +
                             ")");
  }
  if (!crypto::apply_encryption_key(store->db)) {
    throw std::runtime_error("Failed to apply encryption key to EPG database");
  }
  // Results are not checked; an unreadable file is reported by create_schema instead. A negative
  // cache_size counts KiB, so -20000 is about 20 MB, and the mmap size is 64 MiB.
  for (const char* pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;", "PRAGMA temp_store=MEMORY;",
                             "PRAGMA page_size=4096;", "PRAGMA cache_size=-20000;", "PRAGMA mmap_size=67108864;"}) {
    sqlite3_exec(store->db, pragma, nullptr, nullptr, nullptr);
  }
  // Set before the schema work so that a lock held by another connection is waited for, up to five
  // seconds, before SQLITE_BUSY comes back.
  sqlite3_busy_timeout(store->db, 5000);

  store->create_schema();
  bool current;
  {
    // The inner scope ends this statement before the migration, since DROP TABLE fails while a
    // read is still active on the connection. Version 3 or later counts as current.
    content::Statement version(store->db, "PRAGMA user_version;");
    current = version.next_row() && version.column_int64(0) >= 2;
  }
  if (!current) store->migrate_to_v2();

  // Prepared after the migration, against the final `events` table. insert_stmt is not prepared
  // here and stays null.
  store->channel_ids_stmt = prepare_or_null(store->db, "SELECT DISTINCT epgChannelId FROM events ORDER BY epgChannelId;");
  store->prune_stmt = prepare_or_null(store->db, "DELETE FROM events WHERE endSec < ?;");
  store->prune_channel_stmt = prepare_or_null(store->db, "DELETE FROM events WHERE epgChannelId = ? AND endSec < ?;");

  const int32_t capacity = util::env_int("CATALOG_EPG_CACHE_SIZE", 500);
  const int32_t ttl = util::env_int("CATALOG_EPG_CACHE_TTL", 60);
  // Both caches get the full capacity, so the limit applies to each and not to their sum.
  store->json_cache = std::make_unique<QueryCache<std::string>>(capacity, ttl);
  store->events_cache = std::make_unique<QueryCache<std::vector<EpgEvent>>>(capacity, ttl);
  store->flush_threshold = util::env_int("CATALOG_EPG_FLUSH_THRESHOLD", 5000);
  store->flush_bytes = util::env_uint64("CATALOG_EPG_FLUSH_BYTES", 8388608);
  store->commit_threshold = util::env_int("CATALOG_EPG_COMMIT_THRESHOLD", 50000);
  return store;
}

EpgStore::~EpgStore() {
  // Statements go first because sqlite3_close refuses to close a connection that still has some.
  // Null statements and a null handle are accepted, which covers a store whose open() threw
  // half-way.
  for (sqlite3_stmt* stmt : {insert_stmt, channel_ids_stmt, prune_stmt, prune_channel_stmt}) sqlite3_finalize(stmt);
  sqlite3_close(db);
  events_cache.reset();
  json_cache.reset();
}

void EpgStore::invalidate_query_caches() {
  // The caches exist only once open() has nearly finished, hence the null checks. Other stores on
  // the same file keep their cached answers.
  if (json_cache) json_cache->clear();
  if (events_cache) events_cache->clear();
}

}  // namespace catalog::epg
