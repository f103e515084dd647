// Schema creation and the migration steps up to the current version.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "content/category_counts.h"
#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "frame/logger.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// The three column lists are used both for new tables and by rebuild_item_table, so a migrated
// file gets the same columns and key as a new one. The key includes generation, which lets one
// stream exist in two generations at the same time.
constexpr const char* kChannelsColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, name TEXT, logo TEXT, "
    "epg_id TEXT, stream_url TEXT, channel_number TEXT, stream_id INTEGER, generation INTEGER DEFAULT 0, "
    "hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0, tv_archive INTEGER DEFAULT 0, "
    "tv_archive_duration INTEGER DEFAULT 0, UNIQUE(provider_id, generation, stream_id, name)";
constexpr const char* kVodColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, stream_id INTEGER, "
    "name TEXT, logo TEXT, container_extension TEXT, rating REAL, added_time INTEGER, "
    "generation INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0, "
    "UNIQUE(provider_id, generation, stream_id, name)";
// series_id is TEXT, unlike the integer stream_id of the other two tables, so an id that is not a
// number or exceeds 64 bits is kept as given.
constexpr const char* kSeriesColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, category_id INTEGER, series_id TEXT, name TEXT, "
    "cover TEXT, plot TEXT, cast TEXT, director TEXT, genre TEXT, release_date TEXT, rating REAL, "
    "last_modified INTEGER, generation INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0, "
    "UNIQUE(provider_id, generation, series_id, name)";

// Builds the batch that runs at every open. IF NOT EXISTS leaves a table that is already there
// unchanged, even when it lacks newer columns; adding those is the job of the migration steps.
std::string schema_batch() {
  std::string sql;
  // The three generation counters start at 0, as does generation in the item tables, so rows
  // written with the defaults belong to the provider's current generation.
  sql +=
      "CREATE TABLE IF NOT EXISTS providers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type TEXT, url TEXT, "
      "username TEXT, password TEXT, m3u_url TEXT, xmltv_url TEXT, is_m3u8 INTEGER DEFAULT 0, "
      "enabled INTEGER DEFAULT 1, epg_enabled INTEGER DEFAULT 1, last_updated INTEGER, "
      "last_epg_updated INTEGER DEFAULT 0, last_sync_status TEXT, filter_adult INTEGER DEFAULT 0, "
      "homerun_device_id TEXT, supported_content_types TEXT, uuid TEXT, live_generation INTEGER DEFAULT 0, "
      "vod_generation INTEGER DEFAULT 0, series_generation INTEGER DEFAULT 0, vod_enabled INTEGER DEFAULT 1);";
  // type is part of the key, so a provider may use the same source id once for live and once for
  // films.
  sql +=
      "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, type TEXT, "
      "source_id TEXT, name TEXT, parent_id INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, is_adult INTEGER DEFAULT 0, "
      "UNIQUE(provider_id, type, source_id));";
  sql += std::string("CREATE TABLE IF NOT EXISTS channels (") + kChannelsColumns + ");";
  sql += std::string("CREATE TABLE IF NOT EXISTS vod (") + kVodColumns + ");";
  sql += std::string("CREATE TABLE IF NOT EXISTS series (") + kSeriesColumns + ");";
  // SQLite treats NULLs in a UNIQUE key as distinct, so a repeated favorite is caught only when
  // none of the four columns is NULL.
  sql +=
      "CREATE TABLE IF NOT EXISTS favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, type TEXT, "
      "stream_id INTEGER, series_id TEXT, name TEXT, logo TEXT, added_time INTEGER, "
      "UNIQUE(provider_id, type, stream_id, series_id));";
  sql += "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT);";
  // The full-text tables read their text from the item tables through id and do not follow changes
  // there by themselves. The indexes below may name only columns that the oldest supported layout
  // has. One on generation would fail with an SQL error on an older file, and ensure_schema would
  // answer that by dropping the tables; those indexes are therefore made after the migration.
  sql +=
      "CREATE VIRTUAL TABLE IF NOT EXISTS channels_fts USING fts5(name, content='channels', content_rowid='id');"
      "CREATE VIRTUAL TABLE IF NOT EXISTS vod_fts USING fts5(name, content='vod', content_rowid='id');"
      "CREATE VIRTUAL TABLE IF NOT EXISTS series_fts USING fts5(name, plot, cast, director, genre, "
      "content='series', content_rowid='id');"
      "CREATE INDEX IF NOT EXISTS idx_channels_cat ON channels(category_id);"
      "CREATE INDEX IF NOT EXISTS idx_vod_cat ON vod(category_id);"
      "CREATE INDEX IF NOT EXISTS idx_series_cat ON series(category_id);"
      "CREATE INDEX IF NOT EXISTS idx_channels_name ON channels(name);"
      "CREATE INDEX IF NOT EXISTS idx_vod_name ON vod(name);"
      "CREATE INDEX IF NOT EXISTS idx_series_name ON series(name);"
      "CREATE INDEX IF NOT EXISTS idx_favorites_type ON favorites(type);";
  return sql;
}

