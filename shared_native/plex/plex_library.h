#pragma once
// A media server's library sections and one page of a section's items.
//
// One GET each (60 s) through the media-server header set. nullopt is the
// failure result (status other than 200, null server or bad query); an
// answer of an unexpected form comes back unchanged. Any thread.

#include <optional>
#include <string>

namespace catalog::plex {

// GET <server>/library/sections: the "MediaContainer"."Directory" array,
// compact.
std::optional<std::string> list_sections(const char* server_url, const char* token);

// GET <server>/library/sections/<sectionId>/all?<parameters>. The query is a
// JSON object: "sectionId" (string, required), "type", "filter", "sort"
// (strings), "start", "size" (integers). Answers
// {"totalSize":n,"items":[...]}.
std::optional<std::string> list_items(const char* server_url, const char* token, const char* query_json);

}  // namespace catalog::plex
