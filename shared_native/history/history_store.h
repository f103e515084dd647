#pragma once
// The watch-history store: one SQLite file ("history.sqlite" for the UI) with
// the movies and episodes a user watched, their resume positions, and the live
// channels that were tuned.
//
// Ownership: open_history_store() hands out a store that the caller owns until
// close_history_store(); the store owns its connection and its cached
// statements. The table functions pass it across as an opaque pointer.
//
// Threads: any thread may use a store. `mutex` is plain (not recursive) and
// every operation holds it for all of its database work, so no operation may
// call another while holding it. Cached statements are shared and only touched
// under `mutex`. Opening is serialised process-wide, so two opens of the same
// file never migrate it at the same time.
//
// The connection waits up to 5 s for a lock held by another connection; a
// database that stays busy fails the open with a text beginning
// "History database is busy", which never asks a caller to move the file aside.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace catalog::history {

struct HistoryStore {
  sqlite3* db = nullptr;
  std::string db_path;
  std::mutex mutex;

  // Prepared at open; any of them may stay null when it failed to prepare
  // (for instance after a version step that could not add a column).
  sqlite3_stmt* upsert_movie_stmt = nullptr;
  sqlite3_stmt* update_movie_progress_stmt = nullptr;
  sqlite3_stmt* get_movie_stmt = nullptr;
  sqlite3_stmt* get_all_movies_stmt = nullptr;
  sqlite3_stmt* upsert_episode_stmt = nullptr;
  sqlite3_stmt* update_episode_progress_stmt = nullptr;
  sqlite3_stmt* get_episode_stmt = nullptr;
  sqlite3_stmt* get_series_episodes_stmt = nullptr;
  sqlite3_stmt* get_all_episodes_stmt = nullptr;
  sqlite3_stmt* add_channel_stmt = nullptr;
  sqlite3_stmt* get_channels_stmt = nullptr;
  sqlite3_stmt* get_unique_channels_stmt = nullptr;

  HistoryStore() = default;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;
  // Finalises the statements and closes the connection.
  ~HistoryStore();
  // The same, callable early (under `mutex`); idempotent.
  void release_connection();
};

// Opens (creating when missing), configures and migrates the database at
// `db_path` to the current layout and prepares the cached statements. Throws
// std::runtime_error with the reason; the file is closed again before it throws.
std::unique_ptr<HistoryStore> open_history_store(const std::string& db_path);

// Waits for an operation in progress, then releases everything. Null is ignored.
void close_history_store(HistoryStore* store);

// Whole seconds since 1970 from the system clock: the time every write records.
int64_t now_seconds();

}  // namespace catalog::history
