/*
 * Writes the guide as one JSON object: channels by id, then programmes by channel, then metadata.
 * A single pass over the programmes both writes them and gathers the date range, so the metadata
 * has to come last. Channel keys follow the maps' unspecified order, and each begin call needs its
 * matching end call.
 */
#include "xmltv/guide_document.h"

#include <algorithm>
#include <limits>

#include "frame/json_writer.h"

namespace catalog::xmltv {

namespace {
void text_or_null(json::JsonWriter& w, const char* name, const std::string& text) {
  if (text.empty()) {
    w.field_null(name);
  } else {
    w.field_string(name, text);
  }
}
}  // namespace

std::string write_guide_document(const ChannelMap& channels, ProgrammeMap& programmes, uint64_t programme_count) {
  json::JsonWriter w;
  w.begin_object();
  w.key("channels");
  w.begin_object();
  for (const auto& [id, info] : channels) {
    w.key(id.c_str());
    w.begin_object();
    w.field_string("id", info.id);
    w.field_string("name", info.name);
    text_or_null(w, "icon", info.icon);
    w.end_object();
  }
  w.end_object();

  // Both start at values that the first programme's times replace, given a stop above 0.
  int64_t earliest = std::numeric_limits<int64_t>::max();
  int64_t latest = 0;
  bool any = false;
  w.key("programmes");
  w.begin_object();
  for (auto& [id, list] : programmes) {
    // Reorders the caller's own lists. Programmes with equal starts may land in either order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    w.key(id.c_str());
    w.begin_array();
    for (const XmltvProgrammeRecord& p : list) {
      any = true;
      earliest = std::min(earliest, p.start);
      // Sorting by start does not put the latest stop last: 100 to 200 followed by 150 to 180 ends
      // at 200.
      latest = std::max(latest, p.stop);
      w.begin_object();
      w.field_int("start", p.start);
      w.field_int("stop", p.stop);
      w.field_string("title", p.title);
      text_or_null(w, "description", p.description);
      text_or_null(w, "category", p.category);
      text_or_null(w, "icon", p.icon);
      text_or_null(w, "episode", p.episode);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();

  w.key("metadata");
  w.begin_object();
  w.field_int("channel_count", static_cast<int64_t>(channels.size()));
  w.field_int("programme_count", static_cast<int64_t>(programme_count));
  w.key("date_range");
  w.begin_object();
  // Without a programme, the starting maximum would otherwise be written as the start.
  w.field_int("start", any ? earliest : 0);
  w.field_int("end", any ? latest : 0);
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace catalog::xmltv
