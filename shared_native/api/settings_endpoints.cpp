// The settings routes: the core's settings store read whole and written by
// member type. Two limits keep the store safe from the network: the web
// console passcode never leaves the machine (a peer that holds a token must
// not learn the code that issues tokens), and only the application's own
// setting keys are writable, so a request cannot plant keys that other
// parts of the core read (and the passcode only from this machine).

#include <algorithm>
#include <array>
#include <string_view>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "parsers/json_document.h"
#include "settings/settings_store.h"

namespace catalog::api {

namespace {

constexpr std::array<std::string_view, 2> kPasscodeKeys = {"web_server_password", "webServerPassword"};

constexpr std::array<std::string_view, 21> kWritableKeys = {
    "video_player_choice",       "update_channel",
    "user_agent",                "aspect_ratio",
    "current_theme_name",        "experimental",
    "allow_pip_mode",            "network_cache_duration_ms",
    "guide_update_interval_ms",  "force_landscape_mode",
    "error_reporting_enabled",   "default_audio_language",
    "default_subtitle_language", "web_server_port",
    "web_server_password",       "prefer_high_quality_streams",
    "channels_processing_interval_ms", "vod_processing_interval_ms",
    "series_processing_interval_ms",   "epg_processing_interval_ms",
    "webServerPassword"};

bool is_passcode_key(std::string_view key) {
  return std::find(kPasscodeKeys.begin(), kPasscodeKeys.end(), key) != kPasscodeKeys.end();
}

bool writable(std::string_view key, bool from_this_machine) {
  if (std::find(kWritableKeys.begin(), kWritableKeys.end(), key) == kWritableKeys.end()) return false;
  return from_this_machine || !is_passcode_key(key);
}

}  // namespace

vp::HttpResponse ManagementApi::handle_get_settings(const vp::HttpRequest& request) {
  if (!settings_store_) return json_response("{}");
  std::string all = settings_store_->get_all_json();
  if (request.is_loopback) return json_response(std::move(all));
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::dom::object members;
  if (parsers::parse_json(parser, all, root) != simdjson::SUCCESS || root.get(members) != simdjson::SUCCESS) {
    return json_response("{}");
  }
  json::JsonWriter writer;
  writer.begin_object();
  for (auto [key, value] : members) {
    std::string_view text;
    if (is_passcode_key(key) || value.get(text) != simdjson::SUCCESS) continue;
    writer.field_string(std::string(key).c_str(), std::string(text));
  }
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_post_settings(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parsers::parse_json(parser, request.body, root) != simdjson::SUCCESS) {
    return bad_request_response("Invalid JSON");
  }
  simdjson::dom::object members;
  if (root.get(members) != simdjson::SUCCESS) return bad_request_response("Expected a JSON object of settings");
  if (!settings_store_) return unavailable_response("Settings store not available");
  for (auto [key_view, value] : members) {
    const std::string key(key_view);
    if (!writable(key, request.is_loopback)) {
      log::warning("Settings write refused for key: " + key, "ManagementApi");
      continue;
    }
    std::string_view text;
    bool flag = false;
    int64_t number = 0;
    if (value.get(text) == simdjson::SUCCESS) {
      settings_store_->set(key, std::string(text));
    } else if (value.get(flag) == simdjson::SUCCESS) {
      settings_store_->set_bool(key, flag);
    } else if (value.is_int64() && value.get(number) == simdjson::SUCCESS) {
      settings_store_->set_int(key, number);
    }
  }
  return json_response("{\"success\":true}");
}

}  // namespace catalog::api
