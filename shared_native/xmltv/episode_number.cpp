/*
 * Walks the episode-num children in document order and returns the first usable text. An onscreen
 * text passes through unchanged, while an xmltv_ns text is split at its dots and its zero-based
 * numbers are raised by one. One that gives no episode yields an empty string, so the walk goes
 * on.
 */
#include "xmltv/episode_number.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "frame/text_util.h"
#include "xmltv/xml_node_text.h"

namespace catalog::xmltv {

namespace {

// As a standard text-to-int32 conversion reads it: leading white space, sign,
// digits up to the first other byte. Nothing when there are no digits or the
// number does not fit.
std::optional<int32_t> to_int32(std::string_view piece) {
  // strtol needs a terminating zero, which a view into a longer text may lack.
  std::string text(piece);
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol does not clear errno, so a stale ERANGE would reject a good number.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::string from_xmltv_ns(const std::string& text) {
  const auto pieces = util::split(text, '.');
  if (pieces.size() < 2) return {};
  int64_t season = 0;
  int64_t episode = 0;
  bool readable = true;
  // "0.4/12.0" gives "S1E5". An empty season still allows an episode (".4." gives "E5"), but an
  // unreadable one drops the whole text.
  if (!pieces[0].empty()) {
    const auto value = to_int32(pieces[0]);
    if (value) season = int64_t{*value} + 1;
    readable = value.has_value();
  }
  if (readable && !pieces[1].empty()) {
    const auto value = to_int32(util::split(pieces[1], '/')[0]);
    if (value) episode = int64_t{*value} + 1;
  }
  if (episode < 1) return {};
  if (season >= 1) return "S" + std::to_string(season) + "E" + std::to_string(episode);
  return "E" + std::to_string(episode);
}

}  // namespace

std::string parse_episode_num(const pugi::xml_node& programme) {
  for (pugi::xml_node child = programme.child("episode-num"); child; child = child.next_sibling("episode-num")) {
    const char* system = child.attribute("system").value();
    const std::string text = node_text(child);
    if (std::strcmp(system, "onscreen") == 0) return text;
    if (std::strcmp(system, "xmltv_ns") == 0) {
      std::string value = from_xmltv_ns(text);
      if (!value.empty()) return value;
    }
  }
  return {};
}

}  // namespace catalog::xmltv
