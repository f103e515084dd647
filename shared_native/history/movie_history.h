#pragma once
// Movies a user watched: one row per movie and provider with its external ids,
// watched flag, resume position and the time of the last watch; and the
// newest movies and episodes listed together.
//
// Every function takes the store's mutex for its database work and must be
// called without it. Writers answer 0 or -1 (a failed step or a statement that
// could not be prepared); readers answer JSON. Exceptions (out of memory, a
// failed lock) propagate to the caller.

#include <cstdint>
#include <optional>
#include <string>

#include "history/history_store.h"

namespace catalog::history {

// The record a single lookup reads before it writes its JSON.
struct MovieHistoryEntry {
  int64_t id = 0;
  std::string title;
  std::string imdb_id;  // empty when not stored
  std::string tmdb_id;  // empty when not stored
  std::string provider_name;
  int64_t movie_id = -1;  // -1 when not stored
  int32_t year = -1;      // -1 when not stored
  bool watched = false;
  int64_t progress_ms = 0;
  int64_t last_watched_sec = 0;
};

struct MovieWatch {
  std::string title;
  std::string imdb_id;  // empty: keep what is stored
  std::string tmdb_id;  // empty: keep what is stored
  std::string provider_name;
  int64_t movie_id = -1;    // -1: keep what is stored
  int32_t year = -1;        // -1: keep what is stored
  int32_t watched = -1;     // negative: keep what is stored (0 in a new row)
  int64_t progress_ms = -1; // negative: keep what is stored (0 in a new row)
};

// Inserts the movie or updates its row for (provider, title); always moves the
// last-watched time to now.
int32_t upsert_movie(HistoryStore& store, const MovieWatch& watch);

// Both change an existing row only; a movie without a row answers 0.
int32_t update_movie_progress(HistoryStore& store, const std::string& title, const std::string& provider_name,
                              int64_t progress_ms);
int32_t mark_movie_watched(HistoryStore& store, const std::string& title, const std::string& provider_name,
                           bool watched);

// The first row whose non-empty IMDb or TMDB id equals the given one, or whose
// title and provider both equal the given ones; nothing when none matches.
std::optional<std::string> get_movie(HistoryStore& store, const std::string& title, const std::string& imdb_id,
                                     const std::string& tmdb_id, const std::string& provider_name);

// Newest first; a negative limit means 1000000.
std::string get_all_movies(HistoryStore& store, int32_t limit, int32_t offset);

// Movies and episodes together, newest first; a negative limit means 100.
std::string get_recent(HistoryStore& store, int32_t limit);

}  // namespace catalog::history
