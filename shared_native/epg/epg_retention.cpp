// Pruning old events, the catch-up-aware retention and compaction.
#include "epg/epg_retention.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "epg/epg_store.h"
#include "frame/logger.h"

namespace catalog::epg {

namespace {

// Steps a prepared delete; the number of rows it removed, or a throw.
int32_t run_delete(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  // Resets before the result is examined, so a failed delete does not leave the statement active
  // on the connection when the throw leaves this function.
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error("Failed to delete guide events: " + content::sqlite_message(db));
  return sqlite3_changes(db);
}

// Deleted rows change every answer and leave index entries behind.
void after_delete(EpgStore& store) {
  // The index is only marked here; ensure_fts_index does the work at the next search, so several
  // prunes in a row cost one rebuild.
  store.fts_rebuild_pending = true;
  store.invalidate_query_caches();
  content::Statement update(store.db, "UPDATE meta SET programCount=? WHERE id=1;");
  update.bind_int64(1, count_events(store.db));
  update.step();
}

}  // namespace

// Throws when its statement is missing, unlike prune_channel, which answers -1. When no row was
// deleted, the caches, the index mark and the stored count are left as they are.
int32_t EpgStore::prune(int64_t cutoff) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!prune_stmt) throw std::runtime_error("Prune statement is not available");
  sqlite3_reset(prune_stmt);
  sqlite3_clear_bindings(prune_stmt);
  sqlite3_bind_int64(prune_stmt, 1, cutoff);
  const int32_t deleted = run_delete(db, prune_stmt);
  if (deleted > 0) after_delete(*this);
  return deleted;
}

int32_t EpgStore::prune_channel(const std::string& channel_id, int64_t cutoff) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!prune_channel_stmt) return -1;
  sqlite3_reset(prune_channel_stmt);
  sqlite3_clear_bindings(prune_channel_stmt);
  const std::string id = ascii_lower(channel_id);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the id, so the binding left on the
  // long-lived statement does not point at this local string after the return.
  sqlite3_bind_text(prune_channel_stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(prune_channel_stmt, 2, cutoff);
  const int32_t deleted = run_delete(db, prune_channel_stmt);
  if (deleted > 0) after_delete(*this);
  return deleted;
}

void EpgStore::vacuum() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::string message;
  // SQLite refuses VACUUM inside a transaction, so a call during an open write batch ends in this
  // throw.
  if (!content::exec_batch(db, "VACUUM;", &message)) throw std::runtime_error("VACUUM failed: " + message);
  // VACUUM writes the compacted file into the write-ahead log: until a
  // checkpoint copies it back, the old file keeps its size and the log holds
  // a second copy. Readers of other connections are waited for (the busy
  // timeout); one that holds on leaves the log for the next checkpoint.
  int in_log = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &in_log, &copied);
  // Only a warning, because the compaction itself has already succeeded by now.
  if (rc != SQLITE_OK) {
    log::warning(std::string("Guide store compacted, its log not yet emptied: ") + sqlite3_errmsg(db), "EpgStore");
  }
}

// Works in two steps: it gathers one cutoff per catch-up guide channel from all providers, then
// has the guide store delete everything in a single pass. The guide store decides how each cutoff
// compares with the default one.
int32_t run_retention_policy(content::ContentStore& content, EpgStore& store, int32_t hours_before) {
  const int64_t now = unix_now();
  std::unordered_map<std::string, int64_t> catch_up;
  for (const content::ProviderRecord& provider : content.get_all_providers()) {
    std::lock_guard<std::recursive_mutex> guard(content.mutex);
    // Only channels a viewer can see extend the retention: hidden channels and categories, adult
    // ones of a provider that filters them, and rows outside the provider's live generation are
    // left out.
    content::Statement stmt(content.db,
                            "SELECT c.epg_id, c.tv_archive, c.tv_archive_duration "
                            "FROM channels c JOIN providers p ON p.id = c.provider_id "
                            "JOIN categories cat ON cat.id = c.category_id "
                            "WHERE c.provider_id = ? AND c.hidden = 0 AND cat.hidden = 0 "
                            "AND (c.is_adult = 0 OR p.filter_adult = 0) AND (cat.is_adult = 0 OR p.filter_adult = 0) "
                            "AND c.generation = p.live_generation;");
    stmt.bind_int64(1, provider.id);
    while (stmt.next_row()) {
      const std::string epg_id = stmt.column_text(0);
      const int64_t archive_days = stmt.column_int64(2);
      if (epg_id.empty() || stmt.column_int64(1) != 1 || archive_days <= 0) continue;
      const int64_t cutoff = now - archive_days * 86400;
      // Several channels may share a guide id, also across providers, and the earliest cutoff
      // wins. Archives of 3 and 7 days on one id give now - 604800, the 7 day cutoff.
      const auto [entry, inserted] = catch_up.emplace(ascii_lower(epg_id), cutoff);
      if (!inserted && cutoff < entry->second) entry->second = cutoff;
    }
  }

  // Widened before the multiplication, so a large hour count does not overflow 32 bits.
  const int64_t default_cutoff = now - int64_t{hours_before} * 3600;
  return store.prune_outside_retention(catch_up, default_cutoff);
}

