#pragma once
// Members written straight from a result row, left out when the column is
// NULL: the list answers show stored values exactly as they are.

#include <sqlite3.h>

#include <string>

#include "frame/json_writer.h"
#include "history/sql_statement.h"

namespace catalog::history {

inline void text_unless_null(json::JsonWriter& out, const char* name, sqlite3_stmt* stmt, int column) {
  if (!sql::is_null(stmt, column)) out.field_string(name, sql::column_text(stmt, column));
}

inline void int_unless_null(json::JsonWriter& out, const char* name, sqlite3_stmt* stmt, int column) {
  if (!sql::is_null(stmt, column)) out.field_int(name, sql::column_int64(stmt, column));
}

// A JSON array with one element per row the statement yields; a step that
// fails ends the array there.
template <typename WriteRow>
std::string json_array_of_rows(sqlite3_stmt* stmt, WriteRow&& write_row) {
  json::JsonWriter out;
  out.begin_array();
  while (sqlite3_step(stmt) == SQLITE_ROW) write_row(out, stmt);
  out.end_array();
  return out.take();
}

}  // namespace catalog::history
