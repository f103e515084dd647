#pragma once
// The content store's view of the shared SQLite helpers, plus the one query
// that only the content store needs.

#include "db/sqlite_statement.h"

namespace catalog::content {

using db::column_exists;
using db::exec_batch;
using db::sqlite_message;
using db::Statement;
using db::table_has_rows;

// "SELECT COUNT(*) FROM providers" as an int; -1 for a null connection, a
// statement that does not prepare (no such table) or one without a row.
int32_t count_providers(sqlite3* db);

}  // namespace catalog::content
