// The guide's summary and its list of channel ids.
#include "content/sqlite_statement.h"
#include "epg/epg_store.h"
#include "frame/json_writer.h"

namespace catalog::epg {

// Both queries run under one lock, so the summary and the time range describe the same state of
// the store. The JSON is built after the lock is released. Values start at zero and stay so if the
// meta row is missing.
std::string EpgStore::meta_json() {
  bool completed = false;
  int64_t channel_count = 0, programme_count = 0, updated_at = 0, earliest = 0, latest = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    content::Statement meta(db, "SELECT completed, channelCount, programCount, updatedAtSec FROM meta WHERE id=1;");
    if (meta.next_row()) {
      completed = static_cast<int32_t>(meta.column_int64(0)) != 0;
      channel_count = static_cast<int32_t>(meta.column_int64(1));
      programme_count = static_cast<int32_t>(meta.column_int64(2));
      updated_at = meta.column_int64(3);
    }
    // An aggregate gives one row even for an empty table, with NULL in both columns.
    content::Statement range(db, "SELECT MIN(startSec), MAX(endSec) FROM events;");
    if (range.next_row()) {
      earliest = range.column_int64(0);
      latest = range.column_int64(1);
    }
  }
  json::JsonWriter w;
  w.begin_object();
  w.field_bool("completed", completed);
  w.field_int("channel_count", channel_count);
  w.field_int("programme_count", programme_count);
  w.field_int("updated_at", updated_at);
  w.field_int("earliest_start", earliest);
  w.field_int("latest_end", latest);
  w.end_object();
  return w.take();
}

// The prepared statement is shared, so the mutex is held for the whole walk. Without the statement
// the list is empty.
std::vector<std::string> EpgStore::list_channel_ids() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<std::string> ids;
  if (!channel_ids_stmt) return ids;
  sqlite3_reset(channel_ids_stmt);
  while (sqlite3_step(channel_ids_stmt) == SQLITE_ROW) {
    // SQLite's pointer is valid only until the next step, so the text is copied at once.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(channel_ids_stmt, 0));
    if (text) ids.emplace_back(text, static_cast<size_t>(sqlite3_column_bytes(channel_ids_stmt, 0)));
  }
  // Ends the read, so the statement does not keep a read transaction open.
  sqlite3_reset(channel_ids_stmt);
  return ids;
}

}  // namespace catalog::epg
