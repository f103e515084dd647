#pragma once
// A programme's episode number as a short text: "onscreen" as written,
// "xmltv_ns" (zero-based season.episode.part) as "S<s>E<e>" or "E<e>". The
// first "episode-num" child that yields a value wins; empty when none does.
// Never fails except on memory exhaustion. Pure.

#include <pugixml.hpp>

#include <string>

namespace catalog::xmltv {

std::string parse_episode_num(const pugi::xml_node& programme);

}  // namespace catalog::xmltv
