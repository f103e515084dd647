#pragma once
// The playlist parser behind the function table: M3U text in, one compact
// JSON document out:
//   {"channels":[{"id","name","url","logo","group","tvg_id","tvg_name",
//                 "extra_attributes":{...}}...],
//    "metadata":{"total_count":N,"groups":[...],"xmltv_urls":[...]}}
// "logo", "group", "tvg_id" and "tvg_name" are null when empty; "groups" lists
// each distinct non-empty group of a finished entry once (order undefined).
// The document is valid UTF-8: invalid sequences of the playlist come out as
// U+FFFD.
// Stateless and reentrant; throws only std::bad_alloc.

#include <string>
#include <string_view>

#include "frame/heap_text.h"

namespace catalog::parsers {

// Appends the document to `out`. Reserve about text.size() * 5 / 4 bytes in
// `out` up front: the document is about as long as the playlist.
void write_m3u_json(std::string_view text, std::string_view base_url, util::HeapText& out);

}  // namespace catalog::parsers
