#include "settings/settings_store.h"

#include <cerrno>
#include <cstdlib>

#include "frame/error_report.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "db/private_file.h"

namespace catalog::settings {

namespace {
constexpr const char* kComponent = "SettingsStore";
std::mutex g_settings_open_lock;

std::string sqlite_message(sqlite3* db) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "unknown error";
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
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
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  out = value;
  return true;
}

SettingsStore::SettingsStore(const std::string& db_path) {
  std::lock_guard<std::mutex> open_guard(g_settings_open_lock);
  sqlite3* db = nullptr;
  db::create_private_file_if_missing(db_path);
  const int rc = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    log::error("Failed to open settings database: " + db_path + " (" + std::to_string(rc) + ": " +
                   sqlite_message(db) + ")",
               kComponent);
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  db_ = db;
  char* err = nullptr;
  if (sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);", nullptr, nullptr,
                   &err) != SQLITE_OK) {
    log::error(std::string("Failed to create settings schema: ") + (err ? err : "unknown error"), kComponent);
  }
  sqlite3_free(err);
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

void SettingsStore::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?);", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    log::error("Failed to prepare set statement for key: " + key, kComponent);
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  const bool stored = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  if (stored && key == kErrorReportingKey) log::ErrorReporter::process().set_enabled(reads_true(value));
}

void SettingsStore::set_int(const std::string& key, int64_t value) { set(key, std::to_string(value)); }

void SettingsStore::set_bool(const std::string& key, bool value) { set(key, value ? "true" : "false"); }

std::string SettingsStore::get(const std::string& key, const std::string& default_value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!db_) return default_value;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = ?;", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return default_value;
  }
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::string result = default_value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) result = column_text(stmt, 0);
  sqlite3_finalize(stmt);
  return result;
}

int64_t SettingsStore::get_int(const std::string& key, int64_t default_value) {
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
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string key = column_text(stmt, 0);
    writer.field_string(key.c_str(), column_text(stmt, 1));
  }
  writer.end_object();
  sqlite3_finalize(stmt);
  return writer.take();
}

}  // namespace catalog::settings
