#pragma once
// The #EXTINF text reader shared by the playlist parser and the content
// store's M3U ingest.

#include <string>
#include <string_view>

#include "parsers/m3u_entry.h"

namespace catalog::parsers {

// Reads one #EXTINF text into `entry`: either a whole trimmed line starting
// with "#EXTINF:" or a continuation line without that marker. Fields already
// set stay unless the text names them again.
//  - The text after the last "," (trimmed) becomes the name; only the text
//    before it is read further. Without a "," the name is left alone.
//  - For a "#EXTINF:" line, attributes start after the first blank; a line
//    with no blank ends here (no id is derived).
//  - tvg-id/tvg-ID, tvg-name/tvg-NAME, tvg-logo/tvg-LOGO,
//    group-title/group-TITLE and tvg-chno/tvg-CHNO fill their fields; every
//    other name goes to `extra_attributes` (a later pair replaces a value).
//  - An empty id becomes tvg_id, else the FNV-1a 64 hash of the name as 16
//    lower-case hex digits (when the name is not empty).
// M3uEntry copies what it keeps, so `text` need not outlive the call;
// M3uEntryView keeps views into `text`, which must outlive the entry.
// Throws only std::bad_alloc.
void parse_extinf_line(std::string_view text, M3uEntry& entry);
void parse_extinf_line(std::string_view text, M3uEntryView& entry);

// 64-bit FNV-1a of `bytes` as 16 lower-case hexadecimal digits.
void fnv1a_hex(std::string_view bytes, char out[16]);
std::string fnv1a_hex(std::string_view bytes);

}  // namespace catalog::parsers
