// The settings routes: the core's settings store read whole and written by
// member type. Two limits keep the store safe from the network: the web
// console passcode never leaves the machine (a peer that holds a token must
// not learn the code that issues tokens), and only the application's own
// setting keys are writable, so a request cannot plant keys that other
// parts of the core read (and the passcode only from this machine).

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "api/setting_rules.h"
#include "frame/json_writer.h"
#include "frame/log_text.h"
#include "frame/logger.h"
#include "parsers/json_document.h"
#include "settings/settings_store.h"

namespace catalog::api {

namespace {

constexpr std::array<std::string_view, 2> kPasscodeKeys = {"web_server_password", "webServerPassword"};

bool is_passcode_key(std::string_view key) {
  return std::find(kPasscodeKeys.begin(), kPasscodeKeys.end(), key) != kPasscodeKeys.end();
}

bool writable(std::string_view key, bool from_this_machine) {
  if (!is_writable_setting(key)) return false;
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
  // Every member is checked before any is stored: a body with one bad
  // value changes nothing.
  std::vector<std::pair<std::string, SettingValue>> accepted;
  for (auto [key_view, value] : members) {
    const std::string key(key_view);
    if (!writable(key, request.is_loopback)) {
      log::warning("Settings write refused for key: " + log::capped(key), "ManagementApi");
      continue;
    }
    SettingCheck check = check_setting(key, value);
    if (!check.value) return bad_request_response(check.problem);
    accepted.emplace_back(key, std::move(*check.value));
  }
  for (const auto& [key, value] : accepted) {
    switch (value.kind) {
      case SettingValue::Kind::kText:
      case SettingValue::Kind::kNumber:
        settings_store_->set(key, value.text);
        break;
      case SettingValue::Kind::kFlag:
        settings_store_->set_bool(key, value.flag);
        break;
      case SettingValue::Kind::kInteger:
        settings_store_->set_int(key, value.integer);
        break;
    }
  }
  return json_response("{\"success\":true}");
}

}  // namespace catalog::api
