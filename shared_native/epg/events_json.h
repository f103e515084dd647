#pragma once
// JSON of guide events. Pure.

#include <string>
#include <vector>

#include "epg/epg_event.h"
#include "frame/json_writer.h"

namespace catalog::epg {

// [{"start","end","title","description"(null when empty),"epg_channel_id"
// (left out when empty)}...]
std::string events_to_json(const std::vector<EpgEvent>& events);

// One event object without its channel id, as the batch and now-playing
// answers write it.
void write_event_fields(json::JsonWriter& w, int64_t start, int64_t end, const std::string& title,
                        const std::string& description);

}  // namespace catalog::epg