int32_t EpgStore::prune_outside_retention(const std::unordered_map<std::string, int64_t>& catch_up,
                                            int64_t default_cutoff) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  // One pass in one transaction: a delete, a count and a meta write per
  // channel in autocommit took minutes on a guide of 10,000 channels.
  // Inside an import's batch the deletes join its transaction.
  const bool own = sqlite3_get_autocommit(db) != 0;
  // IMMEDIATE takes the write lock at once, so a database busy with another writer fails here,
  // before any work is done.
  if (own) exec_or_throw(db, "BEGIN IMMEDIATE;", "Failed to begin the guide retention");
  try {
    // A temporary table lives as long as the connection, so it may already exist from an earlier
    // run; the delete makes sure no old cutoffs take part.
    exec_or_throw(db,
                  "CREATE TEMP TABLE IF NOT EXISTS retention_cutoff(channel TEXT PRIMARY KEY, cutoff INTEGER);"
                  "DELETE FROM temp.retention_cutoff;",
                  "Failed to prepare the guide retention");
    {
      content::Statement keep(db, "INSERT OR REPLACE INTO temp.retention_cutoff(channel, cutoff) VALUES(?, ?);");
      if (!keep.ok()) throw std::runtime_error("Failed to prepare the guide retention: " + content::sqlite_message(db));
      for (const auto& [channel, cutoff] : catch_up) {
        keep.reset();
        keep.bind_text(1, channel);
        // The catch-up cutoff counts only when it lies before the default. Otherwise the smallest
        // int64 is stored, and since no endSec is below it, none of that channel's events are
        // deleted. With 24 hours as the default, a 7 day archive stores its own cutoff and a 1 day
        // archive stores the minimum.
        keep.bind_int64(2, cutoff < default_cutoff ? cutoff : std::numeric_limits<int64_t>::min());
        if (keep.step() != SQLITE_DONE) {
          throw std::runtime_error("Failed to prepare the guide retention: " + content::sqlite_message(db));
        }
      }
    }
    // Channels without a row in the temporary table get NULL from the subquery, and COALESCE then
    // applies the default cutoff. The ids compare directly because the catch-up keys were
    // lower-cased when they were gathered.
    content::Statement remove(db,
                              "DELETE FROM events WHERE endSec < COALESCE((SELECT cutoff FROM temp.retention_cutoff "
                              "WHERE channel = events.epgChannelId), ?);");
    remove.bind_int64(1, default_cutoff);
    if (remove.step() != SQLITE_DONE) {
      throw std::runtime_error("Failed to delete guide events: " + content::sqlite_message(db));
    }
    // Must be read before the next delete, which would replace the count with its own.
    const int32_t deleted = sqlite3_changes(db);
    exec_or_throw(db, "DELETE FROM temp.retention_cutoff;", "Failed to finish the guide retention");
    if (deleted > 0) {
      // Written in the same transaction as the deletes, so the stored count and the events change
      // together or not at all.
      content::Statement update(db, "UPDATE meta SET programCount = (SELECT COUNT(*) FROM events) WHERE id = 1;");
      update.step();
    }
    if (own) exec_or_throw(db, "COMMIT;", "Failed to commit the guide retention");
    // Done after the commit, so a failed commit does not drop caches that are still right.
    if (deleted > 0) {
      fts_rebuild_pending = true;
      invalidate_query_caches();
    }
    return deleted;
  } catch (...) {
    // Rolls back only a transaction begun here; inside an import's batch that decision stays with
    // whoever opened it. The result is ignored so that the first error is the one passed on.
    if (own) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace catalog::epg
