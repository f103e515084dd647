#include "content/provider_import.h"

#include <simdjson.h>

#include "content/content_store.h"
#include "frame/logger.h"
#include "xtream/server_url.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

std::string string_or_empty(simdjson::dom::object& object, const char* key) {
  std::string_view value;
  if (object[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return std::string(value);
}

bool bool_or(simdjson::dom::object& object, const char* key, bool fallback) {
  bool value = false;
  if (object[key].get_bool().get(value) != simdjson::SUCCESS) return fallback;
  return value;
}

ProviderRecord record_from(simdjson::dom::element element) {
  ProviderRecord r;
  simdjson::dom::object object;
  if (element.get_object().get(object) != simdjson::SUCCESS) return r;  // no keys
  r.name = string_or_empty(object, "name");
  r.type = string_or_empty(object, "type");
  r.url = xtream::normalize_server_url(string_or_empty(object, "url"));
  r.username = string_or_empty(object, "username");
  r.password = string_or_empty(object, "password");
  r.m3u_url = string_or_empty(object, "m3u_url");
  r.xmltv_url = string_or_empty(object, "xmltv_url");
  r.is_m3u8 = bool_or(object, "is_m3u8", false);
  r.enabled = bool_or(object, "enabled", true);
  r.epg_enabled = bool_or(object, "epg_enabled", false);
  r.filter_adult = bool_or(object, "filter_adult", false);
  r.homerun_device_id = string_or_empty(object, "homerun_device_id");
  r.supported_content_types = string_or_empty(object, "supported_content_types");
  r.uuid = string_or_empty(object, "uuid");
  return r;
}
}  // namespace

void sync_providers_from_json(ContentStore& store, std::string_view json) {
  try {
    log::info("sync_providers: parsing JSON (length=" + std::to_string(json.size()) + ")", kComponent);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) {
      log::error("sync_providers: JSON parse error", kComponent);
      return;
    }
    simdjson::dom::array list = root.get_array().value();  // throws for a root that is not an array
    size_t handled = 0;
    for (simdjson::dom::element element : list) {
      const ProviderRecord record = record_from(element);
      log::info("sync_providers: syncing provider '" + record.name + "' user='" + record.username +
                    "' pass=" + (record.password.empty() ? "EMPTY" : "SET"),
                kComponent);
      const int64_t id = store.create_or_get_provider_struct(record);
      if (id > 0) {
        log::info("sync_providers: provider '" + record.name + "' synced with id=" + std::to_string(id), kComponent);
        store.set_provider_filter_adult(id, record.filter_adult);
      } else {
        log::error("sync_providers: failed to sync provider '" + record.name + "'", kComponent);
      }
      ++handled;
    }
    log::info("sync_providers: completed syncing " + std::to_string(handled) + " providers", kComponent);
  } catch (const std::exception& e) {
    log::error(std::string("sync_providers: exception: ") + e.what(), kComponent);
  } catch (...) {
    log::error("sync_providers: unknown exception", kComponent);
  }
}

}  // namespace catalog::content
