/*
 * Reads a JSON array of providers and writes each one to the store. Every element becomes a full
 * record, built from the stored row if name and type match one and from defaults otherwise, with
 * the listed members laid over it. The record is then saved, and the adult filter is set in a
 * second call using the id that the save returned. Nothing is reported to the caller; all failures
 * end in the log.
 */
#include "content/provider_import.h"

#include <simdjson.h>

#include "content/content_changes.h"
#include "content/content_store.h"
#include "frame/log_text.h"
#include "frame/logger.h"
#include "xtream/server_url.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";

// Members of one list element over `base`: a member absent (or of another
// type) keeps the base's value, so a provider listed again keeps the flags
// and the tuner id that the list leaves out.
void overlay_texts(simdjson::dom::object& object, ProviderRecord& r) {
  // Pairs a JSON key with the record field it fills, through a pointer to member, so another text
  // member needs just one more row in the table.
  struct Text {
    const char* key;
    std::string ProviderRecord::*field;
  };
  static constexpr Text kTexts[] = {{"url", &ProviderRecord::url},
                                    {"username", &ProviderRecord::username},
                                    {"password", &ProviderRecord::password},
                                    {"m3u_url", &ProviderRecord::m3u_url},
                                    {"xmltv_url", &ProviderRecord::xmltv_url},
                                    {"homerun_device_id", &ProviderRecord::homerun_device_id},
                                    {"supported_content_types", &ProviderRecord::supported_content_types},
                                    {"uuid", &ProviderRecord::uuid}};
  for (const Text& text : kTexts) {
    std::string_view value;
    // A missing key and a value that is not a string both fail here and leave the field alone. An
    // empty string is a success and does overwrite the stored text. The view points into the
    // parser's memory, hence the copy.
    if (object[text.key].get_string().get(value) == simdjson::SUCCESS) r.*text.field = std::string(value);
  }
  // This also runs when the list gave no url, on the value the base record already held.
  r.url = xtream::normalize_server_url(r.url);
}

void overlay_flags(simdjson::dom::object& object, ProviderRecord& r) {
  struct Flag {
    const char* key;
    bool ProviderRecord::*field;
  };
  static constexpr Flag kFlags[] = {{"is_m3u8", &ProviderRecord::is_m3u8},
                                    {"enabled", &ProviderRecord::enabled},
                                    {"epg_enabled", &ProviderRecord::epg_enabled},
                                    {"filter_adult", &ProviderRecord::filter_adult},
                                    {"vod_enabled", &ProviderRecord::vod_enabled}};
  for (const Flag& flag : kFlags) {
    bool value = false;
    // Only a JSON true or false counts; a 1 or the text "true" leaves the flag as it was.
    if (object[flag.key].get_bool().get(value) == simdjson::SUCCESS) r.*flag.field = value;
  }
}

std::string string_or_empty(simdjson::dom::object& object, const char* key) {
  std::string_view value;
  if (object[key].get_string().get(value) != simdjson::SUCCESS) return {};
  return std::string(value);
}

// A new provider starts from the list's defaults (guide and adult filter
// off unless listed); a stored one from its row.
ProviderRecord record_from(ContentStore& store, simdjson::dom::element element) {
  ProviderRecord r;
  r.epg_enabled = false;
  simdjson::dom::object object;
  // An element that is no object yields a record with empty name and type, which the caller passes
  // on like any other.
  if (element.get_object().get(object) != simdjson::SUCCESS) return r;  // no keys
  r.name = string_or_empty(object, "name");
  r.type = string_or_empty(object, "type");
  // The stored row replaces the whole record, including the default set above, so it must come
  // before the overlays or the listed values would be lost. For example, a stored vod_enabled of
  // true survives a list that leaves it out, while a listed false replaces it.
  if (auto stored = store.find_provider(r.name, r.type)) r = std::move(*stored);
  overlay_texts(object, r);
  overlay_flags(object, r);
  return r;
}
}  // namespace

void sync_providers_from_json(ContentStore& store, std::string_view json) {
  try {
    // Declared ahead of the loop so that one batch spans all providers of the list; it ends when
    // the try block is left, early return and exception included.
    ContentChangeBatch one_change;
    log::info("sync_providers: parsing JSON (length=" + std::to_string(json.size()) + ")", kComponent);
    // The elements refer to memory owned by the parser, so it has to outlive the loop.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size()).get(root) != simdjson::SUCCESS) {
      log::error("sync_providers: JSON parse error", kComponent);
      return;
    }
    simdjson::dom::array list = root.get_array().value();  // throws for a root that is not an array
    size_t handled = 0;
    for (simdjson::dom::element element : list) {
      const ProviderRecord record = record_from(store, element);
      // The account is a secret as much as the password is.
      log::info("sync_providers: syncing provider '" + log::capped(record.name) +
                    "' user=" + (record.username.empty() ? "EMPTY" : "SET") +
                    " pass=" + (record.password.empty() ? "EMPTY" : "SET"),
                kComponent);
      const int64_t id = store.create_or_get_provider_struct(record);
      // A provider that gets no positive id is logged and the loop goes on to the next one.
      if (id > 0) {
        log::info("sync_providers: provider '" + log::capped(record.name) + "' synced with id=" + std::to_string(id),
                  kComponent);
        // If the list leaves filter_adult out, this passes the stored flag for a known provider
        // and the record's default for a new one.
        store.set_provider_filter_adult(id, record.filter_adult);
      } else {
        log::error("sync_providers: failed to sync provider '" + record.name + "'", kComponent);
      }
      // Counts the elements gone through, including those that failed to sync.
      ++handled;
    }
    log::info("sync_providers: completed syncing " + std::to_string(handled) + " providers", kComponent);
  } catch (const std::exception& e) {
    // A root that is not an array ends up here as well, before any provider has been handled.
    log::error(std::string("sync_providers: exception: ") + e.what(), kComponent);
  } catch (...) {
    log::error("sync_providers: unknown exception", kComponent);
  }
}

}  // namespace catalog::content
