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
//  - After "#EXTINF:" and any blanks comes the duration, up to a blank or a
//    comma. The title (trimmed) is the text after the first comma outside
//    double quotes that follows it, so commas inside quoted values and in
//    the title itself stay; only the text before that comma holds
//    attributes. Without such a comma the name is left alone (with a quote
//    that never closes, the last comma counts).
//  - For a "#EXTINF:" line, a duration followed straight by the comma (no
//    blank) means no attributes: nothing more is read and no id derived.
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
