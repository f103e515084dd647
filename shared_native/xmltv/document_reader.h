#pragma once
// Reading a whole XMLTV guide held in memory into one JSON document:
//   {"channels":{id:{"id","name","icon"}},
//    "programmes":{id:[{"start","stop","title","description","category",
//                       "icon","episode"}...]},
//    "metadata":{"channel_count","programme_count","date_range":{"start","end"}}}
// Programmes are sorted by start per channel; the member order of "channels"
// and "programmes" is not defined. Empty texts (except "title") and empty
// icons are written as null.
//
// `channel_filter` is a JSON array of channel ids; an empty, unreadable or
// string-less filter reads every channel. A window bound of 0 or less is open.
// Fails with std::runtime_error ("XML parse error: ...", "Invalid XMLTV: no
// <tv> root element"). Texts in any declared encoding come out as UTF-8.
// Keeps no state; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::xmltv {

std::string parse_xmltv(std::string_view text, std::string_view channel_filter, int64_t window_start,
                        int64_t window_end);

}  // namespace catalog::xmltv
