/*
 * Saves download items as rows of one SQLite table and reads them back. Opening returns a store
 * even on failure, with db_ left null, and that null is what the other methods test before they
 * touch SQLite. Each of them holds mutex_ from that test until its statement is finished. Writing
 * and loading share one column list, so the order in which upsert binds and the order in which
 * read_row reads have to change together.
 */
#include "downloads/download_store.h"

#include "crypto/database_key.h"
#include "frame/logger.h"
#include "history/sql_statement.h"
#include "db/private_file.h"

namespace catalog::downloads {
namespace {

using history::sql::bind_text;
using history::sql::column_int64;
using history::sql::column_text;
using db::Statement;

// IF NOT EXISTS leaves an existing table as it is. A column added only here would be absent from
// older files, and statements naming it would then fail to prepare there.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS downloads (id TEXT PRIMARY KEY, provider_name TEXT, title TEXT, url TEXT, "
    "local_path TEXT, stream_type TEXT, stream_id TEXT, added_at_ms INTEGER, series_id TEXT, series_name TEXT, "
    "series_year TEXT, series_season_number INTEGER, series_episode_number INTEGER, stream_icon TEXT, "
    "category_id TEXT, container_extension TEXT, headers_json TEXT, bytes_total INTEGER, bytes_downloaded INTEGER, "
    "speed_bps REAL, status TEXT, error TEXT, completed_at_ms INTEGER, is_hls INTEGER, hls_segments_total INTEGER, "
    "hls_segments_downloaded INTEGER);";

// The 26 columns in the order used by both kUpsert and kLoad. A new column needs a further
// placeholder in kUpsert, a bind in upsert and a read in read_row, all at the same position.
#define DOWNLOAD_COLUMNS                                                                                            \
  "id, provider_name, title, url, local_path, stream_type, stream_id, added_at_ms, series_id, series_name, "        \
  "series_year, series_season_number, series_episode_number, stream_icon, category_id, container_extension, "       \
  "headers_json, bytes_total, bytes_downloaded, speed_bps, status, error, completed_at_ms, is_hls, "                \
  "hls_segments_total, hls_segments_downloaded"

// REPLACE relies on id being the primary key: a row with the same id is deleted and a new one
// inserted, so every column has to be supplied each time.
constexpr const char* kUpsert = "INSERT OR REPLACE INTO downloads (" DOWNLOAD_COLUMNS
                                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kLoad = "SELECT " DOWNLOAD_COLUMNS " FROM downloads ORDER BY added_at_ms DESC;";

}  // namespace

std::unique_ptr<DownloadStore> DownloadStore::open(const std::string& path) {
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<DownloadStore> store(new DownloadStore);
  db::create_private_file_if_missing(path);
  if (sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK ||
      !crypto::apply_encryption_key(store->db_)) {
    // Never fall back to writing provider URLs into a file that should be keyed.
    log::warning("Downloads database cannot be opened; downloads are kept in memory only", "downloads");
    // SQLite can hand back a connection even when opening fails, and it still has to be closed.
    // Closing a null one does nothing.
    sqlite3_close_v2(store->db_);
    store->db_ = nullptr;
    return store;
  }
  // Wait up to 5000 ms for another connection's lock before a statement gives up as busy.
  sqlite3_busy_timeout(store->db_, 5000);
  sqlite3_exec(store->db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  std::lock_guard lock(store->mutex_);
  sqlite3_exec(store->db_, kCreate, nullptr, nullptr, nullptr);
  return store;
}

// Takes no lock, so all other calls must have ended. A null db_ is fine here.
DownloadStore::~DownloadStore() { sqlite3_close_v2(db_); }

void DownloadStore::upsert(const DownloadItem& item) {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  // Declared after the lock and so destroyed before it: the statement is gone by the time another
  // thread gets the connection.
  Statement stmt(db_, kUpsert);
  if (!stmt.ok()) return;
  sqlite3_stmt* s = stmt.get();
  // Parameters count from 1, hence ++i before each use. For example, headers_json is bound as
  // parameter 17, while read_row finds it at column 16.
  int i = 0;
  for (const std::string* text : {&item.id, &item.provider_name, &item.title, &item.url, &item.local_path,
                                  &item.stream_type, &item.stream_id}) {
    bind_text(s, ++i, *text);
  }
  sqlite3_bind_int64(s, ++i, item.added_at_ms);
  for (const std::string* text : {&item.series_id, &item.series_name, &item.series_year}) bind_text(s, ++i, *text);
  sqlite3_bind_int(s, ++i, item.series_season_number);
  sqlite3_bind_int(s, ++i, item.series_episode_number);
  for (const std::string* text : {&item.stream_icon, &item.category_id, &item.container_extension, &item.headers_json}) {
    bind_text(s, ++i, *text);
  }
  sqlite3_bind_int64(s, ++i, item.bytes_total);
  sqlite3_bind_int64(s, ++i, item.bytes_downloaded);
  sqlite3_bind_double(s, ++i, item.speed_bps);
  // Stored as the status name, which read_row turns back with parse_status, so renaming a status
  // affects rows already saved.
  bind_text(s, ++i, status_name(item.status));
  bind_text(s, ++i, item.error);
  sqlite3_bind_int64(s, ++i, item.completed_at_ms);
  sqlite3_bind_int(s, ++i, item.is_hls ? 1 : 0);
  sqlite3_bind_int(s, ++i, item.hls_segments_total);
  sqlite3_bind_int(s, ++i, item.hls_segments_downloaded);
  sqlite3_step(s);
}

// Changes two columns and leaves progress and the rest as last saved. An id without a row matches
// nothing and adds none.
void DownloadStore::update_status(const std::string& id, DownloadStatus status, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  Statement stmt(db_, "UPDATE downloads SET status = ?, error = ? WHERE id = ?;");
  if (!stmt.ok()) return;
  bind_text(stmt.get(), 1, status_name(status));
  bind_text(stmt.get(), 2, error);
  bind_text(stmt.get(), 3, id);
  sqlite3_step(stmt.get());
}

void DownloadStore::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  Statement stmt(db_, "DELETE FROM downloads WHERE id = ?;");
  if (!stmt.ok()) return;
  bind_text(stmt.get(), 1, id);
  sqlite3_step(stmt.get());
}

std::vector<DownloadItem> DownloadStore::load_all() {
  std::lock_guard lock(mutex_);
  std::vector<DownloadItem> items;
  if (!db_) return items;
  // The loop below ends on any result but SQLITE_ROW, so an error midway returns the rows read so
  // far, just like a normal end.
  Statement stmt(db_, kLoad);
  if (!stmt.ok()) return items;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) items.push_back(read_row(stmt.get()));
  return items;
}

