/*
 * Turns a panel's answer text into a re-keyed list document. Live and VOD share stream_list, which
 * parses the text, reserves the output and passes a per-item writer to write_object_list; that
 * writer collects its members through a MemberTable and then writes the fields in a fixed order.
 * Series takes a shorter path: it looks up four members by name and also accepts its list under a
 * "series" member. The parser is local to each call and owns the parsed tree, so elements must not
 * outlive the call.
 */
#include "parsers/xtream_lists.h"

#include <algorithm>

#include "parsers/json_members.h"
#include "parsers/xtream_answer.h"

namespace catalog::parsers {

namespace {
using simdjson::dom::element;
using Writer = json::HeapJsonWriter;

// The panel members each list reads, looked up in one pass per object.
constexpr std::array<std::string_view, 19> kLiveNames = {
    "stream_id",   "num",          "name",         "category_id", "stream_icon",        "epg_channel_id", "added",
    "is_adult",    "custom_sid",   "direct_source", "tv_archive", "tv_archive_duration", "stream_type",    "stream_aspect",
    "stream_source", "stream_radio", "stream_hd",  "stream_divx", "rtmp"};
// A name's position in kLiveNames is the index write_live uses: "tv_archive" is the eleventh name,
// so it is read as v[10]. Moving a name silently shifts the fields, and the size 19 must agree
// here, in storage and in v.
constexpr MemberTable<19> kLiveMembers(kLiveNames);

void write_live(Writer& out, const element& item) {
  std::array<element, 19> storage;
  std::array<const element*, 19> v;
  kLiveMembers.collect(item, storage, v);
  out.field_int("id", json_int64_value(v[0]));
  out.field_int("num", json_int64_value(v[1]));
  out.field_string("name", json_string_value(v[2]));
  out.field_int("category_id", json_int64_value(v[3]));
  write_text_or_null_value(out, "icon", v[4]);
  write_text_or_null_value(out, "epg_channel_id", v[5]);
  out.field_string("added", json_string_value(v[6]));
  out.field_int("is_adult", json_int64_value(v[7]));
  out.field_string("custom_sid", json_string_value(v[8]));
  out.field_string("direct_source", json_string_value(v[9]));
  out.field_int("tv_archive", json_int64_value(v[10]));
  out.field_int("tv_archive_duration", json_int64_value(v[11]));
  // A missing type becomes "live"; the other text fields fall back to an empty string.
  out.field_string("stream_type", json_string_value(v[12], "live"));
  out.field_double("stream_aspect", json_double_value(v[13]));
  out.field_string("stream_source", json_string_value(v[14]));
  write_flag_value(out, "stream_radio", v[15]);
  out.field_int("stream_hd", json_int64_value(v[16]));
  write_flag_value(out, "stream_divx", v[17]);
  write_flag_value(out, "rtmp", v[18]);
}

constexpr std::array<std::string_view, 21> kVodNames = {
    "stream_id", "num",      "name",     "category_id",   "stream_icon",  "stream_cover",    "rating_5based",
    "imdb_rating", "releasedate", "duration_secs", "container_extension", "plot", "cast", "director",
    "genre",     "releaseDate", "last_modified", "rating", "youtube_trailer", "source", "added"};
constexpr MemberTable<21> kVodMembers(kVodNames);

// Same index contract as write_live, here with kVodNames and 21 slots.
void write_vod(Writer& out, const element& item) {
  std::array<element, 21> storage;
  std::array<const element*, 21> v;
  kVodMembers.collect(item, storage, v);
  out.field_int("id", json_int64_value(v[0]));
  out.field_int("num", json_int64_value(v[1]));
  out.field_string("name", json_string_value(v[2]));
  // Written as a constant, so a panel entry that says "live" still comes out as "movie".
  out.field_string("stream_type", "movie");
  out.field_int("category_id", json_int64_value(v[3]));
  write_text_or_null_value(out, "icon", v[4]);
  write_text_or_null_value(out, "cover", v[5]);
  out.field_double("rating_5based", json_double_value(v[6]));
  out.field_double("rating_imdb", json_double_value(v[7]));
  // "releasedate" and, further down, "releaseDate" are separate panel members that differ in case
  // alone. Both are passed on under their own spelling.
  out.field_string("releasedate", json_string_value(v[8]));
  out.field_int("duration", json_int64_value(v[9]));
  out.field_string("container_extension", json_string_value(v[10]));
  out.field_string("plot", json_string_value(v[11]));
  out.field_string("cast", json_string_value(v[12]));
  out.field_string("director", json_string_value(v[13]));
  out.field_string("genre", json_string_value(v[14]));
  out.field_string("releaseDate", json_string_value(v[15]));
  out.field_int("last_modified", json_int64_value(v[16]));
  out.field_string("rating", json_string_value(v[17]));
  out.field_string("youtube_trailer", json_string_value(v[18]));
  out.field_string("source", json_string_value(v[19]));
  out.field_string("added", json_string_value(v[20]));
}

// with_message decides whether the parser's reason follows parse_error in the thrown text, which
// is why the live prefix ends in ": " and the VOD text does not.
template <typename WriteItem>
util::HeapText stream_list(std::string_view json, const char* parse_error, bool with_message, WriteItem write_item) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, parse_error, with_message);
  Writer out;
  // The answer is about the size of the panel's list, its values re-keyed:
  // reserving that once keeps realloc from copying tens of megabytes as it grows.
  if (json.size() > 1024) out.reserve(json.size() + json.size() / 4);
  simdjson::dom::array items;
  // An answer that parses but is no array is not an error: the null list passed below gives
  // {"streams":[]}.
  const bool is_list = root.get_array().get(items) == simdjson::SUCCESS;
  // Allows 500 bytes per entry, since absent members are written too and short entries grow. With
  // 1000 items in a 200000 byte answer this reserves 500000 rather than 250000.
  if (is_list && items.size() > 100) out.reserve(std::max(items.size() * 500, json.size() + json.size() / 4));
  write_object_list(out, "streams", is_list ? &items : nullptr, write_item);
  return out.take();
}
}  // namespace

util::HeapText xtream_live_streams_json(std::string_view json) {
  return stream_list(json, "JSON parse error in live streams: ", true, write_live);
}

util::HeapText xtream_vod_streams_json(std::string_view json) {
  return stream_list(json, "JSON parse error in VOD streams", false, write_vod);
}

util::HeapText xtream_series_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in series");
  Writer out;
  simdjson::dom::array items;
  // array_or_member_array fills items when it returns true; otherwise the null pointer yields an
  // empty "series" list.
  write_object_list(out, "series", array_or_member_array(root, "series", items) ? &items : nullptr,
                    [](Writer& series, const element& item) {
                      series.field_int("id", get_json_int64(item, "series_id"));
                      series.field_string("name", get_json_string_view(item, "name"));
                      series.field_string("cover", get_json_string_view(item, "cover"));
                      series.field_int("category_id", get_json_int64(item, "category_id"));
                    });
  return out.take();
}

}  // namespace catalog::parsers
