#pragma once
// XMLTV time values to Unix seconds (UTC).
//
// Accepted forms, after trimming white space:
// - all digits, 12 or 14 of them: the date YYYYMMDDhhmm[ss] in UTC;
// - all digits otherwise: an epoch count, milliseconds with 13 or more
//   digits (truncated to seconds), seconds with 9 to 11, nothing below 9;
// - a date "YYYYMMDD[hh[mm[ss]]]" followed by a zone "+hhmm"/"-hhmm", with
//   or without blanks between them (fields left out are 0); a zone in
//   letters, or none, means UTC. Longer texts take the first sign at
//   position 14 or later.
// Months outside 1..12 and days outside 1..31 are no time; other fields carry
// over arithmetically. The result is 0 for text that holds no time.
// Pure; any thread.

#include <cstdint>
#include <string_view>

namespace catalog::xmltv {

int64_t parse_xmltv_time(std::string_view text);

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

}  // namespace catalog::xmltv
