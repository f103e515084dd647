// Whole-file online copies between the live database and a snapshot file.
#include <filesystem>

#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "crypto/database_key.h"
#include "crypto/database_migration.h"
#include "frame/logger.h"
#include "db/private_file.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// Opens `path` keyed like the live file; null (after logging) on failure.
sqlite3* open_keyed(const std::string& path, const std::string& open_error, const std::string& key_error) {
  sqlite3* handle = nullptr;
  // Done before SQLite opens the path, so that the file does not come into being through SQLite's
  // own create flag.
  db::create_private_file_if_missing(path);
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !handle) {
    // SQLite may hand back a handle even when opening fails, and that handle must still be closed.
    if (handle) sqlite3_close(handle);
    log::error(open_error + path, kComponent);
    return nullptr;
  }
  // Waits up to five seconds for a lock held by another connection before giving up with a busy
  // error.
  sqlite3_busy_timeout(handle, 5000);
  // The key has to be set before the first page is read or written, so nothing else may use the
  // handle earlier.
  if (!crypto::apply_encryption_key(handle)) {
    sqlite3_close(handle);
    log::error(key_error, kComponent);
    return nullptr;
  }
  return handle;
}

// Copies every page of `from` into `to` in one step; the step and finish codes.
std::pair<int, int> copy_all_pages(sqlite3* to, sqlite3* from, sqlite3* error_source, const std::string& label,
                                   bool& started) {
  // SQLite reports backup errors on the destination connection, which is why both callers pass the
  // destination as error_source too.
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  started = backup != nullptr;
  if (!backup) {
    log::error(label + ": sqlite3_backup_init failed: " + sqlite_message(error_source), kComponent);
    return {SQLITE_ERROR, SQLITE_ERROR};
  }
  // A page count of -1 asks for all remaining pages, so a complete copy ends with SQLITE_DONE and
  // not SQLITE_OK.
  const int step_rc = sqlite3_backup_step(backup, -1);
  // Called whatever the step returned, because it releases the backup object. The caller needs
  // both codes to judge the copy.
  const int finish_rc = sqlite3_backup_finish(backup);
  return {step_rc, finish_rc};
}

// What the user set in the live file, kept in the connection's temporary
// schema (which a copy into "main" leaves alone) while a snapshot replaces
// the file, so that a favourite added, a category hidden or a provider edited
// while a sync ran outlives the rollback or cut-over: favourites whole, the
// categories' hidden and adult flags, the items the user hid and the
// provider settings. What the sync itself writes comes from the snapshot.
constexpr const char* kProviderSettings =
    "name = k.name, url = k.url, username = k.username, password = k.password, m3u_url = k.m3u_url, "
    "xmltv_url = k.xmltv_url, is_m3u8 = k.is_m3u8, enabled = k.enabled, epg_enabled = k.epg_enabled, "
    "filter_adult = k.filter_adult, homerun_device_id = k.homerun_device_id, vod_enabled = k.vod_enabled";

// Run before keeping, in case an earlier round left its tables behind, and again after putting
// back. IF EXISTS makes it harmless when there is nothing to drop.
constexpr const char* kDropKept =
    "DROP TABLE IF EXISTS temp.kept_favorites; DROP TABLE IF EXISTS temp.kept_categories;"
    "DROP TABLE IF EXISTS temp.kept_hidden; DROP TABLE IF EXISTS temp.kept_providers;";

// Must run before the copy, while main still holds the live data. Categories and hidden items are
// kept by provider and source ids and not by row id, because the same item may have another row id
// in the snapshot. On failure it logs and returns false, and the restore goes on without the kept
// state.
bool keep_user_state(sqlite3* db) {
  std::string message;
  const std::string sql = std::string(kDropKept) +
                                   "CREATE TEMP TABLE kept_favorites AS SELECT * FROM main.favorites;"
                                   "CREATE TEMP TABLE kept_categories AS SELECT provider_id, type, source_id, hidden, "
                                   "is_adult FROM main.categories;"
                                   "CREATE TEMP TABLE kept_hidden AS SELECT 'channels' AS kind, provider_id, stream_id "
                                   "FROM main.channels WHERE hidden = 1 UNION ALL SELECT 'vod', provider_id, stream_id "
                                   "FROM main.vod WHERE hidden = 1;"
                          "CREATE TEMP TABLE kept_providers AS SELECT * FROM main.providers;";
  const bool kept = exec_batch(db, sql.c_str(), &message);
  if (!kept) log::error("restore_from: could not keep the user's settings: " + message, kComponent);
  return kept;
}

