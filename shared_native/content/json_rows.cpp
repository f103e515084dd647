/*
 * Turns a statement's rows into a JSON array, opening and closing each object itself so that the
 * callback writes members only.
 */
#include "content/json_rows.h"

namespace catalog::content {

std::string rows_as_json_array(Statement& stmt,
                               const std::function<void(json::JsonWriter&, const Statement&)>& write_members) {
  json::JsonWriter w;
  w.begin_array();
  while (stmt.next_row()) {
    w.begin_object();
    write_members(w, stmt);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace catalog::content
