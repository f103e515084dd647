/*
 * Wraps SQLite's C calls so that a failed prepare turns into an empty result instead of a crash.
 * The constructor leaves either a usable statement or a null one, and the other methods test for
 * null before they touch it. The free functions build on this: the two lookups answer false when
 * their query cannot be prepared.
 */
#include "db/sqlite_statement.h"

namespace catalog::db {

Statement::Statement(sqlite3* db, std::string_view sql) {
  // The length is passed along, so the text needs no terminating zero. The tail is not asked for:
  // of several statements in the text, the first alone is prepared.
  if (!db || sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind_int64(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind_text(int index, std::string_view value) {
  if (stmt_) sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

int64_t Statement::column_int64(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

double Statement::column_double(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0; }

std::string Statement::column_text(int column) const {
  if (!stmt_) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is read after the text call, so it is the UTF-8 length and embedded zeros
  // survive. NULL becomes an empty string; column_is_null() tells the two apart.
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

bool Statement::column_is_null(int column) const {
  return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset() keeps the bound values, so without this a parameter not bound again would
  // reuse the previous run's value.
  sqlite3_clear_bindings(stmt_);
}

bool exec_batch(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK && error) *error = message ? message : "unknown error";
  // SQLite allocated the message, so it is freed here after the copy; freeing null does nothing.
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

std::string sqlite_message(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message ? message : "unknown error";
}

bool column_exists(sqlite3* db, const std::string& table, const std::string& column) {
  Statement stmt(db, "PRAGMA table_info(" + table + ");");
  while (stmt.next_row()) {
    // Column 1 of table_info is the name, column 0 the position. An unknown table yields no rows
    // and so false.
    if (stmt.column_text(1) == column) return true;
  }
  return false;
}

bool table_has_rows(sqlite3* db, const char* table) {
  Statement stmt(db, std::string("SELECT 1 FROM ") + table + " LIMIT 1;");
  return stmt.next_row();
}

}  // namespace catalog::db
