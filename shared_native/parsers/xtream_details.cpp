/*
 * Reshapes Xtream detail answers into the system's own JSON. Each public parser keeps a local
 * simdjson parser, gets the root from parse_panel_answer, picks members by name and streams them
 * through a heap writer whose text it returns. Strings are read as views into the parsed document,
 * so the parser has to live until the last field is written. Calls that begin and end objects or
 * arrays must stay balanced, since the output is written in one forward pass.
 */
#include "parsers/xtream_details.h"

#include <unordered_map>
#include <vector>

#include "parsers/json_members.h"
#include "parsers/xtream_answer.h"

namespace catalog::parsers {

namespace {
using simdjson::dom::element;
using simdjson::dom::element_type;
using Writer = json::HeapJsonWriter;

// False when `value` is no object as well as when the member is missing. A member that is present
// but JSON null still counts as found, which is why callers needing an object check the type as
// well.
bool object_member(const element& value, const char* name, element& out) {
  simdjson::dom::object object;
  return value.get_object().get(object) == simdjson::SUCCESS && object.at_key(name).get(out) == simdjson::SUCCESS;
}

void write_series_info(Writer& out, const element& info) {
  out.field_string("name", get_json_string_view(info, "name"));
  out.field_string("cover", get_json_string_view(info, "cover"));
  out.field_string("plot", get_json_string_view(info, "plot"));
  out.field_string("cast", get_json_string_view(info, "cast"));
  out.field_string("director", get_json_string_view(info, "director"));
  out.field_string("genre", get_json_string_view(info, "genre"));
  // The spelling changes here: the answer's key has a capital D, the written key is all lower
  // case.
  out.field_string("releasedate", get_json_string_view(info, "releaseDate"));
  out.field_string("rating", get_json_string_view(info, "rating"));
  out.field_double("rating_5based", get_json_double(info, "rating_5based"));
  out.field_string("backdrop_path", get_json_string_view(info, "backdrop_path"));
}
}  // namespace

namespace {
// One body for both writer types, so the two public overloads below cannot drift apart in the
// fields they write.
template <typename AnyWriter>
void write_episode(AnyWriter& out, const element& episode) {
  // Leaving before begin_object keeps a non-object element from adding an empty object to the
  // caller's array.
  if (episode.type() != element_type::OBJECT) return;
  out.begin_object();
  // Several keys are renamed on the way: "episode_id" becomes "id", "season_num" becomes "season",
  // "episode_num" becomes "episode" and "duration_secs" becomes "duration".
  out.field_int("id", get_json_int64(episode, "episode_id"));
  out.field_int("series_id", get_json_int64(episode, "series_id"));
  out.field_int("season", get_json_int64(episode, "season_num"));
  out.field_int("episode", get_json_int64(episode, "episode_num"));
  out.field_string("title", get_json_string_view(episode, "title"));
  out.field_string("description", get_json_string_view(episode, "description"));
  out.field_string("cover", get_json_string_view(episode, "cover"));
  out.field_string("container_extension", get_json_string_view(episode, "container_extension"));
  out.field_int("duration", get_json_int64(episode, "duration_secs"));
  out.field_string("added", get_json_string_view(episode, "added"));
  out.end_object();
}
}  // namespace

void write_xtream_episode_json(json::JsonWriter& out, const element& episode) { write_episode(out, episode); }
void write_xtream_episode_json(json::HeapJsonWriter& out, const element& episode) { write_episode(out, episode); }

util::HeapText xtream_series_info_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in series info");
  Writer out;
  out.begin_object();
  element info;
  // Without an "info" object the key is left out of the result altogether, not written as an empty
  // object.
  if (object_member(root, "info", info) && info.type() == element_type::OBJECT) {
    out.key("info");
    out.begin_object();
    write_series_info(out, info);
    out.end_object();
  }
  element episodes;
  // Only the member's presence is tested. An answer with "episodes":null gives "episodes":[],
  // while one without the member gives no such key.
  if (object_member(root, "episodes", episodes)) {
    out.key("episodes");
    out.begin_array();
    for_each_episode(episodes, [&](const element& episode) { write_xtream_episode_json(out, episode); });
    out.end_array();
  }
  out.end_object();
  return out.take();
}

