/*
 * Writes and reads the episode rows of the history store. Functions that get series keys first
 * fill in a missing series id from the content store, then lock the mutex, bind their values and
 * step the statement. Most use a statement cached in the store, which may be null and is shared by
 * all callers, so binding, stepping and reading the row must all happen under one lock. Parameter
 * numbers must match the SQL of each statement.
 */
#include "history/episode_history.h"

#include "history/row_json.h"
#include "history/sql_statement.h"

namespace catalog::history {

namespace {

constexpr int32_t kAllRows = 1000000;

// This statement is prepared anew for each call, not cached in the store. It sets the watch time
// whether the flag is set or cleared, so unmarking an episode also moves it to the front of the
// newest-first list.
constexpr const char* kMarkEpisodeWatched =
    "UPDATE episode_history SET watched = ?, last_watched_sec = ? WHERE series_title = ? AND season_number = ? "
    "AND episode_number = ? AND provider_name = ?";

std::string episode_list(sqlite3_stmt* stmt) { return json_array_of_rows(stmt, write_episode_row); }

}  // namespace

int32_t upsert_episode(HistoryStore& store, void* content, EpisodeWatch watch) {
  // Runs before the lock is taken, so the content lookup does not hold up other users of the
  // history. The watch is passed by value, which lets the id be filled in without touching the
  // caller's copy.
  complete_series_id(content, watch.series);
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.upsert_episode_stmt;
  if (!stmt) return -1;
  // The cached statement still carries the state of its previous run, and SQLite refuses new
  // bindings on a statement that was stepped and not reset.
  sql::rearm(stmt);
  sql::bind_text(stmt, 1, watch.series.series_title);
  sql::bind_text_or_null(stmt, 2, watch.series.series_id);
  sql::bind_text_or_null(stmt, 3, watch.series.imdb_id);
  sql::bind_text_or_null(stmt, 4, watch.series.tmdb_id);
  sqlite3_bind_int(stmt, 5, watch.season);
  sqlite3_bind_int(stmt, 6, watch.episode);
  sql::bind_text_or_null(stmt, 7, watch.episode_title);
  sql::bind_text(stmt, 8, watch.series.provider_name);
  // Only -1 counts as absent here: an id of -2 is stored as given. For the watched flag and the
  // position below, any negative value means absent and is bound as NULL.
  sql::bind_int64_or_null(stmt, 9, watch.episode_id, watch.episode_id == -1);
  sql::bind_int64_or_null(stmt, 10, watch.watched, watch.watched < 0);
  sql::bind_int64_or_null(stmt, 11, watch.progress_ms, watch.progress_ms < 0);
  sqlite3_bind_int64(stmt, 12, now_seconds());
  return sql::step_to_done(stmt);
}

int32_t update_episode_progress(HistoryStore& store, const std::string& series_title, int32_t season,
                                int32_t episode, const std::string& provider_name, int64_t progress_ms) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.update_episode_progress_stmt;
  if (!stmt) return -1;
  sql::rearm(stmt);
  sqlite3_bind_int64(stmt, 1, progress_ms);
  sqlite3_bind_int64(stmt, 2, now_seconds());
  sql::bind_text(stmt, 3, series_title);
  sqlite3_bind_int(stmt, 4, season);
  sqlite3_bind_int(stmt, 5, episode);
  sql::bind_text(stmt, 6, provider_name);
  // An UPDATE that matches no row still runs to its end, which is why an unknown episode answers
  // 0.
  return sql::step_to_done(stmt);
}

int32_t mark_episode_watched(HistoryStore& store, const std::string& series_title, int32_t season, int32_t episode,
                             const std::string& provider_name, bool watched) {
  std::lock_guard<std::mutex> guard(store.mutex);
  // Declared after the guard, so it is destroyed first and the statement is finalized while the
  // mutex is still held.
  db::Statement stmt(store.db, kMarkEpisodeWatched);
  if (!stmt.ok()) return -1;
  sqlite3_bind_int(stmt.get(), 1, watched ? 1 : 0);
  sqlite3_bind_int64(stmt.get(), 2, now_seconds());
  sql::bind_text(stmt.get(), 3, series_title);
  sqlite3_bind_int(stmt.get(), 4, season);
  sqlite3_bind_int(stmt.get(), 5, episode);
  sql::bind_text(stmt.get(), 6, provider_name);
  return sql::step_to_done(stmt.get());
}

std::optional<std::string> get_episode(HistoryStore& store, void* content, SeriesKeys series, int32_t season,
                                       int32_t episode) {
  complete_series_id(content, series);
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.get_episode_stmt;
  if (!stmt) return std::nullopt;
  sql::rearm(stmt);
  // Takes parameters 1 to 5, so the function's own values start at 6.
  bind_series(stmt, series);
  sqlite3_bind_int(stmt, 6, season);
  sqlite3_bind_int(stmt, 7, episode);
  if (sqlite3_step(stmt) != SQLITE_ROW) return std::nullopt;
  // The entry is read and turned into text before the guard is released, because another thread
  // could rearm the same statement right after.
  return episode_entry_to_json(read_episode(stmt));
}

std::string get_series_episodes(HistoryStore& store, void* content, SeriesKeys series) {
  complete_series_id(content, series);
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.get_series_episodes_stmt;
  if (!stmt) return "[]";
  sql::rearm(stmt);
  bind_series(stmt, series);
  return episode_list(stmt);
}

std::string get_all_episodes(HistoryStore& store, int32_t limit, int32_t offset) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.get_all_episodes_stmt;
  if (!stmt) return "[]";
  sql::rearm(stmt);
  sqlite3_bind_int(stmt, 1, limit < 0 ? kAllRows : limit);
  sqlite3_bind_int(stmt, 2, offset);
  return episode_list(stmt);
}

}  // namespace catalog::history
