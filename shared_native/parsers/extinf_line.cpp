#include "parsers/extinf_line.h"

#include <cstdint>

#include "frame/text_util.h"
#include "parsers/m3u_attributes.h"

namespace catalog::parsers {

namespace {
// `name` (already known to be N - 1 bytes long) is one of the two spellings.
// Constant-length comparisons compile to a few loads instead of memcmp calls.
template <size_t N>
bool is_either(std::string_view name, const char (&lower)[N], const char (&upper)[N]) {
  return __builtin_memcmp(name.data(), lower, N - 1) == 0 || __builtin_memcmp(name.data(), upper, N - 1) == 0;
}

// The field a named attribute fills, or null for an extra attribute. The
// length decides first: most attributes of a line are rejected by it alone.
template <typename Entry>
auto* named_field(std::string_view name, Entry& entry) {
  using Field = decltype(&entry.id);
  switch (name.size()) {
    case 6:
      return is_either(name, "tvg-id", "tvg-ID") ? &entry.tvg_id : Field{};
    case 8:
      if (is_either(name, "tvg-name", "tvg-NAME")) return &entry.tvg_name;
      if (is_either(name, "tvg-logo", "tvg-LOGO")) return &entry.logo;
      if (is_either(name, "tvg-chno", "tvg-CHNO")) return &entry.channel_number;
      return Field{};
    case 11:
      return is_either(name, "group-title", "group-TITLE") ? &entry.group : Field{};
    default:
      return Field{};
  }
}

template <typename Entry>
void store_attribute(std::string_view name, std::string_view value, Entry& entry) {
  if (auto* field = named_field(name, entry)) {
    assign_text(*field, value);
  } else {
    entry.extra_attributes.set(name, value);
  }
}

void derive_hash_id(M3uEntry& entry) { entry.id = fnv1a_hex(entry.name); }
void derive_hash_id(M3uEntryView& entry) {
  fnv1a_hex(entry.name, entry.id_digits);
  entry.id = std::string_view(entry.id_digits, 16);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first comma outside double quotes at or after `from`; the last comma
// of the text when the quotes never close; npos when there is none.
size_t title_comma(std::string_view text, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == ',' && !quoted) return i;
  }
  return quoted ? text.rfind(',') : std::string_view::npos;
}

template <typename Entry>
void parse_extinf_into(std::string_view text, Entry& entry) {
  size_t from = 0;
  const bool entry_line = text.size() >= 8 && __builtin_memcmp(text.data(), "#EXTINF:", 8) == 0;
  if (entry_line) {
    // Players write the duration after the colon with or without a blank.
    from = 8;
    while (from < text.size() && is_blank(text[from])) ++from;
    while (from < text.size() && !is_blank(text[from]) && text[from] != ',') ++from;
  }
  const size_t comma = title_comma(text, from);
  std::string_view rest = text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
  if (comma != std::string_view::npos) assign_text(entry.name, util::trim_view(text.substr(comma + 1)));
  // A duration followed straight by the title: no attributes, no id.
  if (entry_line && (rest.empty() || !is_blank(rest.front()))) return;
  read_attribute_pairs(rest, [&](std::string_view name, std::string_view value) {
    store_attribute(name, value, entry);
  });
  if (entry.id.empty()) {
    if (!entry.tvg_id.empty()) {
      entry.id = entry.tvg_id;
    } else if (!entry.name.empty()) {
      derive_hash_id(entry);
    }
  }
}
}  // namespace

void fnv1a_hex(std::string_view bytes, char out[16]) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = kHex[hash & 0xF];
    hash >>= 4;
  }
}

std::string fnv1a_hex(std::string_view bytes) {
  char digits[16];
  fnv1a_hex(bytes, digits);
  return std::string(digits, 16);
}

void parse_extinf_line(std::string_view text, M3uEntry& entry) { parse_extinf_into(text, entry); }
void parse_extinf_line(std::string_view text, M3uEntryView& entry) { parse_extinf_into(text, entry); }

}  // namespace catalog::parsers
