/*
 * Records watched movies and answers queries as JSON, including a feed that merges movies with
 * episodes. Every public function locks the store's mutex for its whole run, since the cached
 * statements carry bindings and a current row that threads would otherwise overwrite. Writes
 * return -1 when their statement is unavailable; reads then give no value or an empty array. Times
 * are stored in seconds and written out in milliseconds.
 */
#include "history/movie_history.h"

#include "frame/json_writer.h"
#include "history/row_json.h"
#include "history/sql_statement.h"

namespace catalog::history {

namespace {

// Stands in for a negative limit in get_all_movies, so a request for everything still ends at a
// million rows.
constexpr int32_t kAllRows = 1000000;
constexpr int32_t kRecentDefault = 100;

// Columns of the movie statements: id, title, imdb_id, tmdb_id,
// provider_name, movie_id, year, watched, progress_ms, last_watched_sec.
MovieHistoryEntry read_movie(sqlite3_stmt* stmt) {
  MovieHistoryEntry entry;
  entry.id = sql::column_int64(stmt, 0);
  entry.title = sql::column_text(stmt, 1);
  // A NULL column leaves the field at the default of the entry type. write_movie_entry depends on
  // this, as it recognises a missing value by an empty text or a negative number.
  if (!sql::is_null(stmt, 2)) entry.imdb_id = sql::column_text(stmt, 2);
  if (!sql::is_null(stmt, 3)) entry.tmdb_id = sql::column_text(stmt, 3);
  entry.provider_name = sql::column_text(stmt, 4);
  if (!sql::is_null(stmt, 5)) entry.movie_id = sql::column_int64(stmt, 5);
  if (!sql::is_null(stmt, 6)) entry.year = sqlite3_column_int(stmt, 6);
  entry.watched = sql::column_int64(stmt, 7) != 0;
  entry.progress_ms = sql::column_int64(stmt, 8);
  entry.last_watched_sec = sql::column_int64(stmt, 9);
  return entry;
}

// Omits empty texts and negative numbers, whereas write_movie_row below omits only NULLs. An IMDb
// id stored as '' is therefore absent here but appears in the list.
void write_movie_entry(json::JsonWriter& out, const MovieHistoryEntry& entry) {
  out.begin_object();
  out.field_int("id", entry.id);
  out.field_string("type", "movie");
  out.field_string("title", entry.title);
  if (!entry.imdb_id.empty()) out.field_string("imdbId", entry.imdb_id);
  if (!entry.tmdb_id.empty()) out.field_string("tmdbId", entry.tmdb_id);
  out.field_string("providerName", entry.provider_name);
  if (entry.movie_id >= 0) out.field_int("movieId", entry.movie_id);
  if (entry.year >= 0) out.field_int("year", entry.year);
  out.field_bool("watched", entry.watched);
  out.field_int("progressMs", entry.progress_ms);
  // Seconds to milliseconds: 1700000000 becomes 1700000000000.
  out.field_int("lastWatchedTimestamp", entry.last_watched_sec * 1000);
  out.end_object();
}

// A list element straight from the row: stored values are shown as they are.
void write_movie_row(json::JsonWriter& out, sqlite3_stmt* stmt) {
  out.begin_object();
  out.field_int("id", sql::column_int64(stmt, 0));
  out.field_string("title", sql::column_text(stmt, 1));
  text_unless_null(out, "imdbId", stmt, 2);
  text_unless_null(out, "tmdbId", stmt, 3);
  out.field_string("providerName", sql::column_text(stmt, 4));
  int_unless_null(out, "movieId", stmt, 5);
  int_unless_null(out, "year", stmt, 6);
  out.field_bool("watched", sql::column_int64(stmt, 7) != 0);
  out.field_int("progressMs", sql::column_int64(stmt, 8));
  out.field_int("lastWatchedTimestamp", sql::column_int64(stmt, 9) * 1000);
  out.end_object();
}

// Leaves progress_ms as it is, but renews the watch time even when the flag is being cleared, so
// the movie moves to the front of lists sorted by time.
constexpr const char* kMarkMovieWatched =
    "UPDATE movie_history SET watched = ?, last_watched_sec = ? WHERE title = ? AND provider_name = ?";

// UNION ALL pairs columns by position, so each half fills the fields it lacks with NULL and both
// stay 17 columns wide; a column added to one half needs a partner in the other. Sorting and the
// limit sit outside the union and so apply to the merged rows. A movie and an episode may share an
// id, because each table numbers its own rows; type tells them apart.
constexpr const char* kRecent =
    "SELECT * FROM ( SELECT id, 'movie' as type, title, imdb_id, tmdb_id, provider_name, movie_id, year, "
    "NULL as series_title, NULL as series_imdb_id, NULL as series_tmdb_id, NULL as season_number, "
    "NULL as episode_number, NULL as episode_title, watched, progress_ms, last_watched_sec FROM movie_history "
    "UNION ALL SELECT id, 'episode' as type, NULL as title, NULL as imdb_id, NULL as tmdb_id, provider_name, "
    "episode_id as movie_id, NULL as year, series_title, series_imdb_id, series_tmdb_id, season_number, "
    "episode_number, episode_title, watched, progress_ms, last_watched_sec FROM episode_history ) "
    "ORDER BY last_watched_sec DESC LIMIT ?";

// Columns of kRecent: 0 id, 1 type, 2 title, 3 imdb_id, 4 tmdb_id,
// 5 provider_name, 6 movie_id (the episode id for episodes), 7 year,
// 8 series_title, 9 series_imdb_id, 10 series_tmdb_id, 11 season_number,
// 12 episode_number, 13 episode_title, 14 watched, 15 progress_ms,
// 16 last_watched_sec.
void write_recent_row(json::JsonWriter& out, sqlite3_stmt* stmt) {
  out.begin_object();
  out.field_int("id", sql::column_int64(stmt, 0));
  const std::string type = sql::column_text(stmt, 1);
  const bool movie = type == "movie";
  out.field_string("type", movie ? "movie" : "episode");
  if (movie) {
    out.field_string("title", sql::column_text(stmt, 2));
    text_unless_null(out, "imdbId", stmt, 3);
    text_unless_null(out, "tmdbId", stmt, 4);
    out.field_string("providerName", sql::column_text(stmt, 5));
    int_unless_null(out, "movieId", stmt, 6);
    int_unless_null(out, "year", stmt, 7);
  } else {
    out.field_string("providerName", sql::column_text(stmt, 5));
    // Column 6 is named movie_id after the first half of the union, but in an episode row it holds
    // episode_id.
    int_unless_null(out, "episodeId", stmt, 6);
    out.field_string("seriesTitle", sql::column_text(stmt, 8));
    text_unless_null(out, "seriesImdbId", stmt, 9);
    text_unless_null(out, "seriesTmdbId", stmt, 10);
    out.field_int("seasonNumber", sql::column_int64(stmt, 11));
    out.field_int("episodeNumber", sql::column_int64(stmt, 12));
    text_unless_null(out, "episodeTitle", stmt, 13);
  }
  out.field_bool("watched", sql::column_int64(stmt, 14) != 0);
  out.field_int("progressMs", sql::column_int64(stmt, 15));
  out.field_int("lastWatchedTimestamp", sql::column_int64(stmt, 16) * 1000);
  out.end_object();
}

}  // namespace

// Adds the movie or updates the row with the same provider and title. Values that are not given
// are bound as NULL, which the statement's COALESCE turns into "keep what is stored". With a
// stored row of watched 1 and progress 5000, a call with watched -1 and progress 9000 leaves
// watched at 1 and sets the progress to 9000; in a new row the same call stores watched as 0.
int32_t upsert_movie(HistoryStore& store, const MovieWatch& watch) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.upsert_movie_stmt;
  if (!stmt) return -1;
  // Must come before the binds: SQLite rejects a bind on a statement that has been stepped and not
  // reset since.
  sql::rearm(stmt);
  sql::bind_text(stmt, 1, watch.title);
  sql::bind_text_or_null(stmt, 2, watch.imdb_id);
  sql::bind_text_or_null(stmt, 3, watch.tmdb_id);
  sql::bind_text(stmt, 4, watch.provider_name);
  // For the movie id and the year only -1 means unknown, while for the flag and the position below
  // any negative number does.
  sql::bind_int64_or_null(stmt, 5, watch.movie_id, watch.movie_id == -1);
  sql::bind_int64_or_null(stmt, 6, watch.year, watch.year == -1);
  sql::bind_int64_or_null(stmt, 7, watch.watched, watch.watched < 0);
  sql::bind_int64_or_null(stmt, 8, watch.progress_ms, watch.progress_ms < 0);
  sqlite3_bind_int64(stmt, 9, now_seconds());
  return sql::step_to_done(stmt);
}

