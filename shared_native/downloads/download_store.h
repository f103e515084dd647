#pragma once
// The "downloads" table of downloads.db, in which the manager keeps its items
// across restarts. Items carry provider URLs with credentials, so the
// connection takes the core's database key (the file stays plain while no key
// is set).
//
// Errors are not reported: a file that cannot be opened (or keyed, while a
// database key is set) leaves a store without connection whose statements
// all do nothing, and the manager then works in memory only.
//
// Threads: one connection and one plain mutex that every statement holds; any
// thread may call. Callers may hold the manager's items lock (items before
// store).

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloads/download_item.h"

namespace catalog::downloads {

class DownloadStore {
 public:
  static std::unique_ptr<DownloadStore> open(const std::string& path);
  ~DownloadStore();
  DownloadStore(const DownloadStore&) = delete;
  DownloadStore& operator=(const DownloadStore&) = delete;

  // The whole row: at enqueue and at every status change, so progress
  // survives a restart.
  void upsert(const DownloadItem& item);
  void update_status(const std::string& id, DownloadStatus status, const std::string& error);
  void remove(const std::string& id);
  // Newest added first; db_id and series_db_id are -1.
  std::vector<DownloadItem> load_all();

 private:
  DownloadStore() = default;
  static DownloadItem read_row(sqlite3_stmt* stmt);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace catalog::downloads
