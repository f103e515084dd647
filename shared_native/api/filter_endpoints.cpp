// Hidden categories and channels of a provider: the lists the web console's
// filter page edits. Hidden items are listed with their flag, and the lists
// an update sends are the whole truth: what they leave out is shown again.

#include <map>
#include <set>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "frame/json_writer.h"
#include "frame/logger.h"

namespace catalog::api {

// The query parameter wins; if it is missing or holds no number, the path is tried. The path
// api/v1/filters-info/3/channels/12 has six pieces, and the last, at index 5, gives 12. The
// provider piece at index 3 is not looked at.
std::optional<int64_t> ManagementApi::resolve_category_id(const vp::HttpRequest& request) {
  if (auto text = request.get_query_param("category_id")) {
    if (auto id = leading_integer(*text)) return id;
  }
  const auto pieces = request.split_path();
  if (pieces.size() >= 6 && pieces[0] == "api" && pieces[1] == "v1" && pieces[2] == "filters-info" &&
      pieces[4] == "channels") {
    return leading_integer(pieces[5]);
  }
  return std::nullopt;
}

vp::HttpResponse ManagementApi::handle_filters_info(const vp::HttpRequest& request) {
  auto provider = resolve_provider_id(request);
  // A missing provider is reported before a missing store, so a malformed request gets the same
  // answer whether or not the store is there.
  if (!provider) return bad_request_response("Missing provider ID");
  if (!content_store_) return unavailable_response("Failed to fetch filters-info");
  // Hidden categories too (with their flag), so they can be shown again;
  // adult categories stay out while the provider filters them.
  const auto categories =
      content_store_->with_connection([&](sqlite3* db) { return content::filter_categories(db, *provider); });
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("categories");
  writer.begin_array();
  for (const content::FilterCategory& row : categories) {
    writer.begin_object();
    writer.field_int("id", row.id);
    writer.field_string("source_id", row.source_id);
    writer.field_string("name", row.name);
    writer.field_int("id", row.id);
    writer.field_int("providerId", *provider);
    writer.field_string("type", "live");
    writer.field_string("sourceId", row.source_id);
    writer.field_string("name", row.name);
    writer.field_bool("hidden", row.hidden);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return json_response(writer.str());
}

// The category id alone selects the channels; no provider is resolved, even when the path names
// one.
vp::HttpResponse ManagementApi::handle_filters_info_channels(const vp::HttpRequest& request) {
  auto category = resolve_category_id(request);
  if (!category) return bad_request_response("Missing category ID");
  if (!content_store_) return unavailable_response("Failed to fetch channels");
  const auto channels =
      content_store_->with_connection([&](sqlite3* db) { return content::filter_channels(db, *category); });
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("channels");
  writer.begin_array();
  for (const content::FilterChannel& row : channels) {
    writer.begin_object();
    writer.field_int("id", row.id);
    writer.field_string("name", row.name);
    writer.field_int("stream_id", row.stream_id);
    // The same number goes out under both spellings, so readers of either name find it.
    writer.field_int("streamId", row.stream_id);
    writer.field_string("epgId", row.epg_id);
    writer.field_string("streamUrl", row.stream_url);
    writer.field_string("channelNumber", row.channel_number);
    writer.field_bool("hidden", row.hidden);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return json_response(writer.str());
}

// Lists what is hidden in the shape handle_update_filters reads: category names in an array, and
// stream ids grouped under their category's source id.
vp::HttpResponse ManagementApi::handle_list_filters(const vp::HttpRequest& request) {
  auto provider = resolve_provider_id(request);
  if (!provider) return bad_request_response("Missing provider ID");
  if (!content_store_) return unavailable_response("Failed to fetch filters");
  const content::HiddenFilters hidden =
      content_store_->with_connection([&](sqlite3* db) { return content::hidden_filters(db, *provider); });
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("hiddenCategories");
  writer.begin_array();
  for (const std::string& name : hidden.category_names) writer.value_string(name);
  writer.end_array();
  // Rows may arrive in mixed order; the map gathers them so that each category is written as one
  // key, in sorted order.
  std::map<std::string, std::vector<int64_t>> hidden_channels;
  for (const content::HiddenChannel& row : hidden.channels) {
    // A channel without a category source id has no key to be listed under and is left out.
    if (!row.category_source_id.empty()) hidden_channels[row.category_source_id].push_back(row.stream_id);
  }
  writer.key("hiddenChannels");
  writer.begin_object();
  for (const auto& [category, stream_ids] : hidden_channels) {
    writer.key(category);
    writer.begin_array();
    for (int64_t id : stream_ids) writer.value_int(id);
    writer.end_array();
  }
  writer.end_object();
  writer.end_object();
  return json_response(writer.str());
}

// Works in two stages: parse and check the whole body, then hand both lists to the store in one
// call. An unreadable body is reported before a missing provider.
vp::HttpResponse ManagementApi::handle_update_filters(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  auto provider = resolve_provider_id(request);
  if (!provider) return bad_request_response("Missing provider ID");
  if (!body.is_object()) return bad_request_response("Expected a JSON object");
  // Without a store the update changes nothing and still answers success, unlike the reading
  // handlers above, which answer that the data is unavailable.
  if (!content_store_) return json_response("{\"success\":true}");
  // value() would throw on another type; the is_object check above rules that out.
  auto object = body.get_object().value();
  // Read both lists whole before anything changes, so a bad element
  // leaves the flags as they were.
  simdjson::dom::array names;
  // A key that is absent or not an array leaves this nullopt, while [] gives an empty list. The
  // store call therefore receives "not sent" and "none hidden" as different values.
  std::optional<std::vector<std::string>> hidden_categories;
  if (object.at_key("hiddenCategories").get(names) == simdjson::SUCCESS) {
    hidden_categories.emplace();
    for (simdjson::dom::element name : names) {
      std::string_view text;
      if (name.get(text) != simdjson::SUCCESS) return bad_request_response("hiddenCategories must hold names");
      // The view points into the parser's document, so the name is copied into the list.
      hidden_categories->emplace_back(text);
    }
  }
  simdjson::dom::object groups;
  // The category keys are dropped and the ids merged: {"5":[1,2],"9":[2]} becomes 1 and 2. The set
  // removes an id listed under two categories.
  std::optional<std::set<int64_t>> hidden_channels;
  if (object.at_key("hiddenChannels").get(groups) == simdjson::SUCCESS) {
    hidden_channels.emplace();
    for (auto field : groups) {
      simdjson::dom::array ids;
      // A group that is not an array is skipped, but a wrong element inside an array refuses the
      // whole update.
      if (field.value.get(ids) != simdjson::SUCCESS) continue;
      for (simdjson::dom::element id : ids) {
        int64_t stream_id = 0;
        if (id.get(stream_id) != simdjson::SUCCESS) return bad_request_response("hiddenChannels must hold stream ids");
        hidden_channels->insert(stream_id);
      }
    }
  }
  std::optional<std::vector<int64_t>> channel_ids;
  // The store takes a vector; copying from the set gives the ids in ascending order without
  // duplicates.
  if (hidden_channels) channel_ids.emplace(hidden_channels->begin(), hidden_channels->end());
  try {
    content_store_->replace_hidden_filters(*provider, hidden_categories, channel_ids);
  } catch (const std::exception& e) {
    // The exception's text goes to the log, and the client gets a general message.
    log::error(std::string("Updating filters failed: ") + e.what(), "ManagementApi");
    return server_error_response("Failed to update filters");
  }
  return json_response("{\"success\":true}");
}

}  // namespace catalog::api