// Expects the kept tables of keep_user_state on the same connection and writes them over the
// snapshot in one transaction. Favourites are replaced whole, and SELECT * needs the same columns
// in the same order on both sides. The rest are updates: a category, item or provider that the
// snapshot lacks is not added back.
void put_back_user_state(sqlite3* db) {
  std::string message;
  const std::string sql =
      std::string("BEGIN;"
                  "DELETE FROM main.favorites; INSERT INTO main.favorites SELECT * FROM temp.kept_favorites;"
                  "UPDATE main.categories SET hidden = k.hidden, is_adult = k.is_adult FROM temp.kept_categories k "
                  "WHERE k.provider_id = categories.provider_id AND k.type = categories.type "
                  "AND k.source_id = categories.source_id;"
                  "UPDATE main.channels SET hidden = 1 WHERE (provider_id, stream_id) IN "
                  "(SELECT provider_id, stream_id FROM temp.kept_hidden WHERE kind = 'channels');"
                  "UPDATE main.vod SET hidden = 1 WHERE (provider_id, stream_id) IN "
                  "(SELECT provider_id, stream_id FROM temp.kept_hidden WHERE kind = 'vod');"
                  "UPDATE main.providers SET ") +
          kProviderSettings + " FROM temp.kept_providers k WHERE k.id = providers.id; COMMIT;";
  const bool restored = exec_batch(db, sql.c_str(), &message);
  if (!restored) {
    // A failure after BEGIN leaves the transaction open, which shows as autocommit being off.
    // Rolling back leaves the snapshot's own values instead of a half-applied mix.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    log::error("restore_from: could not put the user's settings back: " + message, kComponent);
  }
  // Dropped on success and failure alike; the tables would otherwise last as long as the
  // connection, with a copy of the provider passwords in them.
  exec_batch(db, kDropKept);
}
}  // namespace

// Writes the live database over the destination and returns true only if every page was copied and
// the backup finished cleanly.
bool ContentStore::backup_to(const std::string& destination) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("backup_to")) return false;
  const int32_t live_providers = count_providers(db);
  // Only destinations ending in ".shadow" are protected from an empty source, so that a store
  // without providers can't wipe out a useful snapshot. Other paths accept an empty database.
  if (std::filesystem::path(destination).extension() == ".shadow" && live_providers < 1) {
    log::warning("backup_to: refusing to overwrite shadow snapshot with zero-provider source DB: " + destination,
                 kComponent);
    return false;
  }
  // A snapshot written before the catalogue was encrypted is a plain file: it
  // cannot take keyed pages, and it keeps the catalogue (passwords included)
  // readable on disk. It is replaced whole.
  if (crypto::has_encryption_key() && crypto::is_readable_file(destination) &&
      !crypto::is_encrypted_database(destination)) {
    // The empty suffix is the database itself. Its side files go with it, because an old -wal must
    // not be taken for part of the new file. Removing a file that isn't there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(destination + suffix);
  }
  sqlite3* target = open_keyed(destination, "backup_to: failed to open destination db: ",
                               "backup_to: failed to apply encryption key to destination db");
  if (!target) return false;
  bool started = false;
  const auto [step_rc, finish_rc] = copy_all_pages(target, db, target, "backup_to", started);
  // Closed before the codes are looked at, so every way out below has released the file.
  sqlite3_close(target);
  if (!started) return false;
  if (step_rc != SQLITE_DONE || finish_rc != SQLITE_OK) {
    log::error("backup_to: backup step/finish failed rc=" + std::to_string(step_rc) +
                   " finish_rc=" + std::to_string(finish_rc),
               kComponent);
    return false;
  }
  return true;
}

// Replaces the live content with the snapshot's, then lays the user's own settings over it. The
// checks that can refuse a snapshot come before the first change to the live database.
bool ContentStore::restore_from(const std::string& source) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("restore_from")) return false;
  sqlite3* from = open_keyed(
      source, "restore_from: failed to open source db: ", "restore_from: failed to apply encryption key to source db");
  if (!from) return false;
  // Counted on the source, so that an empty or wrong file is turned away while the live data is
  // still untouched.
  const int32_t source_providers = count_providers(from);
  if (source_providers < 1) {
    sqlite3_close(from);
    log::warning("restore_from: source DB has zero providers, refusing restore from " + source, kComponent);
    return false;
  }
  // The live connection is about to become a backup destination, which SQLite refuses while a
  // statement on it is still reading.
  finalize_cached_statements();
  const bool user_state_kept = keep_user_state(db);
  bool started = false;
  const auto [step_rc, finish_rc] = copy_all_pages(db, from, db, "restore_from", started);
  sqlite3_close(from);
  // Runs before the result of the copy is checked, so the kept tables are also cleaned up after a
  // failed one. It has to follow the copy, which would overwrite anything put back earlier.
  if (user_state_kept) put_back_user_state(db);
  if (!started) return false;
  if (step_rc != SQLITE_DONE || finish_rc != SQLITE_OK) {
    log::error("restore_from: backup step/finish failed rc=" + std::to_string(step_rc) +
                   " finish_rc=" + std::to_string(finish_rc),
               kComponent);
    return false;
  }
  // Counts again on the live side. Putting the settings back only updates provider rows, so it
  // does not change this number.
  const int32_t live_providers = count_providers(db);
  if (live_providers < 1) {
    log::error("restore_from: restore completed but destination providers are zero (source providers=" +
                   std::to_string(source_providers) + ")",
               kComponent);
    return false;
  }
  // A different count is logged but does not fail the restore, as long as at least one provider is
  // there.
  if (live_providers != source_providers) {
    log::warning("restore_from: provider count mismatch after restore (source=" + std::to_string(source_providers) +
                     ", destination=" + std::to_string(live_providers) + ")",
                 kComponent);
  }
  // The cached ids were looked up in the content that has just been replaced, and may now point to
  // other rows.
  id_cache.clear();
  // The index pages came along with the copy and may lag behind their tables, so each kind is
  // rebuilt at its next search.
  channels_fts_dirty = vod_fts_dirty = series_fts_dirty = true;
  return true;
}

}  // namespace catalog::content
