#include "history/history_schema.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "frame/logger.h"
#include "history/sql_statement.h"
#include "settings/settings_store.h"

namespace catalog::history::schema {

namespace {

constexpr const char* kComponent = "HistoryStore";

// The channel table is written once and used both by the schema script and by
// the version-2 rebuild, so the two can never drift apart.
std::string channel_table_sql(const char* name) {
  return std::string("CREATE TABLE ") + name +
         " ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "provider_name TEXT NOT NULL, "
         "category_id TEXT, "
         "channel_name TEXT NOT NULL, "
         "stream_id INTEGER, "
         "stream_icon TEXT, "
         "epg_channel_id TEXT, "
         "tv_archive INTEGER DEFAULT 0, "
         "tv_archive_duration INTEGER DEFAULT 0, "
         "stream_link TEXT, "
         "tuned_time_sec INTEGER NOT NULL, "
         "UNIQUE(provider_name, stream_id, channel_name));";
}

constexpr const char* kChannelIndexes =
    "CREATE INDEX IF NOT EXISTS idx_channel_provider ON channel_history(provider_name);"
    "CREATE INDEX IF NOT EXISTS idx_channel_tuned_time ON channel_history(tuned_time_sec DESC);"
    "CREATE INDEX IF NOT EXISTS idx_channel_stream_id ON channel_history(provider_name, stream_id);";

// The columns of the channel table by name; the rebuild copies by name so that
// an old table with its columns in another order still keeps every value.
constexpr const char* kChannelColumns =
    "id, provider_name, category_id, channel_name, stream_id, stream_icon, epg_channel_id, tv_archive, "
    "tv_archive_duration, stream_link, tuned_time_sec";

constexpr const char* kSeriesIdIndex =
    "CREATE INDEX IF NOT EXISTS idx_episode_series_id ON episode_history(series_id) "
    "WHERE series_id IS NOT NULL AND series_id != '';";

std::string schema_script() {
  std::string script =
      "CREATE TABLE IF NOT EXISTS movie_history ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "imdb_id TEXT, "
      "tmdb_id TEXT, "
      "movie_id INTEGER, "
      "title TEXT NOT NULL, "
      "year INTEGER, "
      "provider_name TEXT NOT NULL, "
      "watched INTEGER DEFAULT 0, "
      "progress_ms INTEGER DEFAULT 0, "
      "last_watched_sec INTEGER NOT NULL, "
      "UNIQUE(provider_name, title));"
      "CREATE INDEX IF NOT EXISTS idx_movie_imdb ON movie_history(imdb_id) "
      "WHERE imdb_id IS NOT NULL AND imdb_id != '';"
      "CREATE INDEX IF NOT EXISTS idx_movie_tmdb ON movie_history(tmdb_id) "
      "WHERE tmdb_id IS NOT NULL AND tmdb_id != '';"
      "CREATE INDEX IF NOT EXISTS idx_movie_provider_title ON movie_history(provider_name, title);"
      "CREATE INDEX IF NOT EXISTS idx_movie_last_watched ON movie_history(last_watched_sec DESC);"
      "CREATE TABLE IF NOT EXISTS episode_history ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "series_id TEXT, "
      "series_imdb_id TEXT, "
      "series_tmdb_id TEXT, "
      "series_title TEXT NOT NULL, "
      "season_number INTEGER NOT NULL, "
      "episode_number INTEGER NOT NULL, "
      "episode_title TEXT, "
      "episode_id INTEGER, "
      "provider_name TEXT NOT NULL, "
      "watched INTEGER DEFAULT 0, "
      "progress_ms INTEGER DEFAULT 0, "
      "last_watched_sec INTEGER NOT NULL, "
      "UNIQUE(provider_name, series_title, season_number, episode_number));"
      "CREATE INDEX IF NOT EXISTS idx_episode_series_imdb ON episode_history(series_imdb_id) "
      "WHERE series_imdb_id IS NOT NULL AND series_imdb_id != '';"
      "CREATE INDEX IF NOT EXISTS idx_episode_series_tmdb ON episode_history(series_tmdb_id) "
      "WHERE series_tmdb_id IS NOT NULL AND series_tmdb_id != '';"
      "CREATE INDEX IF NOT EXISTS idx_episode_series_provider ON episode_history(provider_name, series_title);"
      "CREATE INDEX IF NOT EXISTS idx_episode_last_watched ON episode_history(last_watched_sec DESC);"
      "CREATE INDEX IF NOT EXISTS idx_episode_series_season ON "
      "episode_history(series_title, season_number, episode_number);";
  // The series-id index is left to migrate(): an older episode table without
  // the column must still get through this script.
  std::string channels = channel_table_sql("IF NOT EXISTS channel_history");
  script += channels;
  script += kChannelIndexes;
  script +=
      "CREATE TABLE IF NOT EXISTS history_meta (key TEXT PRIMARY KEY, value TEXT);"
      "INSERT OR IGNORE INTO history_meta(key, value) VALUES('schema_version', '3');";
  return script;
}

// Runs `script`; on failure returns SQLite's message and leaves `rc` set.
bool exec(sqlite3* db, const std::string& script, std::string& message, int& rc) {
  char* err = nullptr;
  rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return true;
  message = sql::message_or_unknown(err);
  sqlite3_free(err);
  return false;
}

// One version step inside its own transaction. On failure the transaction is
// rolled back, so the file is exactly as it was before the step.
void run_step(sqlite3* db, int version, const std::string& body) {
  log::info("Migrating history schema to version " + std::to_string(version) + "...", kComponent);
  std::string message;
  int rc = SQLITE_OK;
  if (exec(db, "BEGIN TRANSACTION;" + body + "COMMIT;", message, rc)) return;
  log::error("Failed to migrate history schema to v" + std::to_string(version) + ": " + message, kComponent);
  sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void step_to_version_2(sqlite3* db) {
  std::string body = channel_table_sql("channel_history_new");
  body += std::string("INSERT OR IGNORE INTO channel_history_new (") + kChannelColumns + ") SELECT " +
          kChannelColumns + " FROM channel_history ORDER BY id;";
  body += "DROP TABLE channel_history;";
  body += "ALTER TABLE channel_history_new RENAME TO channel_history;";
  body += kChannelIndexes;
  body += "UPDATE history_meta SET value = '2' WHERE key = 'schema_version';";
  run_step(db, 2, body);
}

void step_to_version_3(sqlite3* db, bool has_series_id) {
  // A file whose record lags behind its columns only needs the record moved on;
  // adding the column again would fail the step at every open.
  std::string body = has_series_id ? "" : "ALTER TABLE episode_history ADD COLUMN series_id TEXT;";
  body += kSeriesIdIndex;
  body += "UPDATE history_meta SET value = '3' WHERE key = 'schema_version';";
  run_step(db, 3, body);
}

// Decimal with leading blanks and trailing text allowed, as the stored record
// has always been read.
int parse_version(const std::string& text) {
  int64_t value = 0;
  if (!settings::parse_int64_prefix(text, value) || value < INT32_MIN || value > INT32_MAX) {
    throw std::runtime_error("Invalid history schema version: \"" + text + "\"");
  }
  return static_cast<int>(value);
}

}  // namespace

void throw_busy(const std::string& message) { throw std::runtime_error("History database is busy: " + message); }

bool is_busy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void create_missing_tables(sqlite3* db) {
  std::string message;
  int rc = SQLITE_OK;
  if (exec(db, schema_script(), message, rc)) return;
  // A script that stopped part-way inside its implicit statements leaves no
  // transaction open; nothing to undo here.
  if (is_busy(rc)) throw_busy(message);
  throw std::runtime_error("Failed to create history schema: " + message);
}

int read_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  const int prepared =
      sqlite3_prepare_v2(db, "SELECT value FROM history_meta WHERE key = 'schema_version'", -1, &stmt, nullptr);
  if (prepared != SQLITE_OK) {
    sqlite3_finalize(stmt);
    if (is_busy(prepared)) throw_busy(sqlite3_errmsg(db));
    return 1;
  }
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    // Guessing version 1 for a file we could not read would rebuild its tables.
    if (is_busy(rc)) throw_busy(message);
    return 1;
  }
  // A NULL record counts as no record.
  const bool missing = sql::is_null(stmt, 0);
  const std::string text = sql::column_text(stmt, 0);
  sqlite3_finalize(stmt);
  return missing ? 1 : parse_version(text);
}

bool table_exists(sqlite3* db, const char* table) {
  db::Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  if (!stmt.ok()) return false;
  sql::bind_text(stmt.get(), 1, table);
  return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

bool episode_history_has_series_id(sqlite3* db) {
  db::Statement stmt(db, "PRAGMA table_info(episode_history)");
  if (!stmt.ok()) return false;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (sql::column_text(stmt.get(), 1) == "series_id") return true;
  }
  return false;
}

void migrate(sqlite3* db) {
  const int version = read_version(db);
  const bool has_episodes = table_exists(db, "episode_history");
  const bool has_series_id = has_episodes && episode_history_has_series_id(db);

  if (version < 2) step_to_version_2(db);
  if (version < 3 || (has_episodes && !has_series_id)) step_to_version_3(db, has_series_id);

  if (table_exists(db, "episode_history") && episode_history_has_series_id(db)) {
    std::string message;
    int rc = SQLITE_OK;
    if (!exec(db, kSeriesIdIndex, message, rc)) {
      log::error("Failed to create episode series_id index: " + message, kComponent);
    }
  }
}

}  // namespace catalog::history::schema
