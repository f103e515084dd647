// Full-text search over titles and descriptions of programmes that have not
// ended, with the lazy rebuild of the index.
#include <chrono>

#include "content/fts_query.h"
#include "content/sqlite_statement.h"
#include "epg/epg_store.h"
#include "epg/events_json.h"
#include "frame/logger.h"

namespace catalog::epg {

// Returns at once unless a change has marked the index as stale, so it is cheap to call before
// every search. It takes the lock itself, and as the mutex is recursive, search_json can call it
// while holding that lock.
void EpgStore::ensure_fts_index() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!fts_rebuild_pending) return;
  bool filled;
  {
    content::Statement probe(db, "SELECT 1 FROM events LIMIT 1;");
    filled = probe.next_row();
  }
  if (filled) {
    log::info("Rebuilding EPG FTS index (lazy)...", "EpgStore");
    const auto began = std::chrono::steady_clock::now();
    // The rebuild command discards the index and reads all the events again, so its cost grows
    // with the whole guide and not with the number of changed rows.
    sqlite3_exec(db, "INSERT INTO events_fts(events_fts) VALUES('rebuild');", nullptr, nullptr, nullptr);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    log::info("EPG FTS rebuild completed in " + std::to_string(ms) + "ms", "EpgStore");
  } else {
    // Entries left from deleted rows must not match ids the table reuses.
    sqlite3_exec(db, "INSERT INTO events_fts(events_fts) VALUES('delete-all');", nullptr, nullptr, nullptr);
  }
  fts_rebuild_pending = false;
}

std::string EpgStore::search_json(const std::string& text, int32_t limit, int32_t offset) {
  std::vector<EpgEvent> events;
  // Text that yields no search terms gives an empty query; the database is then left alone and the
  // answer is an empty array.
  const std::string query = util::build_fts_prefix_query(text);
  if (!query.empty()) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Refreshed under the same lock as the query below, so no other holder of the lock can change
    // the events in between.
    ensure_fts_index();
    // The index supplies the matching row ids and the join fetches the events. Lower rank means a
    // better match, so the best come first. A programme that ends this very second is still found.
    content::Statement stmt(db,
                            "SELECT DISTINCT e.epgChannelId, e.startSec, e.endSec, e.title, e.description "
                            "FROM events_fts f JOIN events e ON e.id = f.rowid "
                            "WHERE events_fts MATCH ? AND e.endSec >= ? ORDER BY rank LIMIT ? OFFSET ?");
    stmt.bind_text(1, query);
    stmt.bind_int64(2, unix_now());
    stmt.bind_int64(3, limit);
    stmt.bind_int64(4, offset);
    while (stmt.next_row()) {
      events.push_back(EpgEvent{stmt.column_text(0), stmt.column_int64(1), stmt.column_int64(2), stmt.column_text(3),
                                stmt.column_text(4)});
    }
  }
  // Results come from many channels, so each event carries its own channel id in the output.
  return events_to_json(events);
}

}  // namespace catalog::epg
