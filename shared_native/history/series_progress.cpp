/*
 * Answers where a user stands in a series by running fixed queries that each return at most one
 * episode row, written out as JSON. The public functions complete the series id, take the store's
 * mutex and hand a query to a shared helper that prepares, binds and steps it. Resuming tries
 * three queries in order of preference and stops at the first that finds a row.
 */
#include "history/series_progress.h"

#include "history/history_statements.h"
#include "history/sql_statement.h"

namespace catalog::history {

namespace {

// A macro because the pieces are joined as string literals at compile time. Conditions in `extra`
// must start with AND, and their parameters are numbered after the five of the series condition.
#define HISTORY_SERIES_QUERY(extra, order) \
  "SELECT " HISTORY_EPISODE_COLUMNS " FROM episode_history WHERE " HISTORY_SERIES_CONDITION extra " " order " LIMIT 1"

constexpr const char* kLastWatched = HISTORY_SERIES_QUERY("", "ORDER BY last_watched_sec DESC");
// After season 1, episode 9 this accepts S1E10 and S2E1, but not S1E9 itself.
constexpr const char* kNextUnwatched = HISTORY_SERIES_QUERY(
    " AND COALESCE(watched, 0) = 0 AND (season_number > ? OR (season_number = ? AND episode_number > ?))",
    "ORDER BY season_number, episode_number");
constexpr const char* kResumeInProgress = HISTORY_SERIES_QUERY(
    " AND COALESCE(watched, 0) = 0 AND COALESCE(progress_ms, 0) > 0", "ORDER BY season_number, episode_number");
constexpr const char* kResumeUnstarted = HISTORY_SERIES_QUERY(
    " AND COALESCE(watched, 0) = 0 AND COALESCE(progress_ms, 0) = 0", "ORDER BY season_number, episode_number");
constexpr const char* kResumeLast =
    HISTORY_SERIES_QUERY("", "ORDER BY season_number DESC, episode_number DESC");

#undef HISTORY_SERIES_QUERY

// Runs one series query (mutex held by the caller); `bind_more` binds what
// follows the five series parameters.
template <typename BindMore>
std::optional<std::string> first_episode(HistoryStore& store, const char* sql, const SeriesKeys& series,
                                         BindMore&& bind_more) {
  db::Statement stmt(store.db, sql);
  // A statement that cannot be prepared looks the same to the caller as no matching row.
  if (!stmt.ok()) return std::nullopt;
  bind_series(stmt.get(), series);
  bind_more(stmt.get());
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  return episode_entry_to_json(read_episode(stmt.get()));
}

// For queries with no parameters beyond the series ones.
std::optional<std::string> first_episode(HistoryStore& store, const char* sql, const SeriesKeys& series) {
  return first_episode(store, sql, series, [](sqlite3_stmt*) {});
}

}  // namespace

std::optional<std::string> get_last_watched_episode(HistoryStore& store, void* content, SeriesKeys series) {
  // Changes this function's own copy of the keys, and runs before the lock so that the two stores'
  // locks are never nested.
  complete_series_id(content, series);
  std::lock_guard<std::mutex> guard(store.mutex);
  return first_episode(store, kLastWatched, series);
}

std::optional<std::string> get_next_unwatched_episode(HistoryStore& store, void* content, SeriesKeys series,
                                                      int32_t season, int32_t episode) {
  complete_series_id(content, series);
  std::lock_guard<std::mutex> guard(store.mutex);
  return first_episode(store, kNextUnwatched, series, [&](sqlite3_stmt* stmt) {
    // The season is bound twice, once for later seasons and once for later episodes of the same
    // season.
    sqlite3_bind_int(stmt, 6, season);
    sqlite3_bind_int(stmt, 7, season);
    sqlite3_bind_int(stmt, 8, episode);
  });
}

std::optional<std::string> find_resume_episode(HistoryStore& store, void* content, SeriesKeys series) {
  complete_series_id(content, series);
  std::lock_guard<std::mutex> guard(store.mutex);
  // A started episode wins over an earlier unstarted one: with S1E2 at 0 and S1E3 at 500, both
  // unwatched, S1E3 is returned. The last query applies once no unwatched row was found.
  for (const char* sql : {kResumeInProgress, kResumeUnstarted, kResumeLast}) {
    if (auto found = first_episode(store, sql, series)) return found;
  }
  return std::nullopt;
}

}  // namespace catalog::history
