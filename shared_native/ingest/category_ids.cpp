// Categories created on the fly while items are ingested, and the ingest keys.
#include "content/content_store.h"
#include "ingest/generation_protocol.h"
#include "ingest/plain_name.h"

namespace catalog::content {

// Returns the row id from the cache, else from the table, else from a new row; -1 when the
// database is not open or a statement fails. The lock is held throughout, so two threads cannot
// both miss and insert the same category. `name` matters only for a new row: an existing one keeps
// its stored name.
int64_t ContentStore::get_or_create_category(int64_t provider_id, const std::string& type, const std::string& source_id,
                                             const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return -1;
  // Provider 7, type "live" and source id "12" give "7:live:12".
  std::string key = std::to_string(provider_id);
  key += ':';
  key += type;
  key += ':';
  key += source_id;
  if (const std::optional<int64_t> cached = id_cache.find(key)) return *cached;

  if (!select_category_id_stmt &&
      sqlite3_prepare_v2(db, "SELECT id FROM categories WHERE provider_id = ? AND type = ? AND source_id = ?;", -1,
                         &select_category_id_stmt, nullptr) != SQLITE_OK) {
    return -1;
  }
  sqlite3_stmt* lookup = select_category_id_stmt;
  sqlite3_reset(lookup);
  sqlite3_bind_int64(lookup, 1, provider_id);
  // SQLITE_STATIC means SQLite keeps the pointer without copying. The strings outlive the step
  // below, and each call binds anew before stepping.
  sqlite3_bind_text(lookup, 2, type.data(), static_cast<int>(type.size()), SQLITE_STATIC);
  sqlite3_bind_text(lookup, 3, source_id.data(), static_cast<int>(source_id.size()), SQLITE_STATIC);
  const bool found = sqlite3_step(lookup) == SQLITE_ROW;
  // Read before the reset, which ends the current row.
  const int64_t existing = found ? sqlite3_column_int64(lookup, 0) : -1;
  sqlite3_reset(lookup);
  if (found) {
    id_cache.put(key, existing);
    return existing;
  }

  if (!insert_category_stmt &&
      sqlite3_prepare_v2(
          db, "INSERT INTO categories (provider_id, type, source_id, name, is_adult) VALUES (?, ?, ?, ?, ?);", -1,
          &insert_category_stmt, nullptr) != SQLITE_OK) {
    return -1;
  }
  // Must live until the insert has been stepped, as the bound view may point into it.
  std::string scratch;
  const std::string_view stored_name = plain_name(name.empty() ? source_id : name, scratch);
  const bool adult = is_adult_name(*this, name) || is_adult_name(*this, source_id);
  sqlite3_stmt* insert = insert_category_stmt;
  sqlite3_reset(insert);
  sqlite3_bind_int64(insert, 1, provider_id);
  sqlite3_bind_text(insert, 2, type.data(), static_cast<int>(type.size()), SQLITE_STATIC);
  sqlite3_bind_text(insert, 3, source_id.data(), static_cast<int>(source_id.size()), SQLITE_STATIC);
  sqlite3_bind_text(insert, 4, stored_name.data(), static_cast<int>(stored_name.size()), SQLITE_STATIC);
  sqlite3_bind_int(insert, 5, adult ? 1 : 0);
  const bool created = sqlite3_step(insert) == SQLITE_DONE;
  sqlite3_reset(insert);
  // Nothing is cached on failure, so a later call tries again.
  if (!created) return -1;
  // Holds for the connection's latest insert, so no other insert may come between.
  const int64_t id = sqlite3_last_insert_rowid(db);
  id_cache.put(key, id);
  return id;
}

// True only for the caller that adds the key; false while it is held.
bool ContentStore::take_ingest_key(const std::string& key) {
  std::lock_guard<std::mutex> guard(ingest_keys_mutex);
  return ingest_keys.insert(key).second;
}

// Does not check who took the key, so only a caller whose take succeeded should release it.
void ContentStore::release_ingest_key(const std::string& key) {
  std::lock_guard<std::mutex> guard(ingest_keys_mutex);
  ingest_keys.erase(key);
}

}  // namespace catalog::content
