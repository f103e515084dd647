#include "parsers/xtream_lists.h"

#include "parsers/json_members.h"
#include "parsers/xtream_answer.h"

namespace catalog::parsers {

namespace {
using simdjson::dom::element;
using Writer = json::JsonWriter;

void write_live(Writer& out, const element& item) {
  out.field_int("id", get_json_int64(item, "stream_id"));
  out.field_int("num", get_json_int64(item, "num"));
  out.field_string("name", get_json_string_view(item, "name"));
  out.field_int("category_id", get_json_int64(item, "category_id"));
  write_text_or_null(out, "icon", item, "stream_icon");
  write_text_or_null(out, "epg_channel_id", item, "epg_channel_id");
  out.field_string("added", get_json_string_view(item, "added"));
  out.field_int("is_adult", get_json_int64(item, "is_adult"));
  out.field_string("custom_sid", get_json_string_view(item, "custom_sid"));
  out.field_string("direct_source", get_json_string_view(item, "direct_source"));
  out.field_int("tv_archive", get_json_int64(item, "tv_archive"));
  out.field_int("tv_archive_duration", get_json_int64(item, "tv_archive_duration"));
  out.field_string("stream_type", get_json_string_view(item, "stream_type", "live"));
  out.field_double("stream_aspect", get_json_double(item, "stream_aspect"));
  out.field_string("stream_source", get_json_string_view(item, "stream_source"));
  write_flag(out, "stream_radio", item, "stream_radio");
  out.field_int("stream_hd", get_json_int64(item, "stream_hd"));
  write_flag(out, "stream_divx", item, "stream_divx");
  write_flag(out, "rtmp", item, "rtmp");
}

void write_vod(Writer& out, const element& item) {
  out.field_int("id", get_json_int64(item, "stream_id"));
  out.field_int("num", get_json_int64(item, "num"));
  out.field_string("name", get_json_string_view(item, "name"));
  out.field_string("stream_type", "movie");
  out.field_int("category_id", get_json_int64(item, "category_id"));
  write_text_or_null(out, "icon", item, "stream_icon");
  write_text_or_null(out, "cover", item, "stream_cover");
  out.field_double("rating_5based", get_json_double(item, "rating_5based"));
  out.field_double("rating_imdb", get_json_double(item, "imdb_rating"));
  out.field_string("releasedate", get_json_string_view(item, "releasedate"));
  out.field_int("duration", get_json_int64(item, "duration_secs"));
  out.field_string("container_extension", get_json_string_view(item, "container_extension"));
  out.field_string("plot", get_json_string_view(item, "plot"));
  out.field_string("cast", get_json_string_view(item, "cast"));
  out.field_string("director", get_json_string_view(item, "director"));
  out.field_string("genre", get_json_string_view(item, "genre"));
  out.field_string("releaseDate", get_json_string_view(item, "releaseDate"));
  out.field_int("last_modified", get_json_int64(item, "last_modified"));
  out.field_string("rating", get_json_string_view(item, "rating"));
  out.field_string("youtube_trailer", get_json_string_view(item, "youtube_trailer"));
  out.field_string("source", get_json_string_view(item, "source"));
  out.field_string("added", get_json_string_view(item, "added"));
}

template <typename WriteItem>
std::string stream_list(std::string_view json, const char* parse_error, bool with_message, WriteItem write_item) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, parse_error, with_message);
  Writer out;
  if (json.size() > 1024) out.reserve(json.size() / 2);
  out.begin_object();
  out.key("streams");
  out.begin_array();
  simdjson::dom::array items;
  if (root.get_array().get(items) == simdjson::SUCCESS) {
    if (items.size() > 100) out.reserve(items.size() * 500 + out.view().size());
    for_each_object(items, [&](const element& item) {
      out.begin_object();
      write_item(out, item);
      out.end_object();
    });
  }
  out.end_array();
  out.end_object();
  return out.take();
}
}  // namespace

std::string xtream_live_streams_json(std::string_view json) {
  return stream_list(json, "JSON parse error in live streams: ", true, write_live);
}

std::string xtream_vod_streams_json(std::string_view json) {
  return stream_list(json, "JSON parse error in VOD streams", false, write_vod);
}

std::string xtream_series_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in series");
  Writer out;
  out.begin_object();
  out.key("series");
  out.begin_array();
  simdjson::dom::array items;
  if (array_or_member_array(root, "series", items)) {
    for_each_object(items, [&](const element& item) {
      out.begin_object();
      out.field_int("id", get_json_int64(item, "series_id"));
      out.field_string("name", get_json_string_view(item, "name"));
      out.field_string("cover", get_json_string_view(item, "cover"));
      out.field_int("category_id", get_json_int64(item, "category_id"));
      out.end_object();
    });
  }
  out.end_array();
  out.end_object();
  return out.take();
}

}  // namespace catalog::parsers
