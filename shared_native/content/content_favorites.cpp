// Favourites: one row per (provider, type, stream id, series id).
#include <chrono>

#include "content/content_changes.h"
#include "content/content_store.h"
#include "content/json_rows.h"
#include "content/sqlite_statement.h"
#include "frame/json_writer.h"

namespace catalog::content {

namespace {
// Milliseconds, so that favourites added in quick succession keep their order.
int64_t unix_millis_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Fills parameters 1 to 4, so a statement that uses it must name provider, type, stream id and
// series id first and in this order. Further parameters start at 5, as in add_favorite.
void bind_key(Statement& stmt, int64_t provider_id, const std::string& type, int64_t stream_id,
              const std::string& series_id) {
  stmt.bind_int64(1, provider_id);
  stmt.bind_text(2, type);
  stmt.bind_int64(3, stream_id);
  stmt.bind_text(4, series_id);
}
}  // namespace

void ContentStore::add_favorite(int64_t provider_id, const std::string& type, int64_t stream_id,
                                const std::string& series_id, const std::string& name, const std::string& logo) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return;
  // Adding a favourite that exists replaces its row, so name, logo and time are renewed. With A
  // added before B, adding A again puts it ahead of B in the list.
  Statement stmt(db,
                 "INSERT OR REPLACE INTO favorites (provider_id, type, stream_id, series_id, name, logo, added_time) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?);");
  bind_key(stmt, provider_id, type, stream_id, series_id);
  stmt.bind_text(5, name);
  stmt.bind_text(6, logo);
  stmt.bind_int64(7, unix_millis_now());
  stmt.step();
  // The store's mutex is still held here, and outside a batch the listeners run within this call,
  // so a slow one delays other users of the store.
  announce_content_change(db_path, ContentChange::favorites, provider_id);
}

void ContentStore::remove_favorite(int64_t provider_id, const std::string& type, int64_t stream_id,
                                   const std::string& series_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return;
  Statement stmt(db, "DELETE FROM favorites WHERE provider_id = ? AND type = ? AND stream_id = ? AND series_id = ?;");
  bind_key(stmt, provider_id, type, stream_id, series_id);
  // Deleting a favourite that is not there changes no row, and the announcement below still goes
  // out.
  stmt.step();
  announce_content_change(db_path, ContentChange::favorites, provider_id);
}

bool ContentStore::is_favorite(int64_t provider_id, const std::string& type, int64_t stream_id,
                               const std::string& series_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return false;
  Statement stmt(db,
                 "SELECT 1 FROM favorites WHERE provider_id = ? AND type = ? AND stream_id = ? AND series_id = ? "
                 "LIMIT 1;");
  bind_key(stmt, provider_id, type, stream_id, series_id);
  // The selected value is of no interest: the existence of a row is the answer. A store without a
  // database answers false as well.
  return stmt.next_row();
}

std::string ContentStore::get_favorites_json(const std::string& type) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "[]";
  // The LEFT JOIN keeps favourites whose provider row is gone; an inner join would drop them from
  // the list.
  std::string sql =
      "SELECT f.id, f.provider_id, f.type, f.stream_id, f.series_id, f.name, f.logo, p.name as provider_name FROM "
      "favorites f LEFT JOIN providers p ON p.id = f.provider_id";
  // The placeholder exists only for a non-empty type, so the bind below must stay under the same
  // condition. An empty type lists the favourites of all types.
  if (!type.empty()) sql += " WHERE f.type = ?";
  // A replaced favourite gets a new id, so the id breaks ties in adding order.
  sql += " ORDER BY f.added_time DESC, f.id DESC;";
  Statement stmt(db, sql);
  if (!type.empty()) stmt.bind_text(1, type);
  // Columns are read by position: provider_name is selected last, as column 7, but written third.
  // A new column is best added at the end of the SELECT, so that these numbers stay valid.
  return rows_as_json_array(stmt, [](json::JsonWriter& w, const Statement& row) {
    w.field_int("id", row.column_int64(0));
    w.field_int("provider_id", row.column_int64(1));
    w.field_string("provider_name", row.column_text(7));
    w.field_string("type", row.column_text(2));
    w.field_int("stream_id", row.column_int64(3));
    w.field_string("series_id", row.column_text(4));
    w.field_string("name", row.column_text(5));
    w.field_string("logo", row.column_text(6));
  });
}

}  // namespace catalog::content
