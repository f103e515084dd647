#pragma once
// The UTF-8 byte-order mark (EF BB BF) that some panels, devices and files
// put before their text and that no reader of the core treats as content.
// Pure; any thread.

#include <string_view>

namespace catalog::util {

inline constexpr std::string_view kUtf8Bom{"\xEF\xBB\xBF", 3};

constexpr bool starts_with_bom(std::string_view text) { return text.substr(0, kUtf8Bom.size()) == kUtf8Bom; }

// `text` without one leading mark (a view into `text`).
constexpr std::string_view without_bom(std::string_view text) {
  return starts_with_bom(text) ? text.substr(kUtf8Bom.size()) : text;
}

}  // namespace catalog::util
