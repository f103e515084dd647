#pragma once
// Small helpers over the SQLite C API shared by the history operations and
// their cached statements: binding absent values as NULL and reading
// nullable columns. A statement prepared for one call is db::Statement
// (db/sqlite_statement.h). Texts are always bound as transient copies, so
// callers' strings may die right after the bind.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite_statement.h"

namespace catalog::history::sql {

inline void bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty text is bound as NULL.
inline void bind_text_or_null(sqlite3_stmt* stmt, int index, std::string_view text) {
  if (text.empty()) {
    sqlite3_bind_null(stmt, index);
  } else {
    bind_text(stmt, index, text);
  }
}

inline void bind_int64_or_null(sqlite3_stmt* stmt, int index, int64_t value, bool is_null) {
  if (is_null) {
    sqlite3_bind_null(stmt, index);
  } else {
    sqlite3_bind_int64(stmt, index, value);
  }
}

// Readies a cached statement for its next use: the previous call left it as it was.
inline void rearm(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// 0 when one step runs the statement to completion, else -1.
inline int32_t step_to_done(sqlite3_stmt* stmt) { return sqlite3_step(stmt) == SQLITE_DONE ? 0 : -1; }

inline bool is_null(sqlite3_stmt* stmt, int column) { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

// The column as text; NULL reads as the empty text.
inline std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

// NULL reads as 0.
inline int64_t column_int64(sqlite3_stmt* stmt, int column) { return sqlite3_column_int64(stmt, column); }

// SQLite's message for the connection, "Unknown error" when it has none.
inline std::string message_or_unknown(const char* message) { return message ? message : "Unknown error"; }

}  // namespace catalog::history::sql
