// The programme on air at an instant (start <= instant <= end), for the
// requested channels or for every channel. Where one programme ends as the
// next starts, the starting one is on air: guide tools and viewers alike read
// a boundary that way, while a programme with nothing after it still counts
// until its last second.
#include "content/sqlite_statement.h"
#include "epg/cache_keys.h"
#include "epg/epg_store.h"
#include "epg/events_json.h"

namespace catalog::epg {

std::string EpgStore::now_playing_json(const std::vector<std::string>& channel_ids, int64_t at_sec) {
  if (at_sec == 0) at_sec = unix_now();
  std::string key;
  if (channel_ids.empty()) key = now_playing_all_cache_key(at_sec);
  if (channel_ids.size() == 1) key = now_playing_cache_key(channel_ids[0], at_sec);
  if (json_cache && !key.empty()) {
    std::string cached = json_cache->get(key);
    if (!cached.empty()) return cached;
  }

  json::JsonWriter w;
  w.begin_object();
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (channel_ids.empty()) {
      content::Statement stmt(db,
                              "SELECT DISTINCT epgChannelId, startSec, endSec, title, description FROM events "
                              "WHERE startSec <= ? AND endSec >= ? ORDER BY epgChannelId, startSec DESC");
      stmt.bind_int64(1, at_sec);
      stmt.bind_int64(2, at_sec);
      std::string last;
      while (stmt.next_row()) {
        std::string id = stmt.column_text(0);
        if (id.empty() || id == last) continue;
        w.key(id.c_str());
        w.begin_object();
        write_event_fields(w, stmt.column_int64(1), stmt.column_int64(2), stmt.column_text(3), stmt.column_text(4));
        w.end_object();
        last = std::move(id);
      }
    } else {
      content::Statement stmt(db,
                              "SELECT DISTINCT startSec, endSec, title, description FROM events "
                              "WHERE epgChannelId = ? AND startSec <= ? AND endSec >= ? "
                              "ORDER BY startSec DESC LIMIT 1");
      for (const std::string& id : channel_ids) {
        if (!stmt.ok()) break;
        sqlite3_reset(stmt.get());
        sqlite3_clear_bindings(stmt.get());
        stmt.bind_text(1, ascii_lower(id));
        stmt.bind_int64(2, at_sec);
        stmt.bind_int64(3, at_sec);
        if (!stmt.next_row()) continue;
        w.key(id.c_str());
        w.begin_object();
        write_event_fields(w, stmt.column_int64(0), stmt.column_int64(1), stmt.column_text(2), stmt.column_text(3));
        w.end_object();
      }
    }
  }
  w.end_object();
  std::string text = w.take();
  if (json_cache && !key.empty()) json_cache->put(key, text);
  return text;
}

}  // namespace catalog::epg
