#include "history/history_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>
#include <utility>

#include "crypto/database_key.h"
#include "history/history_schema.h"
#include "history/history_statements.h"
#include "db/private_file.h"

namespace catalog::history {

namespace {

std::mutex history_open_mutex;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// The statements in the order the store declares them.
std::pair<sqlite3_stmt* HistoryStore::*, const char*> const kCachedStatements[] = {
    {&HistoryStore::upsert_movie_stmt, statements::kUpsertMovie},
    {&HistoryStore::update_movie_progress_stmt, statements::kUpdateMovieProgress},
    {&HistoryStore::get_movie_stmt, statements::kGetMovie},
    {&HistoryStore::get_all_movies_stmt, statements::kGetAllMovies},
    {&HistoryStore::upsert_episode_stmt, statements::kUpsertEpisode},
    {&HistoryStore::update_episode_progress_stmt, statements::kUpdateEpisodeProgress},
    {&HistoryStore::get_episode_stmt, statements::kGetEpisode},
    {&HistoryStore::get_series_episodes_stmt, statements::kGetSeriesEpisodes},
    {&HistoryStore::get_all_episodes_stmt, statements::kGetAllEpisodes},
    {&HistoryStore::add_channel_stmt, statements::kAddChannel},
    {&HistoryStore::get_channels_stmt, statements::kGetChannels},
    {&HistoryStore::get_unique_channels_stmt, statements::kGetUniqueChannels},
};

void prepare_cached_statements(HistoryStore& store) {
  for (const auto& [member, sql] : kCachedStatements) {
    sqlite3_stmt* stmt = nullptr;
    // A statement that cannot be prepared stays null; only the operations
    // that need it answer their failure value.
    if (sqlite3_prepare_v2(store.db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
    store.*member = stmt;
  }
}

}  // namespace

HistoryStore::~HistoryStore() { release_connection(); }

void HistoryStore::release_connection() {
  for (const auto& entry : kCachedStatements) {
    sqlite3_stmt*& stmt = this->*entry.first;
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  sqlite3_close(db);
  db = nullptr;
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::unique_ptr<HistoryStore> open_history_store(const std::string& db_path) {
  auto store = std::make_unique<HistoryStore>();
  store->db_path = db_path;

  // Held until the statements are prepared; a failure below releases it and
  // the store (closing the connection) on the way out.
  std::lock_guard<std::mutex> open_guard(history_open_mutex);

  db::create_private_file_if_missing(db_path);
  const int rc = sqlite3_open_v2(db_path.c_str(), &store->db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = store->db ? sqlite3_errmsg(store->db) : "unknown error";
    throw std::runtime_error("Failed to open History database: " + db_path + " (" + std::to_string(rc) + ": " +
                             message + ")");
  }
  // Before anything touches the file: another connection may hold it.
  sqlite3_busy_timeout(store->db, kBusyTimeoutMs);

  if (!crypto::apply_encryption_key(store->db)) {
    sqlite3_close(store->db);
    store->db = nullptr;
    throw std::runtime_error("Failed to apply encryption key to History database");
  }

  // The first statement that needs the file: a holder that outlasts the busy
  // timeout here would only make every later step wait as long again.
  const int journal_rc = sqlite3_exec(store->db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  if (schema::is_busy(journal_rc)) schema::throw_busy(sqlite3_errmsg(store->db));
  sqlite3_exec(store->db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(store->db, "PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr);
  sqlite3_exec(store->db, "PRAGMA cache_size=-8000;", nullptr, nullptr, nullptr);

  schema::create_missing_tables(store->db);
  schema::migrate(store->db);
  prepare_cached_statements(*store);
  return store;
}

void close_history_store(HistoryStore* store) {
  if (!store) return;
  {
    // Lets an operation still running on another thread finish first.
    std::lock_guard<std::mutex> guard(store->mutex);
    store->release_connection();
  }
  delete store;
}

}  // namespace catalog::history
