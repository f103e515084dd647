/*
 * Replaces a provider's items of one kind without showing a half-written catalogue. New rows go in
 * under the next generation number, and moving the provider's counter in the same transaction
 * makes them visible at commit. run_item_ingest takes the store's lock and prepares the insert,
 * then run_generation_ingest drives the transaction around the caller's write_items; writes
 * without generations use run_in_transaction. The category count triggers, and the indexes when
 * that pays off, are set aside for the bulk write and put back before the commit, so a rollback
 * restores them with the rows.
 */
#include "ingest/generation_protocol.h"

#include <stdexcept>

#include <optional>

#include "content/category_counts.h"
#include "content/sqlite_statement.h"
#include "frame/logger.h"
#include "ingest/deferred_indexes.h"
#include "ingest/ingest_page_cache.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// Takes SQLite's message at once, since a later call on the connection, such as the callers'
// rollback, would replace it.
[[noreturn]] void fail(sqlite3* db, const char* what) {
  const std::string message = std::string("Ingest failed to ") + what + ": " + sqlite_message(db);
  log::error(message, kComponent);
  throw std::runtime_error(message);
}

// Runs one formatted statement of the protocol (freeing it); a failure is
// logged and thrown.
void exec_checked(sqlite3* db, char* sql, const char* what) {
  if (!sql) throw std::bad_alloc();
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) fail(db, what);
}
}  // namespace

const ItemKind kLiveItems{"channels", "live_generation", "live", &ContentStore::channels_fts_dirty,
                          "; preserving previous channel data", "stream_id"};
const ItemKind kVodItems{"vod", "vod_generation", "vod", &ContentStore::vod_fts_dirty,
                         "; preserving previous VOD data", "stream_id"};
const ItemKind kSeriesItems{"series", "series_generation", "series", &ContentStore::series_fts_dirty,
                            "; preserving previous series data", "series_id"};

// A column name cannot be bound as a parameter, so it is joined into the text and must be one of
// the fixed counter names. A provider without a row reads as 0, which makes its next generation 1.
int64_t get_provider_generation(sqlite3* db, int64_t provider_id, const char* column) {
  if (!db || !column) return 0;
  Statement stmt(db, std::string("SELECT ") + column + " FROM providers WHERE id = ?;");
  stmt.bind_int64(1, provider_id);
  return stmt.next_row() ? stmt.column_int64(0) : 0;
}

