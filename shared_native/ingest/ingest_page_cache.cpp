/*
 * Reads the connection's current cache_size, raises it for the lifetime of the object and puts the
 * old value back in the destructor, but only if the raise went through.
 */
#include "ingest/ingest_page_cache.h"

#include <string>

#include "content/sqlite_statement.h"

namespace catalog::content {

IngestPageCache::IngestPageCache(sqlite3* db) : db_(db) {
  if (!db_) return;
  Statement current(db_, "PRAGMA cache_size;");
  if (!current.next_row()) return;
  previous_ = current.column_int64(0);
  changed_ = exec_batch(db_, ("PRAGMA cache_size=-" + std::to_string(kIngestKib) + ";").c_str());
}

IngestPageCache::~IngestPageCache() {
  if (!changed_) return;
  // Restoring the bound also releases the pages above it.
  exec_batch(db_, ("PRAGMA cache_size=" + std::to_string(previous_) + ";").c_str());
}

}  // namespace catalog::content