// One column a migration step wants to exist. The declaration carries the default that rows
// already in the table will show.
struct ColumnAddition {
  const char* table;
  const char* column;
  const char* declaration;
};

// Failures of the file or the connection rather than of one statement's SQL.
bool is_storage_failure(int code) {
  // The low byte is the primary code, and extended codes add detail above it. SQLITE_IOERR_READ is
  // 266, and 266 & 0xFF is 10, which is SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

// Text that does not start with a number gives 0, which makes every step run: "9" gives 9, while
// "" and "abc" give 0.
int parse_version(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }
}  // namespace

// Runs the batch, then the missing migration steps, then the indexes that need the newest columns.
// Storage failures return kUnusable with code and text filled in; a schema that cannot be created
// even after the drop throws. After a successful drop and retry failure_code still holds the first
// error, so read it only together with kUnusable.
ContentStore::SchemaOutcome ContentStore::ensure_schema(int& failure_code, std::string& failure_text) {
  // Held through creation and migration. Being recursive, it can be taken again on this thread by
  // the methods called below.
  std::lock_guard<std::recursive_mutex> guard(mutex);
  const std::string batch = schema_batch();
  if (!exec_batch(db, batch.c_str(), &failure_text)) {
    // Read at once, because the next call on the connection replaces the error code.
    failure_code = sqlite3_errcode(db);
    // Only a genuine conflict between the file's schema and ours (SQL error)
    // justifies dropping the tables; a busy, full, failing or unreadable file
    // keeps its content and the store stays closed.
    if (failure_code != SQLITE_ERROR) return SchemaOutcome::kUnusable;
    // One statement at a time: a batch would stop at the first table missing.
    for (const char* table : {"channels", "vod", "series", "categories", "providers", "metadata", "favorites",
                              "channels_fts", "vod_fts", "series_fts"}) {
      // The result is ignored, since a table that is missing is no obstacle. This also removes
      // metadata, so the version reads as 0 afterwards and the steps run from the start.
      exec_batch(db, (std::string("DROP TABLE ") + table + ";").c_str());
    }
    std::string retry_error;
    // The same batch now meets a file without those tables. It can still fail, for example when a
    // view holds one of the names, because DROP TABLE does not remove views.
    if (!exec_batch(db, batch.c_str(), &retry_error)) {
      throw std::runtime_error("Failed to create content schema (even after drop): " + retry_error);
    }
  }

  const int version = parse_version(get_metadata("schema_version"));
  // A file at the current version, or at a higher one, skips the steps.
  if (version < kSchemaVersion) {
    if (version < 1) set_metadata("schema_version", "1");
    // Version 1 is the base layout and has no step of its own, so 0 and 1 both start at step 2,
    // while 9 starts at 10.
    const int first_step = version < 2 ? 2 : version + 1;
    for (int step = first_step; step <= kSchemaVersion; ++step) {
      run_migration_step(step);
      // The step returns nothing and leaves a storage failure in this member. Returning before the
      // version is written makes the next open repeat the step: a failure in step 10 leaves "9" in
      // the file.
      if (migration_failure_code_ != SQLITE_OK) {
        failure_code = migration_failure_code_;
        failure_text = "migration to version " + std::to_string(step) + ": " + migration_failure_text_;
        return SchemaOutcome::kUnusable;
      }
      // Written after each step and not once at the end, so an interrupted migration resumes at
      // the step that did not finish.
      set_metadata("schema_version", std::to_string(step));
    }
  }
  // Must follow the steps, because in an older file vod and series have no generation column
  // before step 11.
  exec_batch(db, "CREATE INDEX IF NOT EXISTS idx_vod_provider_gen ON vod(provider_id, generation);");
  exec_batch(db, "CREATE INDEX IF NOT EXISTS idx_series_provider_gen ON series(provider_id, generation);");
  // Rows may have changed since the full-text tables were last filled, so every open marks all
  // three as stale.
  channels_fts_dirty = vod_fts_dirty = series_fts_dirty = true;
  return SchemaOutcome::kReady;
}

