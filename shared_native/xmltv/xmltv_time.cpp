#include "xmltv/xmltv_time.h"

#include <algorithm>
#include <cstddef>

namespace catalog::xmltv {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The value of the digits inside text[pos, pos + count); other bytes skipped.
int64_t field(std::string_view text, size_t pos, size_t count) {
  int64_t value = 0;
  for (size_t i = pos; i < pos + count && i < text.size(); ++i) {
    if (is_digit(text[i])) value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Reads the fixed fields of a date of `digits` digits (8 to 14): the fields
// a shorter date leaves out (hour, minute, second) are 0.
int64_t date_seconds(std::string_view text, size_t digits, int64_t offset_minutes) {
  const int64_t year = field(text, 0, 4);
  const int64_t month = field(text, 4, 2);
  const int64_t day = field(text, 6, 2);
  const int64_t hour = digits >= 10 ? field(text, 8, 2) : 0;
  const int64_t minute = digits >= 12 ? field(text, 10, 2) : 0;
  const int64_t second = digits >= 14 ? field(text, 12, 2) : 0;
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + (minute - offset_minutes) * 60 + second;
}

// Epoch counts longer than 18 digits cannot be held; they are no time.
int64_t digits_value(std::string_view text) {
  if (text.size() > 18) return 0;
  int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// "+hhmm" or "-hhmm": the first sign at or after `from` with at least four
// characters after it; minutes east of UTC. No such sign (a zone in letters,
// or none at all) means UTC.
int64_t zone_offset_minutes(std::string_view text, size_t from) {
  const size_t sign = text.find_first_of("+-", from);
  if (sign == std::string_view::npos || text.size() - sign - 1 < 4) return 0;
  const int64_t offset = field(text, sign + 1, 2) * 60 + field(text, sign + 3, 2);
  return text[sign] == '-' ? -offset : offset;
}

}  // namespace

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

namespace {

// "YYYYMMDDhhmmss +hhmm", the form nearly every guide writes, read without
// the general path's searches; nothing for any other text.
bool read_common_form(std::string_view text, int64_t& seconds) {
  if (text.size() != 20 || text[14] != ' ' || (text[15] != '+' && text[15] != '-')) return false;
  for (size_t i = 0; i < 14; ++i) {
    if (!is_digit(text[i])) return false;
  }
  for (size_t i = 16; i < 20; ++i) {
    if (!is_digit(text[i])) return false;
  }
  const auto two = [&](size_t at) { return int64_t{text[at] - '0'} * 10 + (text[at + 1] - '0'); };
  const int64_t offset = two(16) * 60 + two(18);
  const int64_t month = two(4), day = two(6);
  // The general path's answers: no time for a month or day out of range,
  // the other fields carried over arithmetically.
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    seconds = 0;
    return true;
  }
  seconds = days_from_civil(two(0) * 100 + two(2), month, day) * 86400 + two(8) * 3600 +
            (two(10) - (text[15] == '-' ? -offset : offset)) * 60 + two(12);
  return true;
}

}  // namespace

int64_t parse_xmltv_time(std::string_view raw) {
  int64_t common = 0;
  if (read_common_form(raw, common)) return common;
  const std::string_view text = trim(raw);
  if (text.empty()) return 0;

  if (std::all_of(text.begin(), text.end(), is_digit)) {
    // XMLTV's own zone-less dates come first: 12 and 14 digits are never
    // read as epoch counts.
    if (text.size() == 14) return date_seconds(text, 14, 0);
    if (text.size() == 12) return date_seconds(text, 12, 0);
    if (text.size() >= 13) return digits_value(text) / 1000;
    if (text.size() >= 9) return digits_value(text);
    return 0;
  }

  // A date cut short after the day, the hour or the minute takes its zone
  // from wherever the zone follows the digits, with or without a blank.
  const size_t digits = std::find_if_not(text.begin(), text.end(), is_digit) - text.begin();
  if (digits == 8 || digits == 10 || digits == 12) return date_seconds(text, digits, zone_offset_minutes(text, digits));
  if (text.size() < 14) return 0;
  return date_seconds(text, 14, text.size() > 14 ? zone_offset_minutes(text, 14) : 0);
}

}  // namespace catalog::xmltv
