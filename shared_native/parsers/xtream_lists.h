#pragma once
// Xtream stream lists (live, VOD, series) turned into the system's documents
// {"streams":[...]} and {"series":[...]}. Each takes the panel's answer text
// and returns the document as a heap text that the table hands out as it
// is; throws std::runtime_error with the error texts of
// parse_panel_answer ("JSON parse error in live streams: <reason>",
// "JSON parse error in VOD streams", "JSON parse error in series").
// Stateless; any thread.

#include <string>
#include <string_view>

#include "frame/heap_text.h"

namespace catalog::parsers {

util::HeapText xtream_live_streams_json(std::string_view json);
util::HeapText xtream_vod_streams_json(std::string_view json);
util::HeapText xtream_series_json(std::string_view json);

}  // namespace catalog::parsers
