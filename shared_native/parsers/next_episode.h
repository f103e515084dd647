#pragma once
// Finding the episode after a given one in a panel's series-information
// answer. Episodes are ordered by (season, episode); the season and number
// come from an "S<n>E<m>" mark in the title (either case), else from
// "season"/"season_num" and "episode"/"episode_num" (numbers or numeric text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace catalog::parsers {

struct EpisodeCandidate {
  simdjson::dom::element episode;  // points into the parsed document
  int32_t season = -1;
  int32_t number = -1;
};

// Appends a candidate for `episode`, or nothing when its season or episode
// cannot be told (either below 0).
void collect_episode(const simdjson::dom::element& episode, std::vector<EpisodeCandidate>& out);

// The member as a 32-bit number: a fitting integer's low 32 bits, or text read
// like a C string-to-int (leading white space, optional sign, digits); -1 when
// absent, of another type, without digits or out of range.
int32_t member_as_int(const simdjson::dom::element& object, const char* name);

// The compact JSON of the next episode, or nothing when there is none.
// Throws std::runtime_error("Failed to parse series info JSON") or
// ("No episodes field found in series info").
std::optional<std::string> find_next_episode(std::string_view series_info_json, int32_t season, int32_t episode);

}  // namespace catalog::parsers