// Applies one step. The steps look at what is already there before they change it, so one may run
// again after a partial failure, or on a file whose columns are ahead of its version. In a new
// file the batch has created the columns, and the column steps find nothing to add.
void ContentStore::run_migration_step(int step) {
  // SQLite has no IF NOT EXISTS for ADD COLUMN and rejects a duplicate name, hence the check. A
  // typical statement is "ALTER TABLE vod ADD COLUMN hidden INTEGER DEFAULT 0;".
  auto add_missing_columns = [this](std::initializer_list<ColumnAddition> columns) {
    for (const ColumnAddition& c : columns) {
      if (column_exists(db, c.table, c.column)) continue;
      run_migration_sql(std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.declaration + ";");
    }
  };
  switch (step) {
    // hidden and is_adult have to be there before steps 10 and 11, whose copy statements select
    // them from the old tables.
    case 2:
      log::info("Running schema migration to version 2", kComponent);
      add_missing_columns({{"categories", "parent_id", "INTEGER DEFAULT 0"},
                           {"categories", "hidden", "INTEGER DEFAULT 0"},
                           {"categories", "is_adult", "INTEGER DEFAULT 0"},
                           {"providers", "filter_adult", "INTEGER DEFAULT 0"},
                           {"channels", "hidden", "INTEGER DEFAULT 0"},
                           {"channels", "is_adult", "INTEGER DEFAULT 0"},
                           {"vod", "hidden", "INTEGER DEFAULT 0"},
                           {"vod", "is_adult", "INTEGER DEFAULT 0"},
                           {"series", "hidden", "INTEGER DEFAULT 0"},
                           {"series", "is_adult", "INTEGER DEFAULT 0"}});
      break;
    // The channel copy in step 10 reads both columns, so this step cannot move behind it.
    case 3:
      log::info("Running schema migration to version 3", kComponent);
      add_missing_columns(
          {{"channels", "tv_archive", "INTEGER DEFAULT 0"}, {"channels", "tv_archive_duration", "INTEGER DEFAULT 0"}});
      break;
    // enabled defaults to 1, so providers from an older file stay switched on.
    case 4:
      log::info("Running schema migration to version 4", kComponent);
      add_missing_columns({{"providers", "username", "TEXT"},
                           {"providers", "password", "TEXT"},
                           {"providers", "m3u_url", "TEXT"},
                           {"providers", "xmltv_url", "TEXT"},
                           {"providers", "is_m3u8", "INTEGER DEFAULT 0"},
                           {"providers", "enabled", "INTEGER DEFAULT 1"},
                           {"providers", "epg_enabled", "INTEGER DEFAULT 1"},
                           {"providers", "last_sync_status", "TEXT"}});
      break;
    case 5:
      log::info("Running schema migration to version 5 (favorites)", kComponent);
      run_migration_sql(
          "CREATE TABLE IF NOT EXISTS favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, provider_id INTEGER, "
          "type TEXT, stream_id INTEGER, series_id TEXT, name TEXT, logo TEXT, added_time INTEGER, "
          "UNIQUE(provider_id, type, stream_id, series_id));");
      run_migration_sql("CREATE INDEX IF NOT EXISTS idx_favorites_type ON favorites(type);");
      break;
    // Declared without a default, as are the columns of the next two steps, so existing providers
    // hold NULL there.
    case 6:
      log::info("Running schema migration to version 6 (homerun_device_id)", kComponent);
      add_missing_columns({{"providers", "homerun_device_id", "TEXT"}});
      break;
    case 7:
      log::info("Running schema migration to version 7 (supported_content_types)", kComponent);
      add_missing_columns({{"providers", "supported_content_types", "TEXT"}});
      break;
    case 8:
      log::info("Running schema migration to version 8 (uuid)", kComponent);
      add_missing_columns({{"providers", "uuid", "TEXT"}});
      break;
    case 9:
      log::info("Running schema migration to version 9 (last_epg_updated)", kComponent);
      add_missing_columns({{"providers", "last_epg_updated", "INTEGER DEFAULT 0"}});
      break;
    case 10:
      log::info("Running schema migration to version 10 (live generations)", kComponent);
      add_missing_columns({{"providers", "live_generation", "INTEGER DEFAULT 0"},
                           {"providers", "vod_generation", "INTEGER DEFAULT 0"},
                           {"providers", "series_generation", "INTEGER DEFAULT 0"}});
      // generation is also part of the UNIQUE key, and ALTER TABLE cannot change a table's key, so
      // the table is rebuilt instead of extended.
      if (!column_exists(db, "channels", "generation")) {
        rebuild_item_table("channels");
        channels_fts_dirty = true;
      }
      break;
    case 11:
      log::info("Running schema migration to version 11 (vod/series generations)", kComponent);
      // vod and series are checked separately. If vod was rebuilt and series failed, the next run
      // leaves vod alone and does series only.
      if (!column_exists(db, "vod", "generation")) {
        rebuild_item_table("vod");
        vod_fts_dirty = true;
      }
      if (!column_exists(db, "series", "generation")) {
        rebuild_item_table("series");
        series_fts_dirty = true;
      }
      break;
    case 12:
      log::info("Running schema migration to version 12 (vod_enabled)", kComponent);
      add_missing_columns({{"providers", "vod_enabled", "INTEGER DEFAULT 1"}});
      break;
    case 13:
      log::info("Running schema migration to version 13 (category counts)", kComponent);
      // One transaction per table, so the counting objects of a table are created together or not
      // at all. A failure leaves the function and skips the tables that follow.
      for (const char* table : {"channels", "vod", "series"}) {
        if (!run_migration_sql("BEGIN TRANSACTION;")) return;
        if (!run_migration_sql(category_counts_schema(table))) {
          // Run directly, so that an error of the rollback itself is not recorded as a migration
          // failure.
          exec_batch(db, "ROLLBACK TRANSACTION;");
          return;
        }
        // A commit can fail too, for example on a full disk, and going through run_migration_sql
        // records that.
        run_migration_sql("COMMIT TRANSACTION;");
      }
      break;
    default:
      break;
  }
}

