#include "parsers/m3u_json.h"

#include <unordered_set>

#include "frame/json_writer.h"
#include "parsers/m3u_playlist_reader.h"

namespace catalog::parsers {

namespace {
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

void text_or_null(json::JsonWriter& out, const char* name, const std::string& text) {
  if (text.empty()) {
    out.field_null(name);
  } else {
    out.field_string(name, text);
  }
}
}  // namespace

std::string parse_m3u_to_json(std::string_view text, std::string_view base_url) {
  json::JsonWriter out;
  // The document is about as long as the playlist; one reservation avoids
  // regrowing a large text while it is written.
  out.reserve(text.size() + text.size() / 4 + 4096);
  std::unordered_set<std::string, TextHash, std::equal_to<>> groups;
  int64_t total = 0;

  out.begin_object();
  out.key("channels");
  out.begin_array();
  M3uPlaylistReader reader(std::string(base_url), [&](const M3uEntry& entry) {
    out.begin_object();
    out.field_string("id", entry.id);
    out.field_string("name", entry.name);
    out.field_string("url", entry.url);
    text_or_null(out, "logo", entry.logo);
    text_or_null(out, "group", entry.group);
    text_or_null(out, "tvg_id", entry.tvg_id);
    text_or_null(out, "tvg_name", entry.tvg_name);
    out.key("extra_attributes");
    out.begin_object();
    for (const M3uAttribute& attribute : entry.extra_attributes) {
      out.key(std::string_view(attribute.name));
      out.value_string(attribute.value);
    }
    out.end_object();
    out.end_object();
    ++total;
    if (!entry.group.empty() && groups.find(std::string_view(entry.group)) == groups.end()) {
      groups.insert(entry.group);
    }
  });
  reader.read_all(text);
  out.end_array();

  out.key("metadata");
  out.begin_object();
  out.field_int("total_count", total);
  out.key("groups");
  out.begin_array();
  for (const std::string& group : groups) out.value_string(group);
  out.end_array();
  out.key("xmltv_urls");
  out.begin_array();
  for (const std::string& url : reader.guide_urls()) out.value_string(url);
  out.end_array();
  out.end_object();
  out.end_object();
  return out.take();
}

}  // namespace catalog::parsers
