// Raw query as JSON and the stream URL lookup of the streaming proxy.
#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "frame/json_writer.h"

namespace catalog::content {

std::string ContentStore::execute_query_json(const std::string& sql) { return execute_query_json(sql, {}); }

// Returns the rows as an array of objects keyed by column name. A closed store and SQL that does
// not prepare both give "[]", the same as a query without rows, so a caller cannot tell them
// apart.
std::string ContentStore::execute_query_json(const std::string& sql, const std::vector<QueryValue>& params) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  Statement stmt(db, sql);  // only the first statement of the text is prepared
  if (!stmt.ok()) return "[]";
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite counts parameters from 1 but result columns from 0.
    const int index = static_cast<int>(i + 1);
    if (const auto* number = std::get_if<int64_t>(&params[i])) {
      stmt.bind_int64(index, *number);
    } else {
      // std::get throws on any other alternative, so a type added to QueryValue needs its own
      // branch.
      stmt.bind_text(index, std::get<std::string>(params[i]));
    }
  }
  sqlite3_stmt* raw = stmt.get();
  const int columns = sqlite3_column_count(raw);
  json::JsonWriter w;
  w.begin_array();
  while (stmt.next_row()) {
    w.begin_object();
    for (int i = 0; i < columns; ++i) {
      const char* name = sqlite3_column_name(raw, i);
      w.key(name ? name : "");
      switch (sqlite3_column_type(raw, i)) {
        case SQLITE_INTEGER:
          w.value_int(sqlite3_column_int64(raw, i));
          break;
        case SQLITE_FLOAT:
          w.value_double(sqlite3_column_double(raw, i));
          break;
        case SQLITE_TEXT:
          w.value_string(stmt.column_text(i));
          break;
        // NULL and blobs both come out as null.
        default:
          w.value_null();
          break;
      }
    }
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// Only rows of the provider's current live generation count: a channel at generation 3 is not
// found once the provider is at 4. No match gives an empty string.
std::string ContentStore::get_channel_stream_url(int64_t provider_id, int64_t stream_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("get_channel_stream_url")) return {};
  Statement stmt(db,
                 "SELECT c.stream_url FROM channels c JOIN providers p ON p.id = c.provider_id WHERE c.provider_id = ? "
                 "AND c.stream_id = ? AND c.generation = p.live_generation;");
  stmt.bind_int64(1, provider_id);
  stmt.bind_int64(2, stream_id);
  return stmt.next_row() ? stmt.column_text(0) : std::string();
}

// Checks against vod_generation. No value means that there is no current film, while an empty
// string means that the film has no extension stored.
std::optional<std::string> ContentStore::get_vod_container_extension(int64_t provider_id, int64_t stream_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("get_vod_container_extension")) return std::nullopt;
  Statement stmt(db,
                 "SELECT v.container_extension FROM vod v JOIN providers p ON p.id = v.provider_id WHERE "
                 "v.provider_id = ? AND v.stream_id = ? AND v.generation = p.vod_generation;");
  stmt.bind_int64(1, provider_id);
  stmt.bind_int64(2, stream_id);
  if (!stmt.next_row()) return std::nullopt;
  return stmt.column_text(0);
}

}  // namespace catalog::content