int count_generation_rows(sqlite3* db, const char* table, int64_t provider_id, int64_t generation) {
  if (!db || !table) return -1;
  Statement stmt(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE provider_id = ? AND generation = ?;");
  if (!stmt.ok()) return -1;
  stmt.bind_int64(1, provider_id);
  stmt.bind_int64(2, generation);
  return stmt.next_row() ? static_cast<int>(stmt.column_int64(0)) : -1;
}

bool set_provider_generation(sqlite3* db, int64_t provider_id, const char* column, int64_t generation) {
  if (!db || !column) return false;
  Statement stmt(db, std::string("UPDATE providers SET ") + column + " = ? WHERE id = ?;");
  stmt.bind_int64(1, generation);
  stmt.bind_int64(2, provider_id);
  return stmt.step() == SQLITE_DONE;
}

int ScopedTransaction::begin(ContentStore& store) {
  if (!store.db) return SQLITE_MISUSE;
  return sqlite3_exec(store.db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
}

void ScopedTransaction::rollback(ContentStore& store) {
  // Autocommit is off while a transaction is open. SQLite may already have rolled back by itself
  // after an error such as a full disk, and another ROLLBACK would then fail.
  if (store.db && !sqlite3_get_autocommit(store.db)) {
    sqlite3_exec(store.db, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
  }
}

void prepare_cached(sqlite3* db, sqlite3_stmt*& stmt, const char* sql) {
  // A statement that is already there is kept and `sql` is not looked at; after a failure it is
  // null again, so the next call tries anew.
  if (stmt) return;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    stmt = nullptr;
    throw std::runtime_error("Failed to prepare ingest statement: " + sqlite_message(db));
  }
}

bool step_insert(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff gives 19,
  // SQLITE_CONSTRAINT.
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return false;
    default:
      throw std::runtime_error("Insert failed: " + sqlite_message(db));
  }
}

std::string zero_items_warning(const std::string& operation, const char* what, int64_t provider_id,
                               const ItemKind& kind, const std::string& path) {
  std::string out = operation + ": parsed zero " + what + " for provider " + std::to_string(provider_id);
  if (!path.empty()) out += " from " + path;
  return out + kind.preserving_suffix;
}

void run_item_ingest(ContentStore& store, const ItemIngest& ingest, int64_t provider_id, IngestTiming& timing,
                     const std::string& path, const std::function<int64_t(int64_t)>& write_items) {
  std::lock_guard<std::recursive_mutex> guard(store.mutex);
  if (!store.db) {
    log::error(std::string("Database not open: ") + ingest.operation, kComponent);
    return;
  }
  if (ingest.clear_category_ids) store.id_cache.clear();
  // Runs before the transaction begins, so a statement that fails to prepare leaves nothing to
  // roll back.
  ingest.prepare_insert(store);
  run_generation_ingest({store, ingest.kind, provider_id, timing, ingest.report_items},
                        zero_items_warning(ingest.operation, ingest.zero_what, provider_id, ingest.kind, path),
                        write_items);
}

void run_in_transaction(ContentStore& store, const std::function<void()>& body) {
  if (ScopedTransaction::begin(store) != SQLITE_OK) fail(store.db, "begin a transaction");
  try {
    body();
    // COMMIT sits inside the try because a refused one, for example on a busy database, can leave
    // the transaction open for the rollback to close.
    exec_checked(store.db, sqlite3_mprintf("COMMIT TRANSACTION;"), "commit");
  } catch (...) {
    ScopedTransaction::rollback(store);
    throw;
  }
}

bool run_generation_ingest(const GenerationIngest& ingest, const std::string& zero_items_warning,
                           const std::function<int64_t(int64_t)>& write_items) {
  ContentStore& store = ingest.store;
  const ItemKind& kind = ingest.kind;
  sqlite3* db = store.db;
  const long long provider = ingest.provider_id;
  const int64_t current = get_provider_generation(db, ingest.provider_id, kind.counter);
  const int visible = count_generation_rows(db, kind.table, ingest.provider_id, current);
  const long long next = current + 1;
  const IngestPageCache page_cache(db);
  // With 150 rows in the table and 80 of them visible here, the other 70 are fewer and the indexes
  // are dropped; with 200 rows the other 120 outnumber them and the indexes stay.
  const bool defer_indexes = DeferredIndexes::pays_off(db, kind.table, visible);
  if (ScopedTransaction::begin(store) != SQLITE_OK) fail(db, "begin a transaction");
  try {
    // Rows already under the next number would otherwise be counted and published with the new
    // ones.
    exec_checked(
        db,
        sqlite3_mprintf("DELETE FROM %s WHERE provider_id = %lld AND generation = %lld;", kind.table, provider, next),
        "remove left-over rows");
    std::optional<DeferredIndexes> indexes;
    if (defer_indexes) indexes.emplace(db, kind.table);
    // The category counts follow the new generation once, by group, rather
    // than by a trigger per row; nobody else writes while this transaction
    // holds the file, and a rollback brings the triggers back.
    const std::string table = kind.table;
    // The text goes through %s because exec_checked frees its argument with sqlite3_free, and so
    // that a percent sign in it is not read as a format.
    exec_checked(db, sqlite3_mprintf("%s", drop_category_count_triggers(table).c_str()), "suspend the category counts");
    const int64_t written = write_items(next);
    // What the user hid stays hidden: the flag belongs to the stream, not to
    // one generation of its row.
    exec_checked(db,
                 sqlite3_mprintf("UPDATE %s SET hidden = 1 WHERE provider_id = %lld AND generation = %lld AND %s IN "
                                 "(SELECT %s FROM %s WHERE provider_id = %lld AND generation = %lld AND hidden = 1);",
                                 kind.table, provider, next, kind.stream_key, kind.stream_key, kind.table, provider,
                                 static_cast<long long>(current)),
                 "keep the hidden flags");
    exec_checked(db,
                 sqlite3_mprintf("%s", add_grouped_counts(table, "provider_id = " + std::to_string(provider) +
                                                                 " AND generation = " + std::to_string(next))
                                           .c_str()),
                 "count the new rows");
    // The rollback also brings back the triggers and indexes. A provider with no visible rows does
    // not meet this condition, so even an empty generation is published for it.
    if (visible >= 1 && written <= 0) {
      ScopedTransaction::rollback(store);
      log::warning(zero_items_warning, kComponent);
      return false;
    }
    if (!set_provider_generation(db, ingest.provider_id, kind.counter, next)) {
      fail(db, "publish the new generation");
    }
    const std::string old_rows = "provider_id = " + std::to_string(provider) + " AND generation NOT IN (" +
                                 std::to_string(next) + ", " + std::to_string(current) + ")";
    // Counts the rows about to go, so it must run before the DELETE and with the same condition.
    // When the counter moves from 4 to 5, both match the generations other than 5 and 4.
    exec_checked(db, sqlite3_mprintf("%s", subtract_grouped_counts(table, old_rows).c_str()), "uncount old generations");
    exec_checked(db,
                 sqlite3_mprintf("DELETE FROM %s WHERE provider_id = %lld AND generation NOT IN (%lld, %lld);",
                                 kind.table, provider, next, static_cast<long long>(current)),
                 "remove old generations");
    // Comes after the DELETE, or the triggers would take off again what was just subtracted.
    exec_checked(db, sqlite3_mprintf("%s", category_counts_triggers(table).c_str()), "resume the category counts");
    // Rebuilding after the DELETE sorts just the rows that remain; doing it before COMMIT lets a
    // failure still restore the old indexes.
    if (indexes) indexes->rebuild();
    exec_checked(db, sqlite3_mprintf("COMMIT TRANSACTION;"), "commit");
    // The flag lives in memory, where a rollback cannot undo it, so it is set once the commit has
    // succeeded.
    store.*kind.fts_dirty = true;
    ingest.timing.mark_db();
    if (ingest.report_items) ingest.timing.items = static_cast<uint64_t>(written);
    return true;
  } catch (...) {
    ScopedTransaction::rollback(store);
    throw;
  }
}

}  // namespace catalog::content
