#include "ingest/deferred_indexes.h"

#include <stdexcept>

#include "content/sqlite_statement.h"

namespace catalog::content {

namespace {
void exec_or_throw(sqlite3* db, const std::string& sql, const char* what) {
  std::string error;
  if (!exec_batch(db, sql.c_str(), &error)) throw std::runtime_error(std::string(what) + ": " + error);
}

std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}
}  // namespace

bool DeferredIndexes::pays_off(sqlite3* db, const char* table, int64_t provider_rows) {
  Statement count(db, std::string("SELECT count(*) FROM ") + table + ";");
  if (!count.next_row()) return false;
  return count.column_int64(0) - provider_rows <= provider_rows;
}

DeferredIndexes::DeferredIndexes(sqlite3* db, const char* table) : db_(db) {
  // Indexes SQLite made for constraints have no SQL of their own and stay;
  // so do unique ones, on which the inserts' replace rule depends as well.
  Statement list(db_,
                 "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
                 "AND sql NOT LIKE 'CREATE UNIQUE %';");
  list.bind_text(1, table);
  while (list.next_row()) dropped_.emplace_back(list.column_text(0), list.column_text(1));
  for (const auto& [name, sql] : dropped_) exec_or_throw(db_, "DROP INDEX " + quoted_name(name) + ";", "drop index");
}

void DeferredIndexes::rebuild() {
  for (const auto& [name, sql] : dropped_) exec_or_throw(db_, sql + ";", "build index");
  dropped_.clear();
}

}  // namespace catalog::content