DownloadItem DownloadStore::read_row(sqlite3_stmt* s) {
  DownloadItem item;
  // Columns count from 0, so c++ moves on after each read. A skipped or swapped read would shift
  // every later field without any error.
  int c = 0;
  for (std::string* text : {&item.id, &item.provider_name, &item.title, &item.url, &item.local_path,
                            &item.stream_type, &item.stream_id}) {
    *text = column_text(s, c++);
  }
  item.added_at_ms = column_int64(s, c++);
  for (std::string* text : {&item.series_id, &item.series_name, &item.series_year}) *text = column_text(s, c++);
  item.series_season_number = sqlite3_column_int(s, c++);
  item.series_episode_number = sqlite3_column_int(s, c++);
  for (std::string* text : {&item.stream_icon, &item.category_id, &item.container_extension, &item.headers_json}) {
    *text = column_text(s, c++);
  }
  item.bytes_total = column_int64(s, c++);
  item.bytes_downloaded = column_int64(s, c++);
  item.speed_bps = sqlite3_column_double(s, c++);
  item.status = parse_status(column_text(s, c++));
  item.error = column_text(s, c++);
  item.completed_at_ms = column_int64(s, c++);
  item.is_hls = sqlite3_column_int64(s, c++) != 0;
  item.hls_segments_total = sqlite3_column_int(s, c++);
  item.hls_segments_downloaded = sqlite3_column_int(s, c++);
  return item;
}

}  // namespace catalog::downloads
