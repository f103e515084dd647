/*
 * Keeps settings as text rows in SQLite and seals the secret ones on their way in. Writes go
 * through set, which calls protect and then store_row; reads go through stored_row and then
 * reveal, which opens a sealed value or seals one found in clear. The integer and boolean forms
 * are thin conversions over get and set. A null db_ means "not open" and is tested before the
 * database is used. The mutex is recursive because the public methods hold it while calling
 * helpers that lock it again.
 */
#include "settings/settings_store.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "frame/error_report.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "db/private_file.h"
#include "settings/sealed_value.h"

namespace catalog::settings {

namespace {
constexpr const char* kComponent = "SettingsStore";
// Held through the whole constructor, so stores opened at the same time in one process create,
// configure and seal one after the other.
std::mutex g_settings_open_lock;

std::string sqlite_message(sqlite3* db) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "unknown error";
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  // The length is asked for after the text, as SQLite may convert the value first, and taking it
  // from SQLite keeps embedded zero bytes.
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

// The user's error-report choice reaches the log sink's reporter here: the
// UI stores it at start and on each change, and a store opened over an
// earlier run's file carries it over.
constexpr const char* kErrorReportingKey = "error_reporting_enabled";
bool reads_true(const std::string& text) { return text == "true" || text == "1" || text == "yes"; }
}  // namespace

bool parse_int64_prefix(const std::string& text, int64_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old ERANGE would otherwise reject a good number. "
  // 42abc" gives 42, "abc" leaves end at begin, and a 20-digit number overflows.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  out = value;
  return true;
}

SettingsStore::SettingsStore(const std::string& db_path) {
  std::lock_guard<std::mutex> open_guard(g_settings_open_lock);
  sqlite3* db = nullptr;
  // Has to come before the open call, whose CREATE flag would otherwise make the file itself.
  db::create_private_file_if_missing(db_path);
  const int rc = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    log::error("Failed to open settings database: " + db_path + " (" + std::to_string(rc) + ": " +
                   sqlite_message(db) + ")",
               kComponent);
    // SQLite usually hands back a handle even when opening fails, and it must be closed; the
    // message was read from it first.
    sqlite3_close(db);
    return;
  }
  // Waits up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  // Replaced rows are overwritten with zeros, so an old passcode leaves the file.
  sqlite3_exec(db, "PRAGMA secure_delete=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
               nullptr);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  db_ = db;
  char* err = nullptr;
  if (sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);", nullptr, nullptr,
                   &err) != SQLITE_OK) {
    log::error(std::string("Failed to create settings schema: ") + (err ? err : "unknown error"), kComponent);
  }
  sqlite3_free(err);
  // Needs the table, so it follows the schema.
  seal_secrets_in_clear();
  // Without a stored choice this sets the process-wide reporter to off.
  log::ErrorReporter::process().set_enabled(get_bool(kErrorReportingKey, false));
}

SettingsStore::~SettingsStore() { close(); }

bool SettingsStore::is_open() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return db_ != nullptr;
}

void SettingsStore::close() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SettingsStore::store_row(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?);", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    log::error("Failed to prepare set statement for key: " + key, kComponent);
    sqlite3_finalize(stmt);
    return false;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  const bool stored = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return stored;
}

std::optional<std::string> SettingsStore::stored_row(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = ?;", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<std::string> result;
  // A row holding SQL NULL counts as missing, while empty text is a value of its own.
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) result = column_text(stmt, 0);
  sqlite3_finalize(stmt);
  return result;
}

std::string SettingsStore::protect(const std::string& key, const std::string& value) const {
  // An empty secret stays unsealed, so that it reads back as empty and not as a value that failed
  // to open.
  if (value.empty() || !is_secret_setting(key)) return value;
  return seal_value(value).value_or(value);
}

std::string SettingsStore::reveal(const std::string& key, const std::string& stored) {
  if (!is_secret_setting(key) || stored.empty()) return stored;
  if (is_sealed_value(stored)) {
    if (auto plain = open_sealed_value(stored)) return *plain;
    log::error("The stored " + key + " cannot be opened with this database key; it reads as absent", kComponent);
    // Empty text for a stored value that was not empty is the sign by which get recognises a
    // failed opening.
    return {};
  }
  // Kept in clear by an earlier run or before a key was held.
  if (auto sealed = seal_value(stored); sealed && store_row(key, *sealed)) truncate_log();
  return stored;
}

void SettingsStore::seal_secrets_in_clear() {
  // These names repeat those in is_secret_setting; a new secret key has to be added in both
  // places.
  for (const char* key : {"web_server_password", "webServerPassword"}) {
    // Called for its side effect of rewriting a value found in clear; the returned text is not
    // needed.
    if (auto stored = stored_row(key)) reveal(key, *stored);
  }
}

void SettingsStore::truncate_log() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (db_) sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
}

void SettingsStore::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return;
  const bool stored = store_row(key, protect(key, value));
  if (stored && is_secret_setting(key)) truncate_log();
  // The reporter follows the choice only once it has been stored.
  if (stored && key == kErrorReportingKey) log::ErrorReporter::process().set_enabled(reads_true(value));
}

void SettingsStore::set_int(const std::string& key, int64_t value) { set(key, std::to_string(value)); }

void SettingsStore::set_bool(const std::string& key, bool value) { set(key, value ? "true" : "false"); }

std::string SettingsStore::get(const std::string& key, const std::string& default_value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::optional<std::string> stored = stored_row(key);
  if (!stored) return default_value;
  std::string value = reveal(key, *stored);
  // Stored "" is returned as "", but a value sealed under another key is revealed as "" from
  // non-empty text and gives the default.
  if (value.empty() && !stored->empty()) return default_value;
  return value;
}

int64_t SettingsStore::get_int(const std::string& key, int64_t default_value) {
  // Missing and empty text both arrive as "" and lead to the default.
  const std::string text = get(key, "");
  int64_t value = 0;
  if (text.empty() || !parse_int64_prefix(text, value)) return default_value;
  return value;
}

bool SettingsStore::get_bool(const std::string& key, bool default_value) {
  const std::string text = get(key, "");
  if (text.empty()) return default_value;
  return text == "true" || text == "1" || text == "yes";
}

std::string SettingsStore::get_all_json() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return "{}";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT key, value FROM settings;", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return "{}";
  }
  json::JsonWriter writer;
  writer.begin_object();
  // All rows are collected and the statement finalized before reveal runs, since reveal may write
  // to this table and truncate the log, which an open read would disturb.
  std::vector<std::pair<std::string, std::string>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) rows.emplace_back(column_text(stmt, 0), column_text(stmt, 1));
  sqlite3_finalize(stmt);
  stmt = nullptr;
  // A secret that cannot be opened is listed as empty text here, as there is no default to fall
  // back on.
  for (const auto& [key, value] : rows) writer.field_string(key.c_str(), reveal(key, value));
  writer.end_object();
  return writer.take();
}

}  // namespace catalog::settings
