/*
 * Counts the stored providers, answering -1 for a null connection or failed query so that failure
 * differs from zero rows.
 */
#include "content/sqlite_statement.h"

namespace catalog::content {

int32_t count_providers(sqlite3* db) {
  if (!db) return -1;
  Statement stmt(db, "SELECT COUNT(*) FROM providers");
  if (!stmt.ok() || !stmt.next_row()) return -1;
  return static_cast<int32_t>(stmt.column_int64(0));
}

}  // namespace catalog::content
