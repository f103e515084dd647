#pragma once
// Xtream detail answers turned into the system's documents: series details
// {"info":{...},"episodes":[...]}, categories {"categories":[...]}, account
// and server {"server_info":{...,"user":{...}}} and guide listings
// {"epg_listings":{"<channel>":[...]}}, each as a heap text that the table
// hands out as it is. Throw std::runtime_error with the
// texts of parse_panel_answer ("JSON parse error in series info",
// "... in categories", "... in server info", "... in EPG"). Stateless.

#include <string>
#include <string_view>

#include "frame/heap_text.h"

#include <simdjson.h>

#include "frame/json_writer.h"

namespace catalog::parsers {

util::HeapText xtream_series_info_json(std::string_view json);
util::HeapText xtream_categories_json(std::string_view json);
// Server fields come from the answer's "server_info" object when it has one
// (the form panels send), else from the top level.
util::HeapText xtream_server_info_json(std::string_view json);
// Channels appear in the order of their first listing; listings keep input order.
util::HeapText xtream_epg_json(std::string_view json);

// Writes one episode object as the next value of `out` when `episode` is an
// object; writes nothing otherwise. Never throws beyond std::bad_alloc.
void write_xtream_episode_json(json::JsonWriter& out, const simdjson::dom::element& episode);
void write_xtream_episode_json(json::HeapJsonWriter& out, const simdjson::dom::element& episode);

}  // namespace catalog::parsers
