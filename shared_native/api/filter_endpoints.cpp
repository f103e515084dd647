// Hidden categories and channels of a provider: the lists the web console's
// filter page edits. Hidden items are listed with their flag, and the lists
// an update sends are the whole truth: what they leave out is shown again.

#include <map>
#include <set>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "content/content_store.h"
#include "frame/json_writer.h"
#include "frame/logger.h"

namespace catalog::api {

namespace {

// Rows of a statement's JSON answer; empty when it does not parse.
simdjson::dom::array rows_of(simdjson::dom::parser& parser, const std::string& json) {
  simdjson::dom::element root;
  simdjson::dom::array rows;
  if (parse_body(parser, json, root) && root.get(rows) == simdjson::SUCCESS) return rows;
  (void)parse_body(parser, "[]", root);
  return root.get_array().value();
}

}  // namespace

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
  if (!provider) return vp::HttpResponse::internal_error("Missing provider ID");
  if (!content_store_) return vp::HttpResponse::internal_error("Failed to fetch filters-info");
  // Hidden categories too (with their flag), so they can be shown again;
  // adult categories stay out while the provider filters them.
  const std::string rows = content_store_->execute_query_json(
      "SELECT c.id, c.source_id, c.name, c.hidden FROM categories c JOIN providers p ON p.id = c.provider_id "
      "WHERE c.provider_id = ? AND c.type = 'live' AND (p.filter_adult = 0 OR c.is_adult = 0) ORDER BY c.id;",
      {*provider});
  simdjson::dom::parser parser;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("categories");
  writer.begin_array();
  for (simdjson::dom::element row : rows_of(parser, rows)) {
    const int64_t id = json_get_int(row, "id", 0);
    const std::string source_id = json_get_string(row, "source_id");
    const std::string name = json_get_string(row, "name");
    writer.begin_object();
    writer.field_int("id", id);
    writer.field_string("source_id", source_id);
    writer.field_string("name", name);
    writer.field_int("id", id);
    writer.field_int("providerId", *provider);
    writer.field_string("type", "live");
    writer.field_string("sourceId", source_id);
    writer.field_string("name", name);
    writer.field_bool("hidden", json_get_int(row, "hidden", 0) != 0);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_filters_info_channels(const vp::HttpRequest& request) {
  auto category = resolve_category_id(request);
  if (!category) return vp::HttpResponse::internal_error("Missing category ID");
  if (!content_store_) return vp::HttpResponse::internal_error("Failed to fetch channels");
  const std::string rows = content_store_->execute_query_json(
      "SELECT t.id, t.name, t.stream_id, t.epg_id, t.stream_url, t.channel_number, t.hidden FROM channels t "
      "JOIN providers p ON p.id = t.provider_id WHERE t.category_id = ? AND t.generation = p.live_generation "
      "AND (p.filter_adult = 0 OR t.is_adult = 0) ORDER BY t.id;",
      {*category});
  simdjson::dom::parser parser;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("channels");
  writer.begin_array();
  for (simdjson::dom::element row : rows_of(parser, rows)) {
    const int64_t stream_id = json_get_int(row, "stream_id", 0);
    writer.begin_object();
    writer.field_int("id", json_get_int(row, "id", 0));
    writer.field_string("name", json_get_string(row, "name"));
    writer.field_int("stream_id", stream_id);
    writer.field_int("streamId", stream_id);
    writer.field_string("epgId", json_get_string(row, "epg_id"));
    writer.field_string("streamUrl", json_get_string(row, "stream_url"));
    writer.field_string("channelNumber", json_get_string(row, "channel_number"));
    writer.field_bool("hidden", json_get_int(row, "hidden", 0) != 0);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_list_filters(const vp::HttpRequest& request) {
  auto provider = resolve_provider_id(request);
  if (!provider) return vp::HttpResponse::internal_error("Missing provider ID");
  if (!content_store_) return vp::HttpResponse::internal_error("Failed to fetch filters");
  const std::string categories = content_store_->execute_query_json(
      "SELECT name, type FROM categories WHERE provider_id = ? AND hidden = 1;", {*provider});
  const std::string channels = content_store_->execute_query_json(
      "SELECT t.stream_id, t.name, c.source_id AS category_id FROM channels t JOIN categories c ON "
      "c.id = t.category_id WHERE t.provider_id = ? AND t.hidden = 1;",
      {*provider});
  simdjson::dom::parser category_parser;
  simdjson::dom::parser channel_parser;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("hiddenCategories");
  writer.begin_array();
  for (simdjson::dom::element row : rows_of(category_parser, categories)) writer.value_string(json_get_string(row, "name"));
  writer.end_array();
  std::map<std::string, std::vector<int64_t>> hidden_channels;
  for (simdjson::dom::element row : rows_of(channel_parser, channels)) {
    const std::string category = json_get_string(row, "category_id");
    if (!category.empty()) hidden_channels[category].push_back(json_get_int(row, "stream_id", 0));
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

vp::HttpResponse ManagementApi::handle_update_filters(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return vp::HttpResponse::internal_error("Invalid JSON");
  auto provider = resolve_provider_id(request);
  if (!provider) return vp::HttpResponse::internal_error("Missing provider ID");
  if (!content_store_ || !body.is_object()) return json_response("{\"success\":true}");
  try {
    auto object = body.get_object().value();
    // Read both lists whole before anything changes, so a bad element
    // leaves the flags as they were.
    simdjson::dom::array names;
    std::optional<std::vector<std::string>> hidden_categories;
    if (object.at_key("hiddenCategories").get(names) == simdjson::SUCCESS) {
      hidden_categories.emplace();
      for (simdjson::dom::element name : names) hidden_categories->emplace_back(name.get_string().value());
    }
    simdjson::dom::object groups;
    std::optional<std::set<int64_t>> hidden_channels;
    if (object.at_key("hiddenChannels").get(groups) == simdjson::SUCCESS) {
      hidden_channels.emplace();
      for (auto field : groups) {
        simdjson::dom::array ids;
        if (field.value.get(ids) != simdjson::SUCCESS) continue;
        for (simdjson::dom::element id : ids) hidden_channels->insert(id.get_int64().value());
      }
    }
    std::lock_guard<std::recursive_mutex> guard(content_store_->mutex);
    if (hidden_categories) {
      content_store_->execute_query_json("UPDATE categories SET hidden = 0 WHERE provider_id = ?;", {*provider});
      for (const auto& name : *hidden_categories) {
        for (const char* type : {"live", "vod", "series"}) content_store_->set_category_hidden(*provider, type, name, true);
      }
    }
    if (hidden_channels) {
      content_store_->execute_query_json("UPDATE channels SET hidden = 0 WHERE provider_id = ?;", {*provider});
      for (int64_t id : *hidden_channels) content_store_->set_item_hidden("channels", *provider, id, true);
    }
  } catch (const std::exception& e) {
    log::error(std::string("Updating filters failed: ") + e.what(), "ManagementApi");
    return vp::HttpResponse::internal_error("Failed to update filters");
  }
  return json_response("{\"success\":true}");
}

}  // namespace catalog::api
