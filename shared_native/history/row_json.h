#pragma once
// Members written straight from a result row, left out when the column is
// NULL: the list answers show stored values exactly as they are.

#include <sqlite3.h>

#include "frame/json_writer.h"
#include "history/sql_statement.h"

namespace catalog::history {

inline void text_unless_null(json::JsonWriter& out, const char* name, sqlite3_stmt* stmt, int column) {
  if (!sql::is_null(stmt, column)) out.field_string(name, sql::column_text(stmt, column));
}

inline void int_unless_null(json::JsonWriter& out, const char* name, sqlite3_stmt* stmt, int column) {
  if (!sql::is_null(stmt, column)) out.field_int(name, sql::column_int64(stmt, column));
}

}  // namespace catalog::history
