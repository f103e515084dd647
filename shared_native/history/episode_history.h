#pragma once
// Episodes a user watched: one row per (provider, series title, season,
// episode) with series ids, watched flag, resume position and the time of the
// last watch.
//
// Functions that take `content` first complete an empty series id from the
// content store (see series_lookup.h), before they take the history store's
// mutex; all database work then runs under that mutex, so callers must not
// hold it. Writers answer 0 or -1; a single-row read answers nothing when no
// row matches; lists answer "[]" when their statement is unavailable.
// Exceptions propagate.

#include <cstdint>
#include <optional>
#include <string>

#include "history/episode_rows.h"
#include "history/history_store.h"

namespace catalog::history {

struct EpisodeWatch {
  SeriesKeys series;
  int32_t season = 0;
  int32_t episode = 0;
  std::string episode_title;  // empty: keep what is stored
  int64_t episode_id = -1;    // -1: keep what is stored
  int32_t watched = -1;       // negative: keep what is stored (0 in a new row)
  int64_t progress_ms = -1;   // negative: keep what is stored (0 in a new row)
};

int32_t upsert_episode(HistoryStore& store, void* content, EpisodeWatch watch);

// Both change an existing row only; an episode without a row answers 0.
int32_t update_episode_progress(HistoryStore& store, const std::string& series_title, int32_t season,
                                int32_t episode, const std::string& provider_name, int64_t progress_ms);
int32_t mark_episode_watched(HistoryStore& store, const std::string& series_title, int32_t season, int32_t episode,
                             const std::string& provider_name, bool watched);

std::optional<std::string> get_episode(HistoryStore& store, void* content, SeriesKeys series, int32_t season,
                                       int32_t episode);

// The series' rows by season and episode.
std::string get_series_episodes(HistoryStore& store, void* content, SeriesKeys series);

// Every row, newest first; a negative limit means 1000000.
std::string get_all_episodes(HistoryStore& store, int32_t limit, int32_t offset);

}  // namespace catalog::history
