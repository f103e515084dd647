/*
 * Holds what the episode queries share: completing and binding the series keys, and turning a
 * result row into JSON. A single episode is read into an entry and then written as an object,
 * while list elements are written straight from the row. Both paths rely on the same order of
 * columns, 0 to 12, so a change to a SELECT must be made in both readers.
 */
#include "history/episode_rows.h"

#include "history/row_json.h"
#include "history/series_lookup.h"
#include "history/sql_statement.h"

namespace catalog::history {

// An id given by the caller is kept. The lookup needs a content store and works by provider and
// title, so without them the keys stay as they are.
void complete_series_id(void* content, SeriesKeys& keys) {
  if (!keys.series_id.empty() || !content || !keys.title_and_provider_given) return;
  keys.series_id = find_series_id(content, keys.provider_name, keys.series_title);
}

// Statements that select by series reserve parameters 1 to 5 for these keys. An empty id is bound
// as NULL, which equals nothing in SQL, so it cannot match rows whose id is missing or empty.
void bind_series(sqlite3_stmt* stmt, const SeriesKeys& keys) {
  sql::bind_text_or_null(stmt, 1, keys.series_id);
  sql::bind_text_or_null(stmt, 2, keys.imdb_id);
  sql::bind_text_or_null(stmt, 3, keys.tmdb_id);
  sql::bind_text(stmt, 4, keys.series_title);
  sql::bind_text(stmt, 5, keys.provider_name);
}

EpisodeHistoryEntry read_episode(sqlite3_stmt* stmt) {
  EpisodeHistoryEntry entry;
  entry.id = sql::column_int64(stmt, 0);
  entry.series_title = sql::column_text(stmt, 1);
  entry.series_id = sql::column_text(stmt, 2);
  entry.series_imdb_id = sql::column_text(stmt, 3);
  entry.series_tmdb_id = sql::column_text(stmt, 4);
  entry.season_number = sqlite3_column_int(stmt, 5);
  entry.episode_number = sqlite3_column_int(stmt, 6);
  entry.episode_title = sql::column_text(stmt, 7);
  entry.provider_name = sql::column_text(stmt, 8);
  // SQLite reads NULL as 0 when asked for a number, which would look like a real id, so the
  // entry's default is left in place instead.
  if (!sql::is_null(stmt, 9)) entry.episode_id = sql::column_int64(stmt, 9);
  entry.watched = sql::column_int64(stmt, 10) != 0;
  entry.progress_ms = sql::column_int64(stmt, 11);
  entry.last_watched_sec = sql::column_int64(stmt, 12);
  return entry;
}

std::string episode_entry_to_json(const EpisodeHistoryEntry& entry) {
  json::JsonWriter out;
  out.begin_object();
  out.field_int("id", entry.id);
  out.field_string("type", "episode");
  out.field_string("seriesTitle", entry.series_title);
  if (!entry.series_id.empty()) out.field_string("seriesId", entry.series_id);
  if (!entry.series_imdb_id.empty()) out.field_string("seriesImdbId", entry.series_imdb_id);
  if (!entry.series_tmdb_id.empty()) out.field_string("seriesTmdbId", entry.series_tmdb_id);
  out.field_int("seasonNumber", entry.season_number);
  out.field_int("episodeNumber", entry.episode_number);
  if (!entry.episode_title.empty()) out.field_string("episodeTitle", entry.episode_title);
  out.field_string("providerName", entry.provider_name);
  // Negative ids are left out, including a stored one such as -2, which the list element does
  // show.
  if (entry.episode_id >= 0) out.field_int("episodeId", entry.episode_id);
  out.field_bool("watched", entry.watched);
  out.field_int("progressMs", entry.progress_ms);
  // The table keeps seconds and the JSON carries milliseconds: 7 becomes 7000.
  out.field_int("lastWatchedTimestamp", entry.last_watched_sec * 1000);
  out.end_object();
  return out.take();
}

// Members are left out when the column is NULL, not when the value is empty or negative as in the
// single object. There is no "type" member here either.
void write_episode_row(json::JsonWriter& out, sqlite3_stmt* stmt) {
  out.begin_object();
  out.field_int("id", sql::column_int64(stmt, 0));
  out.field_string("seriesTitle", sql::column_text(stmt, 1));
  text_unless_null(out, "seriesId", stmt, 2);
  text_unless_null(out, "seriesImdbId", stmt, 3);
  text_unless_null(out, "seriesTmdbId", stmt, 4);
  out.field_int("seasonNumber", sql::column_int64(stmt, 5));
  out.field_int("episodeNumber", sql::column_int64(stmt, 6));
  text_unless_null(out, "episodeTitle", stmt, 7);
  out.field_string("providerName", sql::column_text(stmt, 8));
  int_unless_null(out, "episodeId", stmt, 9);
  out.field_bool("watched", sql::column_int64(stmt, 10) != 0);
  out.field_int("progressMs", sql::column_int64(stmt, 11));
  out.field_int("lastWatchedTimestamp", sql::column_int64(stmt, 12) * 1000);
  out.end_object();
}

}  // namespace catalog::history