// Changes only a row that already exists; an unknown title updates nothing and is not inserted.
// The watched flag stays as it was, whatever the position.
int32_t update_movie_progress(HistoryStore& store, const std::string& title, const std::string& provider_name,
                              int64_t progress_ms) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.update_movie_progress_stmt;
  if (!stmt) return -1;
  sql::rearm(stmt);
  // Bind order follows the SQL text, where the SET values precede the WHERE values, not the order
  // of the parameters.
  sqlite3_bind_int64(stmt, 1, progress_ms);
  sqlite3_bind_int64(stmt, 2, now_seconds());
  sql::bind_text(stmt, 3, title);
  sql::bind_text(stmt, 4, provider_name);
  return sql::step_to_done(stmt);
}

int32_t mark_movie_watched(HistoryStore& store, const std::string& title, const std::string& provider_name,
                           bool watched) {
  std::lock_guard<std::mutex> guard(store.mutex);
  // Prepared for this call instead of cached. Being declared after the guard, it is destroyed
  // first, so its cleanup still happens under the mutex.
  db::Statement stmt(store.db, kMarkMovieWatched);
  if (!stmt.ok()) return -1;
  sqlite3_bind_int(stmt.get(), 1, watched ? 1 : 0);
  sqlite3_bind_int64(stmt.get(), 2, now_seconds());
  sql::bind_text(stmt.get(), 3, title);
  sql::bind_text(stmt.get(), 4, provider_name);
  return sql::step_to_done(stmt.get());
}

