/*
 * Parses a series answer, gathers its episodes as candidates with season and number, sorts them
 * and returns the one right after the requested pair. The candidates refer into the parsed
 * document, so parsing, sorting and writing the result happen inside one call while the parser is
 * alive. An episode whose season or number stays unknown is left out, so it can neither be found
 * nor returned as the next one.
 */
#include "parsers/next_episode.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "frame/text_util.h"
#include "parsers/json_document.h"
#include "parsers/xtream_answer.h"

namespace catalog::parsers {

namespace {
using simdjson::dom::element;
using simdjson::dom::element_type;

// Reads a decimal int32 the way a C string-to-int does after optional white
// space and sign; false without digits or when out of range.
bool leading_int32(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && util::is_ascii_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !util::is_ascii_digit(text[i])) return false;
  int64_t number = 0;
  for (; i < text.size() && util::is_ascii_digit(text[i]); ++i) {
    number = number * 10 + (text[i] - '0');
    // The limit is one above the int32 maximum so that -2147483648 gets through; the range check
    // below then rejects +2147483648. Leaving early also keeps a long digit run from overflowing
    // number.
    if (number > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) number = -number;
  if (number > std::numeric_limits<int32_t>::max() || number < std::numeric_limits<int32_t>::min()) return false;
  value = static_cast<int32_t>(number);
  return true;
}

// The first "[sS]<digits>[eE]<digits>" in the title: its two digit runs.
bool find_season_episode_mark(std::string_view title, std::string_view& season, std::string_view& episode) {
  for (size_t i = 0; i + 3 < title.size(); ++i) {
    if (title[i] != 's' && title[i] != 'S') continue;
    size_t j = i + 1;
    while (j < title.size() && util::is_ascii_digit(title[j])) ++j;
    // In "Show S01E05" the first S is followed by h and fails here; the second gives the runs 01
    // and 05.
    if (j == i + 1 || j >= title.size() || (title[j] != 'e' && title[j] != 'E')) continue;
    size_t k = j + 1;
    while (k < title.size() && util::is_ascii_digit(title[k])) ++k;
    if (k == j + 1) continue;
    season = title.substr(i + 1, j - i - 1);
    episode = title.substr(j + 1, k - j - 1);
    return true;
  }
  return false;
}
}  // namespace

int32_t member_as_int(const element& object, const char* name) {
  simdjson::dom::object fields;
  element value;
  if (object.get_object().get(fields) != simdjson::SUCCESS || fields.at_key(name).get(value) != simdjson::SUCCESS) {
    return -1;
  }
  switch (value.type()) {
    case element_type::INT64:
      // Keeps the low 32 bits, so 4294967297 is read as 1.
      return static_cast<int32_t>(static_cast<uint32_t>(value.get_int64().value_unsafe()));
    case element_type::UINT64: {
      const uint64_t number = value.get_uint64().value_unsafe();
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
      return static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    case element_type::STRING: {
      int32_t number = -1;
      return leading_int32(value.get_string().value_unsafe(), number) ? number : -1;
    }
    // Reals end here too, so 7.0 is not taken for 7.
    default:
      return -1;
  }
}

void collect_episode(const element& episode, std::vector<EpisodeCandidate>& out) {
  int32_t season = -1;
  int32_t number = -1;
  std::string_view title;
  simdjson::dom::object fields;
  if (episode.get_object().get(fields) == simdjson::SUCCESS &&
      fields.at_key("title").get_string().get(title) == simdjson::SUCCESS) {
    std::string_view season_digits;
    std::string_view episode_digits;
    // When the season digits do not fit 32 bits, as in S99999999999E1, the episode digits are not
    // used either and the members decide both.
    if (find_season_episode_mark(title, season_digits, episode_digits) && leading_int32(season_digits, season)) {
      if (!leading_int32(episode_digits, number)) number = -1;
    }
  }
  // A value below 1 moves on to the next source, and the last source asked has the final word. So
  // season 0 without season_num ends as -1 and is dropped below, while season_num 0 stays 0 and
  // counts.
  if (season < 1) season = member_as_int(episode, "season");
  if (season < 1) season = member_as_int(episode, "season_num");
  if (number < 1) number = member_as_int(episode, "episode");
  if (number < 1) number = member_as_int(episode, "episode_num");
  if (season < 0 || number < 0) return;
  out.push_back(EpisodeCandidate{episode, season, number});
}

std::optional<std::string> find_next_episode(std::string_view series_info_json, int32_t season, int32_t episode) {
  simdjson::dom::parser parser;
  element root;
  if (parse_json(parser, series_info_json, root) != simdjson::SUCCESS) {
    throw std::runtime_error("Failed to parse series info JSON");
  }
  simdjson::dom::object root_object;
  element episodes;
  if (root.get_object().get(root_object) != simdjson::SUCCESS ||
      root_object.at_key("episodes").get(episodes) != simdjson::SUCCESS) {
    throw std::runtime_error("No episodes field found in series info");
  }
  std::vector<EpisodeCandidate> candidates;
  for_each_episode(episodes, [&](const element& item) { collect_episode(item, candidates); });
  // Gives one order whatever the layout of the answer; being stable, the sort keeps duplicates in
  // the order they were collected.
  std::stable_sort(candidates.begin(), candidates.end(), [](const EpisodeCandidate& a, const EpisodeCandidate& b) {
    return a.season != b.season ? a.season < b.season : a.number < b.number;
  });
  auto current = std::find_if(candidates.begin(), candidates.end(), [&](const EpisodeCandidate& c) {
    return c.season == season && c.number == episode;
  });
  if (current == candidates.end()) return std::nullopt;
  auto next = current + 1;
  // With (1,2), (1,2), (1,3) sorted, asking for (1,2) finds the first, and its neighbour is the
  // same pair, so there is no result.
  if (next == candidates.end() || (next->season == season && next->number == episode)) return std::nullopt;
  return minified(next->episode);
}

}  // namespace catalog::parsers
