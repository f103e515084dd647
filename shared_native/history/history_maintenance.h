#pragma once
// Care of the history database as a whole: clearing all of it or one part,
// pruning by age, compacting and counting. Every function prepares its own
// statements and holds the store's mutex for all of its work (callers must not
// hold it). Database errors are answered by the result, never thrown;
// exceptions (a failed lock, out of memory) propagate.

#include <cstdint>
#include <string>

#include "history/history_store.h"

namespace catalog::history {

// Channel rows of one provider (exact name), or of all when the name is empty.
int32_t clear_channels(HistoryStore& store, const std::string& provider_name);

// Movies, episodes and channels in one transaction: all of them go or none.
int32_t clear_all(HistoryStore& store);
int32_t clear_movies(HistoryStore& store);
int32_t clear_episodes(HistoryStore& store);

// Removes every row watched or tuned strictly before `cutoff_sec`; answers how
// many rows went. A table that fails is skipped; the others are still pruned.
int32_t prune_older_than(HistoryStore& store, int64_t cutoff_sec);

// Compacts the file; answers 0 whatever VACUUM reports.
int32_t vacuum(HistoryStore& store);

// {"movieCount":n,"episodeCount":n,"channelCount":n,"updatedAtSec":s}, where
// s is the latest time in any table (0 when all are empty).
std::string get_stats(HistoryStore& store);

}  // namespace catalog::history
