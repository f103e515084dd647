#include "parsers/extinf_line.h"

#include <cstdint>

#include "frame/text_util.h"
#include "parsers/m3u_attributes.h"

namespace catalog::parsers {

namespace {
constexpr std::string_view kExtinf = "#EXTINF:";

bool is_either(std::string_view name, std::string_view lower, std::string_view upper) {
  return name == lower || name == upper;
}

void store_attribute(std::string_view name, std::string_view value, M3uEntry& entry) {
  if (is_either(name, "tvg-id", "tvg-ID")) {
    entry.tvg_id.assign(value);
  } else if (is_either(name, "tvg-name", "tvg-NAME")) {
    entry.tvg_name.assign(value);
  } else if (is_either(name, "tvg-logo", "tvg-LOGO")) {
    entry.logo.assign(value);
  } else if (is_either(name, "group-title", "group-TITLE")) {
    entry.group.assign(value);
  } else if (is_either(name, "tvg-chno", "tvg-CHNO")) {
    entry.channel_number.assign(value);
  } else {
    entry.extra_attributes.set(name, value);
  }
}
}  // namespace

void fnv1a_hex(std::string_view bytes, std::string& out) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  for (int i = 15; i >= 0; --i) {
    digits[i] = kHex[hash & 0xF];
    hash >>= 4;
  }
  out.assign(digits, 16);
}

void parse_extinf_line(std::string_view text, M3uEntry& entry) {
  std::string_view rest = text;
  const size_t last_comma = text.rfind(',');
  if (last_comma != std::string_view::npos) {
    entry.name.assign(util::trim_view(text.substr(last_comma + 1)));
    rest = text.substr(0, last_comma);
  }
  if (rest.size() >= kExtinf.size() && rest.substr(0, kExtinf.size()) == kExtinf) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return;
    rest = rest.substr(blank + 1);
  }
  read_attribute_pairs(rest, [&](std::string_view name, std::string_view value) {
    store_attribute(name, value, entry);
  });
  if (entry.id.empty()) {
    if (!entry.tvg_id.empty()) {
      entry.id = entry.tvg_id;
    } else if (!entry.name.empty()) {
      fnv1a_hex(entry.name, entry.id);
    }
  }
}

}  // namespace catalog::parsers
