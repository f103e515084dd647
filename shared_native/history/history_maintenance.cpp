/*
 * Clears, prunes, compacts and counts the movie, episode and channel tables with SQL on the
 * store's connection. The public functions lock the store's mutex first; the helpers exec_script
 * and single_int get the bare connection and rely on their caller holding that lock. Fixed SQL
 * goes through these helpers, while statements that carry a provider or a cut-off are prepared and
 * bound in place.
 */
#include "history/history_maintenance.h"

#include "frame/json_writer.h"
#include "history/sql_statement.h"

namespace catalog::history {

namespace {

// Runs the statements in order and stops at the first that fails. SQLite's message is dropped, so
// callers learn only 0 or -1; freeing it needs no check because sqlite3_free accepts null.
int32_t exec_script(sqlite3* db, const char* script) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, script, nullptr, nullptr, &err);
  sqlite3_free(err);
  return rc == SQLITE_OK ? 0 : -1;
}

// Answers 0 when the query cannot be prepared or yields no row, so a caller cannot tell a failure
// from a real zero.
int64_t single_int(sqlite3* db, const char* sql) {
  db::Statement stmt(db, sql);
  if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  return sql::column_int64(stmt.get(), 0);
}

}  // namespace

int32_t clear_channels(HistoryStore& store, const std::string& provider_name) {
  std::lock_guard<std::mutex> guard(store.mutex);
  const bool all = provider_name.empty();
  db::Statement stmt(store.db,
                           all ? "DELETE FROM channel_history" : "DELETE FROM channel_history WHERE provider_name = ?");
  if (!stmt.ok()) return -1;
  // Only the filtered text has a parameter, so the bind must follow the same flag that chose the
  // SQL.
  if (!all) sql::bind_text(stmt.get(), 1, provider_name);
  return sql::step_to_done(stmt.get());
}

int32_t clear_all(HistoryStore& store) {
  std::lock_guard<std::mutex> guard(store.mutex);
  // IMMEDIATE asks for the write lock at once, so a file held by another connection fails at
  // BEGIN, before any row is touched and with no transaction to undo.
  const int32_t result = exec_script(store.db,
                                     "BEGIN IMMEDIATE;"
                                     "DELETE FROM movie_history;"
                                     "DELETE FROM episode_history;"
                                     "DELETE FROM channel_history;"
                                     "COMMIT;");
  // A script stopped part-way leaves its transaction open; undo what it did.
  if (result != 0 && !sqlite3_get_autocommit(store.db)) exec_script(store.db, "ROLLBACK;");
  return result;
}

int32_t clear_movies(HistoryStore& store) {
  std::lock_guard<std::mutex> guard(store.mutex);
  return exec_script(store.db, "DELETE FROM movie_history");
}

int32_t clear_episodes(HistoryStore& store) {
  std::lock_guard<std::mutex> guard(store.mutex);
  return exec_script(store.db, "DELETE FROM episode_history");
}

int32_t prune_older_than(HistoryStore& store, int64_t cutoff_sec) {
  std::lock_guard<std::mutex> guard(store.mutex);
  int64_t removed = 0;
  // There is no surrounding transaction, unlike in clear_all: each DELETE commits by itself, so
  // what one table lost stays removed when a later one fails.
  for (const char* sql : {"DELETE FROM movie_history WHERE last_watched_sec < ?",
                          "DELETE FROM episode_history WHERE last_watched_sec < ?",
                          "DELETE FROM channel_history WHERE tuned_time_sec < ?"}) {
    db::Statement stmt(store.db, sql);
    if (!stmt.ok()) continue;
    sqlite3_bind_int64(stmt.get(), 1, cutoff_sec);
    // A failed step changes nothing; sqlite3_changes() would still report the
    // previous statement's count.
    if (sqlite3_step(stmt.get()) == SQLITE_DONE) removed += sqlite3_changes(store.db);
  }
  return static_cast<int32_t>(removed);
}

int32_t vacuum(HistoryStore& store) {
  std::lock_guard<std::mutex> guard(store.mutex);
  // VACUUM cannot run inside a transaction, so it is sent alone.
  exec_script(store.db, "VACUUM;");
  return 0;
}

std::string get_stats(HistoryStore& store) {
  std::lock_guard<std::mutex> guard(store.mutex);
  const int64_t movies = single_int(store.db, "SELECT COUNT(*) FROM movie_history");
  const int64_t episodes = single_int(store.db, "SELECT COUNT(*) FROM episode_history");
  const int64_t channels = single_int(store.db, "SELECT COUNT(*) FROM channel_history");
  // MAX over an empty table is NULL, and the outer MAX skips NULLs. Movies at 1700000000, no
  // episodes and channels at 1700000500 give 1700000500; three empty tables give NULL, which is
  // read as 0.
  const int64_t updated = single_int(store.db,
                                     "SELECT MAX(t) FROM (SELECT MAX(last_watched_sec) as t FROM movie_history "
                                     "UNION ALL SELECT MAX(last_watched_sec) as t FROM episode_history "
                                     "UNION ALL SELECT MAX(tuned_time_sec) as t FROM channel_history)");
  json::JsonWriter out;
  out.begin_object();
  out.field_int("movieCount", static_cast<int32_t>(movies));
  out.field_int("episodeCount", static_cast<int32_t>(episodes));
  out.field_int("channelCount", static_cast<int32_t>(channels));
  out.field_int("updatedAtSec", updated);
  out.end_object();
  return out.take();
}

}  // namespace catalog::history
