#pragma once
// One episode row in memory, the series keys that name a series in a call,
// and the two JSON forms of an episode: the single-row object and the list
// element. Shared by the episode writers, readers and progress queries.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "frame/json_writer.h"

namespace catalog::history {

struct EpisodeHistoryEntry {
  int64_t id = 0;
  std::string series_title;
  std::string series_id;       // empty when not stored
  std::string series_imdb_id;  // empty when not stored
  std::string series_tmdb_id;  // empty when not stored
  int32_t season_number = 0;
  int32_t episode_number = 0;
  std::string episode_title;  // empty when not stored
  std::string provider_name;
  int64_t episode_id = -1;  // -1 when not stored
  bool watched = false;
  int64_t progress_ms = 0;
  int64_t last_watched_sec = 0;
};

// A series as a call names it. A row belongs to the series when its series
// id, IMDb id or TMDb id equals the given non-empty one (any provider), or
// when title and provider both equal the given ones. Comparisons are exact.
struct SeriesKeys {
  std::string series_title;
  std::string series_id;
  std::string imdb_id;
  std::string tmdb_id;
  std::string provider_name;
  // False when the caller passed no title or no provider: then the content
  // store is not asked for a series id.
  bool title_and_provider_given = true;
};

// Fills in an empty series id from the content store (may be null). Must run
// before the history store's mutex is taken.
void complete_series_id(void* content, SeriesKeys& keys);

// Binds the series condition's parameters 1..5.
void bind_series(sqlite3_stmt* stmt, const SeriesKeys& keys);

// Reads a row of the episode column list.
EpisodeHistoryEntry read_episode(sqlite3_stmt* stmt);

// The single-row object: "type":"episode", optional members left out when empty.
std::string episode_entry_to_json(const EpisodeHistoryEntry& entry);

// A list element written from the row of the episode column list.
void write_episode_row(json::JsonWriter& out, sqlite3_stmt* stmt);

}  // namespace catalog::history