util::HeapText xtream_categories_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in categories");
  Writer out;
  simdjson::dom::array items;
  // The answer may be the array itself or an object with a "categories" array; for anything else
  // the null pointer makes the helper write an empty list.
  write_object_list(out, "categories", array_or_member_array(root, "categories", items) ? &items : nullptr,
                    [](Writer& category, const element& item) {
                      category.field_int("id", get_json_int64(item, "category_id"));
                      category.field_string("name", get_json_string_view(item, "category_name"));
                      category.field_int("parent_id", get_json_int64(item, "parent_id"));
                    });
  return out.take();
}

util::HeapText xtream_server_info_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in server info");
  element server = root;
  element nested;
  // A "server_info" that is no object is ignored, and the server fields are then read from the top
  // level.
  if (object_member(root, "server_info", nested) && nested.type() == element_type::OBJECT) server = nested;
  Writer out;
  out.begin_object();
  out.key("server_info");
  out.begin_object();
  out.field_string("url", get_json_string_view(server, "url"));
  out.field_int("port", get_json_int64(server, "port"));
  out.field_int("https_port", get_json_int64(server, "https_port"));
  out.field_string("server_protocol", get_json_string_view(server, "server_protocol"));
  element user;
  // The account is looked up in the root, not in `server`, because it sits beside "server_info" in
  // the answer; in the result it is nested inside "server_info" as "user".
  if (object_member(root, "user_info", user) && user.type() == element_type::OBJECT) {
    out.key("user");
    out.begin_object();
    out.field_string("username", get_json_string_view(user, "username"));
    out.field_string("password", get_json_string_view(user, "password"));
    out.field_int("max_connections", get_json_int64(user, "max_connections"));
    write_flag(out, "is_restreamer", user, "is_restreamer");
    out.field_int("exp_date", get_json_int64(user, "exp_date"));
    out.end_object();
  }
  out.end_object();
  out.end_object();
  return out.take();
}

util::HeapText xtream_epg_json(std::string_view json) {
  simdjson::dom::parser parser;
  const element root = parse_panel_answer(parser, json, "JSON parse error in EPG");
  // Listings stay references into the parsed document; channels are written
  // in the order their first listing appeared.
  std::unordered_map<std::string_view, size_t> channel_index;
  // Holds the groups in output order, while channel_index maps a channel to its position here.
  // Positions stay right when the vector grows, as groups are only appended.
  std::vector<std::pair<std::string_view, std::vector<element>>> channels;
  element listings;
  simdjson::dom::array listing_array;
  if (object_member(root, "epg_listings", listings) && listings.get_array().get(listing_array) == simdjson::SUCCESS) {
    for_each_object(listing_array, [&](const element& listing) {
      const std::string_view channel = get_json_string_view(listing, "channel_id");
      // Skips just this listing: the return leaves the lambda, not the parser.
      if (channel.empty()) return;
      // The size before insertion is the index a new channel will get. For channels a, b, a: a
      // gets 0, b gets 1, and the third listing inserts nothing but finds 0, so it joins the first
      // group.
      auto [it, inserted] = channel_index.try_emplace(channel, channels.size());
      if (inserted) channels.emplace_back(channel, std::vector<element>{});
      channels[it->second].second.push_back(listing);
    });
  }
  Writer out;
  out.begin_object();
  out.key("epg_listings");
  out.begin_object();
  // Walks the vector rather than the map, whose iteration order is unspecified. With no usable
  // listings the loop writes nothing and "epg_listings" is an empty object.
  for (const auto& [channel, items] : channels) {
    out.key(channel);
    out.begin_array();
    for (const element& listing : items) {
      out.begin_object();
      out.field_int("id", get_json_int64(listing, "id"));
      out.field_int("start", get_json_int64(listing, "start_timestamp"));
      out.field_int("stop", get_json_int64(listing, "stop_timestamp"));
      out.field_string("title", get_json_string_view(listing, "title"));
      out.field_string("description", get_json_string_view(listing, "description"));
      out.end_object();
    }
    out.end_array();
  }
  out.end_object();
  out.end_object();
  return out.take();
}

}  // namespace catalog::parsers
