/*
 * Turns a tuner's status text into a typed record and an address into a lock key. The status text
 * is first split into a map, from which the two texts and five numbers are then fetched, and a
 * single unusable field discards the whole result. Both paths read digits through
 * saturated_number(), but an oversized status number is capped while an oversized key falls back
 * to 1.
 */
#include "homerun/tuner_status.h"

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <regex>

namespace catalog::homerun {

namespace {

// Also true for an empty text; the caller has already ruled that out.
bool all_digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits only, as a non-negative number, saturated.
int64_t saturated_number(const std::string& digits, int64_t limit) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping at the first excess keeps value from overflowing, and limit + 1 lets callers tell
    // "too large" from exactly the limit.
    if (value > limit) return limit + 1;
  }
  return value;
}

int32_t status_number(const std::string& digits) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = saturated_number(digits, kMax);
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

}  // namespace

std::optional<ParsedTunerStatus> parse_tuner_status(const std::string& value) {
  // Devices write "key=value" words separated by spaces; a value is any
  // text without a space ("8vsb:us-bcast:7", "(ntsc)", "auto:7-1").
  std::map<std::string, std::string> fields;
  std::istringstream words(value);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // Splits at the first equals sign, so "lock=a=b" stores "a=b"; emplace leaves an earlier entry
    // alone.
    fields.emplace(word.substr(0, equals), word.substr(equals + 1));
  }
  // The pointers refer into fields, which must not change while they are in use.
  const auto text = [&](const char* key) -> const std::string* {
    auto it = fields.find(key);
    return it == fields.end() || it->second.empty() ? nullptr : &it->second;
  };
  const std::string* channel = text("ch");
  const std::string* lock = text("lock");
  if (!channel || !lock) return std::nullopt;
  ParsedTunerStatus status;
  status.channel = *channel;
  status.lock = *lock;
  const std::pair<const char*, int32_t*> numbers[] = {{"ss", &status.ss},   {"snq", &status.snq}, {"seq", &status.seq},
                                                      {"bps", &status.bps}, {"pps", &status.pps}};
  for (const auto& [key, out] : numbers) {
    const std::string* digits = text(key);
    if (!digits || !all_digits(*digits)) return std::nullopt;
    *out = status_number(*digits);
  }
  status.locked = status.lock != "none" && status.bps >= 1;
  return status;
}

uint32_t lockkey_from_address(const std::string& address) {
  static const std::regex pattern(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
  std::smatch match;
  if (!std::regex_search(address, match, pattern)) return 1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t key = saturated_number(match[4].str(), kMax);
  if (key > kMax || key == 0) return 1;
  return static_cast<uint32_t>(key);
}

}  // namespace catalog::homerun