// Finds a row by IMDb id, by TMDb id, or by title and provider together; one match is enough, so a
// movie stored under another title is still found by its id.
std::optional<std::string> get_movie(HistoryStore& store, const std::string& title, const std::string& imdb_id,
                                     const std::string& tmdb_id, const std::string& provider_name) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.get_movie_stmt;
  if (!stmt) return std::nullopt;
  sql::rearm(stmt);
  // An empty id becomes NULL, and a comparison with NULL is never true in SQL, so an unknown id
  // matches no row.
  sql::bind_text_or_null(stmt, 1, imdb_id);
  sql::bind_text_or_null(stmt, 2, tmdb_id);
  sql::bind_text(stmt, 3, title);
  sql::bind_text(stmt, 4, provider_name);
  // A failed step and a missing movie give the same answer.
  if (sqlite3_step(stmt) != SQLITE_ROW) return std::nullopt;
  json::JsonWriter out;
  write_movie_entry(out, read_movie(stmt));
  return out.take();
}

std::string get_all_movies(HistoryStore& store, int32_t limit, int32_t offset) {
  std::lock_guard<std::mutex> guard(store.mutex);
  sqlite3_stmt* stmt = store.get_all_movies_stmt;
  // Callers cannot tell a missing statement from an empty history.
  if (!stmt) return "[]";
  sql::rearm(stmt);
  // Only negative limits are replaced; 0 is passed on and returns no rows.
  sqlite3_bind_int(stmt, 1, limit < 0 ? kAllRows : limit);
  sqlite3_bind_int(stmt, 2, offset);
  return json_array_of_rows(stmt, write_movie_row);
}

// Returns the newest movies and episodes in one list. A negative limit means 100 entries here, not
// the whole history as in get_all_movies.
std::string get_recent(HistoryStore& store, int32_t limit) {
  std::lock_guard<std::mutex> guard(store.mutex);
  db::Statement stmt(store.db, kRecent);
  if (!stmt.ok()) return "[]";
  sqlite3_bind_int(stmt.get(), 1, limit < 0 ? kRecentDefault : limit);
  return json_array_of_rows(stmt.get(), write_recent_row);
}

}  // namespace catalog::history