// Runs SQL for a step and returns whether it worked. Of the failures, the first storage failure is
// kept for ensure_schema, because later ones may just follow from it. Plain SQL errors are
// reported through the return value alone.
bool ContentStore::run_migration_sql(const std::string& sql) {
  std::string error;
  if (exec_batch(db, sql.c_str(), &error)) return true;
  const int code = sqlite3_errcode(db);
  if (is_storage_failure(code) && migration_failure_code_ == SQLITE_OK) {
    migration_failure_code_ = code;
    migration_failure_text_ = error;
  }
  return false;
}

// Carries an item table over to the layout with `generation` (every row at
// generation 0, so all rows stay visible under providers at generation 0).
// `cast` is an SQL keyword: as a bare result column it is a syntax error, so
// the copy quotes it.
void ContentStore::rebuild_item_table(const char* table) {
  const std::string name = table;
  // A name other than "channels" or "vod" is treated as series, here and in the copy below.
  const char* columns = name == "channels" ? kChannelsColumns : name == "vod" ? kVodColumns : kSeriesColumns;
  // Columns are named on both sides, so their order in the old table does not matter. The ids are
  // copied as well, which keeps the row ids that the full-text tables refer to.
  const char* copy =
      name == "channels"
          ? "INSERT INTO channels_new (id, provider_id, category_id, name, logo, epg_id, stream_url, channel_number, "
            "stream_id, generation, hidden, is_adult, tv_archive, tv_archive_duration) SELECT id, provider_id, "
            "category_id, name, logo, epg_id, stream_url, channel_number, stream_id, 0, hidden, is_adult, tv_archive, "
            "tv_archive_duration FROM channels;"
      : name == "vod"
          ? "INSERT INTO vod_new (id, provider_id, category_id, stream_id, name, logo, container_extension, rating, "
            "added_time, generation, hidden, is_adult) SELECT id, provider_id, category_id, stream_id, name, logo, "
            "container_extension, rating, added_time, 0, hidden, is_adult FROM vod;"
          : "INSERT INTO series_new (id, provider_id, category_id, series_id, name, cover, plot, \"cast\", "
            "director, genre, release_date, rating, last_modified, generation, hidden, is_adult) SELECT id, "
            "provider_id, category_id, series_id, name, cover, plot, \"cast\", director, genre, release_date, "
            "rating, last_modified, 0, hidden, is_adult FROM series;";
  // The order is fixed: the old table must be gone before the new one can take its name. Dropping
  // it also drops its indexes, so they are created again under the final name. For channels this
  // is the one place that makes the index on provider and generation.
  const std::string statements[] = {
      "CREATE TABLE IF NOT EXISTS " + name + "_new (" + columns + ");",
      copy,
      "DROP TABLE " + name + ";",
      "ALTER TABLE " + name + "_new RENAME TO " + name + ";",
      "CREATE INDEX IF NOT EXISTS idx_" + name + "_cat ON " + name + "(category_id);",
      "CREATE INDEX IF NOT EXISTS idx_" + name + "_name ON " + name + "(name);",
      "CREATE INDEX IF NOT EXISTS idx_" + name + "_provider_gen ON " + name + "(provider_id, generation);",
  };
  // The old table is dropped inside the transaction: a copy that fails must
  // roll back rather than drop rows that were never copied.
  if (!run_migration_sql("BEGIN TRANSACTION;")) return;
  for (const std::string& sql : statements) {
    if (!run_migration_sql(sql)) {
      // The message is read before the rollback, which would replace it.
      log::error("Rebuild of " + name + " failed, rows kept in the old layout: " + sqlite_message(db), kComponent);
      exec_batch(db, "ROLLBACK TRANSACTION;");
      return;
    }
  }
  // Until this succeeds, the file on disk still holds the old table with its rows.
  run_migration_sql("COMMIT TRANSACTION;");
}

}  // namespace catalog::content
