#pragma once
// The name=value pairs of #EXTM3U and #EXTINF lines.
//
// Blanks and tabs before a name are skipped; the name runs to the next "=".
// A value that starts with a double quote runs to the next double quote (no
// escapes); any other value runs to the next blank (a tab does not end it) or
// the end. Reading stops at a missing "=", a "=" at the very end or a missing
// closing quote; pairs read before that stay. `on_pair(name, value)` gets views
// into `text`, valid as long as `text` is.

#include <cstring>
#include <string_view>

namespace catalog::parsers {

template <typename OnPair>
void read_attribute_pairs(std::string_view text, OnPair&& on_pair) {
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size) {
    while (pos < size && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos == size) return;
    const size_t equals = text.find('=', pos);
    if (equals == std::string_view::npos || equals + 1 >= size) return;
    const std::string_view name = text.substr(pos, equals - pos);
    size_t value_begin = equals + 1;
    if (text[value_begin] == '"') {
      ++value_begin;
      const size_t close = text.find('"', value_begin);
      if (close == std::string_view::npos) return;
      on_pair(name, text.substr(value_begin, close - value_begin));
      pos = close + 1;
    } else {
      size_t value_end = text.find(' ', value_begin);
      if (value_end == std::string_view::npos) value_end = size;
      on_pair(name, text.substr(value_begin, value_end - value_begin));
      pos = value_end;
    }
  }
}

}  // namespace catalog::parsers
