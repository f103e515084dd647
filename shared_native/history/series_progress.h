#pragma once
// Where a user stands in a series: the episode watched last, the next
// unwatched episode after a given one, and the episode to resume. Each
// completes the series id first (content store, may be null), then runs its
// queries under the store's mutex; callers must not hold it. Only episodes
// that have a history row are found. Nothing when no row qualifies.
//
// A row whose watched flag or position was never written counts as unwatched
// with position 0, as it reads in every answer.

#include <cstdint>
#include <optional>
#include <string>

#include "history/episode_rows.h"
#include "history/history_store.h"

namespace catalog::history {

// The row with the greatest last-watched time.
std::optional<std::string> get_last_watched_episode(HistoryStore& store, void* content, SeriesKeys series);

// The first unwatched row, by season and episode, after (season, episode).
std::optional<std::string> get_next_unwatched_episode(HistoryStore& store, void* content, SeriesKeys series,
                                                      int32_t season, int32_t episode);

// The first unwatched row with a position, else the first unwatched row
// without one, else the last row by season and episode. The three queries run
// under one hold of the mutex.
std::optional<std::string> find_resume_episode(HistoryStore& store, void* content, SeriesKeys series);

}  // namespace catalog::history
