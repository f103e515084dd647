#pragma once
// A prepared statement that finalizes itself. A statement that failed to
// prepare is empty: binding and stepping it do nothing and step() answers
// SQLITE_MISUSE, so callers that ignore failures need no extra checks.
// Not thread-safe: used under the owning store's lock.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::db {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Parameters count from 1, as in SQLite.
  void bind_int64(int index, int64_t value);
  void bind_text(int index, std::string_view value);  // copied
  int step();
  bool next_row() { return step() == SQLITE_ROW; }

  int64_t column_int64(int column) const;
  double column_double(int column) const;
  bool column_flag(int column) const { return column_int64(column) != 0; }
  std::string column_text(int column) const;
  bool column_is_null(int column) const;
  // Ready for another run with new bindings.
  void reset();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a batch of statements; true when all succeeded. `error` (when given)
// receives SQLite's message.
bool exec_batch(sqlite3* db, const char* sql, std::string* error = nullptr);

// The connection's current error message, "unknown error" when it has none.
std::string sqlite_message(sqlite3* db);


// Whether `table` has a column named exactly `column`. Callers pass only the
// store's fixed table names: the name is pasted into a PRAGMA.
bool column_exists(sqlite3* db, const std::string& table, const std::string& column);

// Whether the named table has at least one row; false when the statement does
// not prepare. Locks nothing; callers pass only fixed item-table names.
bool table_has_rows(sqlite3* db, const char* table);

}  // namespace catalog::db
