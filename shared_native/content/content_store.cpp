// The store object itself: open sequence, closing, metadata, adult names.
#include "content/content_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "content/sqlite_statement.h"
#include "crypto/database_key.h"
#include "crypto/database_migration.h"
#include "frame/logger.h"
#include "db/private_file.h"

namespace catalog::content {

std::mutex content_open_mutex;

namespace {
constexpr const char* kComponent = "ContentStore";
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kConnectionSettings =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-10000; "
    "PRAGMA foreign_keys=OFF; PRAGMA mmap_size=67108864;";

bool file_has_content(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size > 0;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The file cannot be read as a database at all (garbage, or keyed with
// another key): the only failures that may justify recovering the file.
bool is_unreadable_code(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }
}  // namespace

ContentStore::ContentStore(std::string path, StoreLifetime lifetime) : db_path(std::move(path)), lifetime_(lifetime) {
  std::lock_guard<std::mutex> open_guard(content_open_mutex);
  log::Logger::instance().start_once();
  adult_regex = AdultNamePattern::make_default();
  bool live_file_is_new = !file_has_content(db_path);
  if (!open_connection()) return;

  int failure_code = SQLITE_OK;
  std::string failure_text;
  SchemaOutcome outcome = SchemaOutcome::kUnusable;
  try {
    outcome = ensure_schema(failure_code, failure_text);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    sqlite3_close_v2(db);
    db = nullptr;
    throw;
  }
  if (outcome == SchemaOutcome::kUnusable) {
    const bool recovered =
        lifetime_ == StoreLifetime::kLongLived && is_unreadable_code(failure_code) && recover_unreadable_live_file();
    if (!recovered) {
      log::error("Content database cannot be used: " + db_path + " (" + std::to_string(failure_code) + ": " +
                     failure_text + ")",
                 kComponent);
      std::lock_guard<std::recursive_mutex> guard(mutex);
      sqlite3_close_v2(db);
      db = nullptr;
      return;
    }
    live_file_is_new = true;
  }
  exec_batch(db, kConnectionSettings);
  recover_from_snapshot(live_file_is_new);
}

ContentStore::~ContentStore() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  finalize_cached_statements();
  if (db) sqlite3_close_v2(db);
  db = nullptr;
}

bool ContentStore::open_connection() {
  sqlite3* handle = nullptr;
  db::create_private_file_if_missing(db_path);
  const int rc = sqlite3_open_v2(db_path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK || !handle) {
    log::error("Failed to open database: " + db_path + " (" + std::to_string(rc) + ": " +
                   (handle ? sqlite_message(handle) : std::string("unknown error")) + ")",
               kComponent);
    if (handle) sqlite3_close(handle);
    return false;
  }
  // Several stores write the same file; without a timeout a momentary lock
  // held by another connection fails the schema work outright.
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (!crypto::apply_encryption_key(handle)) {
    log::error("Failed to apply encryption key to database", kComponent);
    sqlite3_close(handle);
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(mutex);
  db = handle;
  return true;
}

bool ContentStore::is_open() const {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return db != nullptr;
}

bool ContentStore::not_open(const char* operation) const {
  if (db) return false;
  log::error(std::string("Database not open: ") + operation, kComponent);
  return true;
}

void ContentStore::recover_from_snapshot(bool live_file_was_new) {
  // A live file that already existed holds the user's catalogue as it is, an
  // empty one included (the last provider was deleted): only a file created
  // by this open can have lost its content.
  if (lifetime_ != StoreLifetime::kLongLived || !live_file_was_new) return;
  if (count_providers(db) != 0) return;
  const std::string shadow = db_path + ".shadow";
  if (!file_exists(shadow)) return;
  log::warning("Live DB has zero providers; attempting restore from shadow DB: " + shadow, kComponent);
  if (!restore_from(shadow)) {
    log::warning("Shadow DB recovery attempt failed", kComponent);
    return;
  }
  const int32_t count = count_providers(db);
  if (count < 1) {
    log::warning("Shadow DB restore completed but providers are still zero", kComponent);
  } else {
    log::info("Recovered providers from shadow DB (providers=" + std::to_string(count) + ")", kComponent);
  }
}

bool ContentStore::recover_unreadable_live_file() {
  // Without a key, a file that is not plain SQLite may simply be encrypted
  // (the key was not handed over this time): it is not lost, so nothing
  // replaces it.
  if (!crypto::has_encryption_key() && crypto::is_encrypted_database(db_path)) return false;
  const std::string shadow = db_path + ".shadow";
  if (!file_exists(shadow)) return false;
  {
    sqlite3* probe = nullptr;
    const bool usable = sqlite3_open_v2(shadow.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                        crypto::apply_encryption_key(probe) && count_providers(probe) > 0;
    sqlite3_close(probe);
    if (!usable) return false;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    sqlite3_close_v2(db);
    db = nullptr;
  }
  // The unreadable file is kept beside the live one, never deleted: it may
  // only be keyed with a key this process does not hold.
  const std::string set_aside = db_path + ".unreadable";
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!file_exists(db_path + suffix)) continue;
    if (std::rename((db_path + suffix).c_str(), (set_aside + suffix).c_str()) != 0) return false;
  }
  log::warning("Live DB unreadable; kept as " + set_aside + " and restoring from shadow DB", kComponent);
  if (!open_connection()) return false;
  int code = SQLITE_OK;
  std::string text;
  return ensure_schema(code, text) == SchemaOutcome::kReady;
}

void ContentStore::finalize_cached_statements() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (sqlite3_stmt** stmt :
       {&insert_category_stmt, &select_category_id_stmt, &insert_channel_stmt, &insert_vod_stmt, &insert_series_stmt}) {
    if (*stmt) sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
}

void ContentStore::set_metadata(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_metadata")) return;
  Statement stmt(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?);");
  stmt.bind_text(1, key);
  stmt.bind_text(2, value);
  stmt.step();
}

std::string ContentStore::get_metadata(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return {};
  Statement stmt(db, "SELECT value FROM metadata WHERE key = ?;");
  stmt.bind_text(1, key);
  return stmt.next_row() ? stmt.column_text(0) : std::string();
}

void ContentStore::set_adult_regex(const std::string& pattern) {
  std::optional<AdultNamePattern> compiled = AdultNamePattern::compile(pattern);
  if (!compiled) compiled = AdultNamePattern::make_default();
  std::lock_guard<std::recursive_mutex> guard(mutex);
  adult_regex = std::move(compiled);
}

bool ContentStore::matches_adult_pattern(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  return adult_regex && !name.empty() && adult_regex->matches(name);
}

}  // namespace catalog::content
