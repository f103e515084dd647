#pragma once
// Search, hubs search, details and children of library items on a media
// server.
//
// One GET each (60 s) through the media-server header set; only status 200
// counts. The search text is percent-encoded, the rating key goes into the
// path as given. nullopt is the failure result. Any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::plex {

// GET <server>/search?query=..&limit=..: the "Metadata" records as an array,
// "[]" when the answer has none or is not JSON.
std::optional<std::string> search(const char* server_url, const char* token, const char* query, int32_t limit);

// GET <server>/hubs/search?...: the records of all hubs in order, at most
// `limit` of them (checked after each record and after each hub, so a limit
// below 1 still gives the first hub's first record); nullopt without hubs.
std::optional<std::string> search_hubs(const char* server_url, const char* token, const char* query, int32_t limit);

// GET <server>/library/metadata/<key>: the first record, else the body.
std::optional<std::string> fetch_details(const char* server_url, const char* token, const char* rating_key);

// GET <server>/library/metadata/<key>/children: {"totalSize":n,"items":[...]},
// else the body.
std::optional<std::string> fetch_children(const char* server_url, const char* token, const char* rating_key);

}  // namespace catalog::plex
