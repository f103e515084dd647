#pragma once
// Live channels the user tuned to, newest first. A channel arrives as the JSON
// object the UI keeps (Xtream-style keys: "name", "stream_id", "stream_icon",
// "epg_channel_id", "tv_archive", "tv_archive_duration", "link"); entries go
// back out as {"p":provider,"c":category,"t":ms,"x":{channel}}.
//
// Every function takes the store's mutex for its work (the JSON parse
// included) and must be called without it. Exceptions propagate.

#include <cstdint>
#include <string>

#include "history/history_store.h"

namespace catalog::history {

// Records a tuning now. Tuning the same (provider, stream id, name) again
// replaces its row. -1 for text that is not JSON or a failed write.
int32_t add_channel(HistoryStore& store, const std::string& provider_name, const std::string& category_id,
                    const std::string& channel_json);

// Every tuning, newest first; an empty provider lists all providers; a
// negative limit means 1000000.
std::string get_channels(HistoryStore& store, const std::string& provider_name, int32_t limit, int32_t offset);

// One entry per (provider, stream id): its most recent tuning.
std::string get_unique_channels(HistoryStore& store, const std::string& provider_name, int32_t limit,
                                int32_t offset);

}  // namespace catalog::history
