#include "parsers/m3u_json.h"

#include <cstring>
#include <unordered_set>

#include <simdjson.h>

#include "frame/json_escape.h"
#include "frame/json_writer.h"
#include "parsers/m3u_playlist_reader.h"
#include "parsers/text_encoding.h"

namespace catalog::parsers {

namespace {
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <size_t N>
char* write_literal(char* dst, const char (&literal)[N]) {
  std::memcpy(dst, literal, N - 1);
  return dst + N - 1;
}

// The literal key (with its leading comma) and the text, or null when empty.
template <size_t N>
char* write_text_or_null(char* dst, const char (&key)[N], std::string_view text) {
  dst = write_literal(dst, key);
  return text.empty() ? write_literal(dst, "null") : json::write_json_string(dst, text);
}

// Room needed for one channel object at most.
size_t channel_bound(const M3uEntryView& entry) {
  size_t bytes = 128;
  for (std::string_view field : {entry.id, entry.name, entry.url, entry.logo, entry.group, entry.tvg_id, entry.tvg_name}) {
    bytes += json::json_string_bound(field.size());
  }
  for (const auto& attribute : entry.extra_attributes) {
    bytes += json::json_string_bound(attribute.name.size()) + json::json_string_bound(attribute.value.size()) + 2;
  }
  return bytes;
}

void write_channel(util::HeapText& out, const M3uEntryView& entry, bool first) {
  char* dst = out.tail(channel_bound(entry));
  dst = first ? write_literal(dst, "{\"id\":") : write_literal(dst, ",{\"id\":");
  dst = json::write_json_string(dst, entry.id);
  dst = write_literal(dst, ",\"name\":");
  dst = json::write_json_string(dst, entry.name);
  dst = write_literal(dst, ",\"url\":");
  dst = json::write_json_string(dst, entry.url);
  dst = write_text_or_null(dst, ",\"logo\":", entry.logo);
  dst = write_text_or_null(dst, ",\"group\":", entry.group);
  dst = write_text_or_null(dst, ",\"tvg_id\":", entry.tvg_id);
  dst = write_text_or_null(dst, ",\"tvg_name\":", entry.tvg_name);
  dst = write_literal(dst, ",\"extra_attributes\":{");
  bool first_attribute = true;
  for (const auto& attribute : entry.extra_attributes) {
    if (!first_attribute) *dst++ = ',';
    first_attribute = false;
    dst = json::write_json_string(dst, attribute.name);
    *dst++ = ':';
    dst = json::write_json_string(dst, attribute.value);
  }
  dst = write_literal(dst, "}}");
  out.commit(dst);
}
}  // namespace

void write_m3u_json(std::string_view text, std::string_view base_url, util::HeapText& doc) {
  // A document is UTF-8: a playlist with invalid sequences is read from a
  // copy where each is U+FFFD (the check is cheap, the copy rare), so one
  // bad byte cannot make the whole document unreadable.
  std::string repaired;
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    repaired.reserve(text.size() + 64);
    append_valid_utf8(text, repaired, false);
    text = repaired;
  }
  // The channel objects are the bulk of the document and go straight into
  // the caller's text; the JSON writer adds the metadata.
  doc.append("{\"channels\":[");
  // Distinct groups are few: owned copies stay in cache, where views would
  // point back to their first, long-cold lines of the playlist.
  std::unordered_set<std::string, TextHash, std::equal_to<>> groups;
  int64_t total = 0;
  M3uPlaylistViewReader reader(std::string(base_url), [&](const M3uEntryView& entry) {
    write_channel(doc, entry, total == 0);
    ++total;
    if (!entry.group.empty() && groups.find(entry.group) == groups.end()) groups.emplace(entry.group);
  });
  reader.read_all(text);
  doc.append("],\"metadata\":");

  json::JsonWriter metadata;
  metadata.begin_object();
  metadata.field_int("total_count", total);
  metadata.key("groups");
  metadata.begin_array();
  for (std::string_view group : groups) metadata.value_string(group);
  metadata.end_array();
  metadata.key("xmltv_urls");
  metadata.begin_array();
  for (const std::string& url : reader.guide_urls()) metadata.value_string(url);
  metadata.end_array();
  metadata.end_object();
  doc.append(metadata.view());
  doc.push_back('}');
}

}  // namespace catalog::parsers
