// Provider save, delete, import and sync endpoints of the management API.

#include "api/provider_endpoints.h"

#include <algorithm>
#include <span>

#include "api/json_fields.h"
#include "api/management_api.h"
#include "api/provider_rules.h"
#include "api/store_write_failure.h"
#include "content/content_store.h"
#include "content/provider_kind.h"
#include "db/sqlite_statement.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "frame/text_util.h"
#include "ingest/plain_name.h"

namespace catalog::api {

namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string query_of(const std::string& path) {
  auto mark = path.find('?');
  return mark == std::string::npos ? std::string() : path.substr(mark + 1);
}

bool has_string(const simdjson::dom::element& object, std::string_view key) {
  simdjson::dom::element member;
  return object.is_object() && object.get_object().at_key(key).get(member) == simdjson::SUCCESS &&
         member.is_string();
}

struct TextField {
  const char* key;
  std::string content::ProviderRecord::*field;
};
// "name" first: the import reads it on its own.
constexpr TextField kProviderTexts[] = {
    {"name", &content::ProviderRecord::name},         {"type", &content::ProviderRecord::type},
    {"url", &content::ProviderRecord::url},           {"username", &content::ProviderRecord::username},
    {"password", &content::ProviderRecord::password}, {"m3u_url", &content::ProviderRecord::m3u_url},
    {"xmltv_url", &content::ProviderRecord::xmltv_url}};

struct FlagField {
  const char* key;
  bool content::ProviderRecord::*field;
};
constexpr FlagField kProviderFlags[] = {{"enabled", &content::ProviderRecord::enabled},
                                        {"epg_enabled", &content::ProviderRecord::epg_enabled},
                                        {"is_m3u8", &content::ProviderRecord::is_m3u8},
                                        {"filter_adult", &content::ProviderRecord::filter_adult},
                                        {"vod_enabled", &content::ProviderRecord::vod_enabled}};

// One provider of a backup: the members it carries, checked for their types.
struct ImportedProvider {
  content::ProviderRecord record;  // defaults overlaid with the members present
  simdjson::dom::object members;
  std::size_t position = 0;  // from 1, in the backup's list
};

// Bidirectional controls in a name reorder the text the lists draw beside
// it; the password is kept as typed.
void strip_bidi_controls(content::ProviderRecord& record) {
  record.name = content::without_bidi_controls(record.name);
  record.username = content::without_bidi_controls(record.username);
}

// Copies the members present in `object` onto `record`. A member of another
// type than its field's raises the library's type error.
void overlay_members(const simdjson::dom::object& object, content::ProviderRecord& record) {
  simdjson::dom::element member;
  for (const auto& text : kProviderTexts) {
    if (object.at_key(text.key).get(member) == simdjson::SUCCESS) {
      record.*text.field = std::string(member.get_string().value());
    }
  }
  if (object.at_key("homerun_device_id").get(member) == simdjson::SUCCESS) {
    record.homerun_device_id = std::string(member.get_string().value());
  }
  for (const auto& flag : kProviderFlags) {
    if (object.at_key(flag.key).get(member) == simdjson::SUCCESS) record.*flag.field = member.get_bool().value();
  }
  strip_bidi_controls(record);
}

// A provider of the backup that the providers route would refuse too.
struct RefusedProvider {
  std::size_t position;  // from 1, in the backup's list
  std::string name;
  std::string problem;
};

struct Backup {
  std::vector<ImportedProvider> accepted;
  std::vector<RefusedProvider> refused;
};

// The start of a refused name, enough to find it in the backup: the whole
// of it may be a megabyte.
std::string name_for_report(const std::string& name) {
  constexpr std::size_t kShown = 60;
  if (name.size() <= kShown) return name;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  return name.substr(0, cut) + "...";
}

// Each object of the document. A member of the wrong JSON type raises the
// library's type error: such a document is no backup this program wrote,
// and nothing of it is stored.
Backup read_backup(const simdjson::dom::element& body) {
  Backup out;
  simdjson::dom::array providers;
  if (!body.is_object() || body.get_object().at_key("providers").get(providers) != simdjson::SUCCESS) return out;
  std::size_t position = 0;
  for (simdjson::dom::element element : providers) {
    ++position;
    simdjson::dom::object object;
    if (element.get(object) != simdjson::SUCCESS) {
      out.refused.push_back({position, "", "a provider must be a JSON object"});
      continue;
    }
    ImportedProvider item{{}, object, position};
    overlay_members(object, item.record);
    out.accepted.push_back(std::move(item));
  }
  return out;
}

void write_refused(json::JsonWriter& writer, const std::vector<RefusedProvider>& refused) {
  writer.key("providersRefused");
  writer.begin_array();
  for (const auto& item : refused) {
    writer.begin_object();
    writer.field_int("position", int64_t(item.position));
    writer.field_string("name", item.name);
    writer.field_string("error", item.problem);
    writer.end_object();
  }
  writer.end_array();
}

void write_export_provider(json::JsonWriter& writer, const content::ProviderRecord& p, bool mask_passwords) {
  writer.begin_object();
  writer.field_int("id", p.id);
  for (const auto& text : kProviderTexts) {
    const std::string& value = p.*text.field;
    const bool masked = mask_passwords && text.field == &content::ProviderRecord::password && !value.empty();
    writer.field_string(text.key, masked ? content::ContentStore::kMaskedPassword : value);
  }
  for (const auto& flag : kProviderFlags) writer.field_bool(flag.key, p.*flag.field);
  writer.field_string("homerun_device_id", p.homerun_device_id);
  writer.end_object();
}

vp::HttpResponse ok_json(const std::string& body) { return json_response(body); }

// An id no provider has: told, rather than answered as done.
std::optional<vp::HttpResponse> unknown_provider(content::ContentStore* store, int64_t id) {
  if (!store || id < 1 || store->get_provider(id)) return std::nullopt;
  return json_failure_response(404, "Not Found", "Provider " + std::to_string(id) + " not found");
}

constexpr const char* kMaskedExportNote =
    "Passwords are masked: they leave only to the machine itself. Importing this backup keeps the passwords "
    "already stored.";

// Stores the providers of `backup` the providers route would take, as that
// route would store them, and moves the others to its refused list; false
// (nothing stored) when the store fails.
bool import_providers(content::ContentStore& store, Backup& backup, std::string& failure) {
  // One transaction under the store's lock: a backup is restored whole or
  // not at all. A provider already stored under the same name and kind
  // takes only the members the backup carries; the rest of its row stays.
  // Each is checked as it would be stored (after that merge), as a save
  // through the providers route is.
  std::vector<ImportedProvider> stored_items;
  std::lock_guard lock(store.mutex);
  sqlite3* db = store.db;
  if (!db) {
    failure = "database not open";
    return false;
  }
  if (!db::exec_batch(db, "BEGIN IMMEDIATE;", &failure)) return false;
  const auto refuse = [&](const ImportedProvider& item, std::string problem) {
    backup.refused.push_back({item.position, name_for_report(item.record.name), std::move(problem)});
  };
  try {
    for (auto& item : backup.accepted) {
      content::ProviderRecord fresh = item.record;
      // A backup taken off the machine holds masked passwords: a stored
      // provider keeps its own, a new one gets none rather than the mask.
      const bool masked = fresh.password == content::ContentStore::kMaskedPassword;
      if (masked) fresh.password.clear();
      normalize_provider(fresh);
      std::optional<content::ProviderRecord> stored;
      for (auto& row : store.get_all_providers()) {
        if (row.name == fresh.name && row.type == fresh.type) stored = std::move(row);
      }
      if (!stored) {
        if (auto problem = provider_record_problem(fresh)) {
          refuse(item, *problem);
          continue;
        }
        if (store.create_or_get_provider_struct(fresh) <= 0) {
          throw std::runtime_error("cannot store provider " + fresh.name + ": " + sqlite3_errmsg(db));
        }
        stored_items.push_back(std::move(item));
        continue;
      }
      content::ProviderRecord merged = *stored;
      overlay_members(item.members, merged);
      if (masked) merged.password = stored->password;
      merged.type = fresh.type;
      normalize_provider(merged);
      if (auto problem = provider_record_problem(merged)) {
        refuse(item, *problem);
        continue;
      }
      stored_items.push_back(std::move(item));
      const int changes_before = sqlite3_total_changes(db);
      store.update_provider(merged);
      if (sqlite3_total_changes(db) == changes_before) {
        throw std::runtime_error("cannot update provider " + merged.name + ": " + sqlite3_errmsg(db));
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
    db::exec_batch(db, "ROLLBACK;");
    return false;
  }
  if (!db::exec_batch(db, "COMMIT;", &failure)) {
    db::exec_batch(db, "ROLLBACK;");
    return false;
  }
  backup.accepted = std::move(stored_items);
  std::sort(backup.refused.begin(), backup.refused.end(),
            [](const RefusedProvider& a, const RefusedProvider& b) { return a.position < b.position; });
  return true;
}

}  // namespace

void normalize_provider(content::ProviderRecord& record) {
  record.type = content::normalized_provider_type(lower(record.type));
  if (record.type.empty()) {
    record.type = !record.homerun_device_id.empty() ? "hdhomerun" : !record.m3u_url.empty() ? "m3u" : "xtream";
  }
  const content::ProviderKind kind = content::provider_kind(record.type);
  if (kind == content::ProviderKind::kM3u) {
    if (record.m3u_url.empty() && !record.url.empty()) record.m3u_url = record.url;
    if (record.url.empty() && !record.m3u_url.empty()) record.url = record.m3u_url;
  }
  if (kind != content::ProviderKind::kXtream || record.url.size() <= 7) return;
  const auto link = record.url.find("get.php?");
  if (link == std::string::npos) return;
  const auto question = record.url.find('?');
  const std::string query = record.url.substr(question + 1);
  std::string value;
  if (record.username.empty() && url_query_value(query, "username", value) && !value.empty()) {
    record.username = value;
  }
  if (record.password.empty() && url_query_value(query, "password", value) && !value.empty()) {
    record.password = value;
  }
  const auto scheme = record.url.find("://");
  const auto host_end = record.url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (host_end == std::string::npos || host_end >= question) return;
  const std::string path = lower(record.url.substr(host_end, question - host_end));
  const std::string tail = "/get.php";
  if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
    record.url = record.url.substr(0, host_end);
  }
}

std::optional<int64_t> ManagementApi::resolve_provider_id(const vp::HttpRequest& request) {
  const std::string query = query_of(request.path);
  std::string value;
  for (const char* name : {"provider_id", "id"}) {
    if (url_query_value(query, name, value)) {
      if (auto id = whole_integer(value); id && *id > 0) return id;
    }
  }
  std::string reference;
  if (!(url_query_value(query, "provider_name", reference) && !reference.empty())) {
    reference.clear();
    if (!(url_query_value(query, "provider", reference) && !reference.empty())) {
      reference.clear();
      const auto pieces = request.split_path();
      const bool api_v1 = pieces.size() >= 4 && pieces[0] == "api" && pieces[1] == "v1";
      if (api_v1 && (pieces[2] == "providers" || pieces[2] == "filters-info" ||
                     (pieces[2] == "browse" && pieces.size() >= 5))) {
        reference = util::url_decode(pieces[3]);
      }
    }
  }
  if (reference.empty()) return std::nullopt;
  // Only a segment of digits alone is an id: "3 Sports" is a name.
  if (auto id = whole_integer(reference); id && reference[0] != '-' && reference[0] != '+') return id;
  if (!content_store_) return std::nullopt;
  const int64_t id = content_store_->get_provider_id(reference);
  if (id > 0) return id;
  return std::nullopt;
}

vp::HttpResponse ManagementApi::handle_list_providers(const vp::HttpRequest& request) {
  if (!content_store_) return ok_json("[]");
  return ok_json(content_store_->list_providers_json(!request.is_loopback));
}

vp::HttpResponse ManagementApi::handle_save_provider(const vp::HttpRequest& request) {
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  if (!body.is_object()) return bad_request_response("Expected a JSON object of the provider");
  if (auto problem = provider_body_problem(body.get_object().value())) return bad_request_response(*problem);
  int64_t id = json_get_int(body, "id", 0);
  if (id < 1 && content_store_) {
    // A save without an id that names a stored provider (by name and kind)
    // is an edit of that row: the UI posts its providers so at every start,
    // and a fresh record would reset the sync bookkeeping and the flags the
    // body leaves out.
    content::ProviderRecord named;
    named.name = content::without_bidi_controls(json_get_string(body, "name"));
    named.type = json_get_string(body, "type");
    named.url = json_get_string(body, "url");
    named.m3u_url = json_get_string(body, "m3u_url");
    named.homerun_device_id = json_get_string(body, "homerun_device_id");
    normalize_provider(named);
    if (auto stored = content_store_->find_provider(named.name, named.type)) id = stored->id;
  }
  content::ProviderRecord record;
  const bool editing = id >= 1 && content_store_;
  if (editing) {
    // Overlay the members sent on the stored row, so an edit keeps the
    // columns the body does not carry (flags, device id, generations).
    auto stored = content_store_->get_provider(id);
    if (!stored) return ok_json("{\"success\":false,\"error\":\"Provider not found\"}");
    record = *stored;
  }
  const std::string stored_password = record.password;
  for (const auto& text : kProviderTexts) {
    if (!editing || has_string(body, text.key)) record.*text.field = json_get_string(body, text.key);
  }
  record.enabled = json_get_bool(body, "enabled", editing ? record.enabled : true);
  record.epg_enabled = json_get_bool(body, "epg_enabled", editing ? record.epg_enabled : true);
  // The console's form also carries the M3U8 flag, the adult filter and a
  // tuner's device id; without them a tuner added there had no device.
  // Members left out keep the stored value (or the default when creating).
  record.is_m3u8 = json_get_bool(body, "is_m3u8", record.is_m3u8);
  record.filter_adult = json_get_bool(body, "filter_adult", record.filter_adult);
  record.vod_enabled = json_get_bool(body, "vod_enabled", record.vod_enabled);
  if (has_string(body, "homerun_device_id")) record.homerun_device_id = json_get_string(body, "homerun_device_id");
  strip_bidi_controls(record);
  // A list sent to a remote peer carries masked passwords; saving it back
  // must not overwrite the real one.
  if (editing && (record.password.empty() || record.password == content::ContentStore::kMaskedPassword)) {
    record.password = stored_password;
  }
  normalize_provider(record);
  if (auto problem = provider_record_problem(record)) return bad_request_response(*problem);
  int64_t provider_id = 0;
  if (content_store_) {
    // Under the store's lock, so the error read after a refused write is its own.
    std::lock_guard lock(content_store_->mutex);
    const int changes_before = content_store_->db ? sqlite3_total_changes(content_store_->db) : 0;
    bool stored_it = false;
    if (editing) {
      record.id = id;
      if (auto stored = content_store_->get_provider(id)) record = content::merge_found_provider(*stored, record);
      content_store_->update_provider(record);
      provider_id = id;
      stored_it = content_store_->db && sqlite3_total_changes(content_store_->db) != changes_before;
    } else {
      if (record.password == content::ContentStore::kMaskedPassword) record.password.clear();
      provider_id = content_store_->create_or_get_provider_struct(record);
      stored_it = provider_id > 0;
    }
    if (!stored_it) {
      sqlite3* db = content_store_->db;
      return store_write_failure_response(store_write_failure("Could not save the provider",
                                                              db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN,
                                                              content_store_->path(),
                                                              db ? sqlite3_errmsg(db) : "store not open"));
    }
  }
  const bool sync_queued = record.enabled && provider_id > 0;
  if (sync_queued) queue_sync(provider_id);
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.field_int("id", provider_id);
  writer.field_string("status", "ok");
  // The save has already started (or queued) the provider's sync: a client
  // that would ask for a refresh next need not, and asking raced this one.
  writer.field_bool("syncQueued", sync_queued);
  writer.end_object();
  return ok_json(writer.str());
}

vp::HttpResponse ManagementApi::handle_delete_provider(const vp::HttpRequest& request) {
  auto id = resolve_provider_id(request);
  if (!id) return bad_request_response("Missing provider ID");
  if (auto unknown = unknown_provider(content_store_, *id)) return *unknown;
  try {
    if (content_store_) content_store_->prune_provider(*id);
  } catch (const std::exception&) {
    return server_error_response("Invalid ID format");
  }
  return ok_json("{\"success\":true}");
}

vp::HttpResponse ManagementApi::handle_sync_trigger(const vp::HttpRequest& request) {
  // A sync changes state: a plain GET (a link, an image tag) must not start one.
  if (request.method == "GET" || request.method == "HEAD") return vp::HttpResponse::not_found();
  const std::string query = query_of(request.path);
  std::string value;
  const bool force = url_query_value(query, "force", value) && (value == "true" || value == "1");
  // A plain refresh while a sync runs would only repeat what that sync does.
  // A forced one asks for the lists again (after the caches were cleared):
  // it waits for the running sync and runs after it.
  if (!force && runs_.running()) return json_failure_response(409, "Conflict", "Sync already in progress");
  int64_t id = -1;
  if (url_query_value(query, "id", value)) id = leading_integer(value).value_or(-1);
  if (id == -1 || id == 0) id = resolve_provider_id(request).value_or(-1);
  if (auto unknown = unknown_provider(content_store_, id)) return *unknown;
  if (force) {
    const bool queued = !runs_.start_or_queue(id, true, progress_sink());
    return ok_json(queued ? "{\"success\":true,\"queued\":true}" : "{\"success\":true}");
  }
  if (!start_sync(id, force)) return json_failure_response(409, "Conflict", "Sync already in progress");
  return ok_json("{\"success\":true}");
}

vp::HttpResponse ManagementApi::handle_export(const vp::HttpRequest& request) {
  if (request.method != "GET") return vp::HttpResponse::not_found();
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->export_config) {
    return ok_json(callbacks->export_config());
  }
  // Passwords in clear only to this machine's own user: the answer travels
  // over plain HTTP, and a token holder off the machine sees them masked in
  // the provider list too.
  const bool mask = !request.is_loopback;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  writer.key("providers");
  writer.begin_array();
  if (content_store_) {
    for (const auto& provider : content_store_->get_all_providers()) write_export_provider(writer, provider, mask);
  }
  writer.end_array();
  if (mask) writer.field_string("note", kMaskedExportNote);
  writer.end_object();
  return ok_json(writer.str());
}

vp::HttpResponse ManagementApi::handle_import(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->import_config) {
    const bool result = callbacks->import_config(request.body);
    return ok_json(std::string("{\"success\":") + (result ? "true" : "false") + "}");
  }
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  if (!body.is_object()) return bad_request_response("Expected a JSON object of the backup");
  Backup backup;
  try {
    backup = read_backup(body);
  } catch (const std::exception& e) {
    return bad_request_response(std::string("Invalid provider in backup: ") + e.what());
  }
  if (content_store_ && !backup.accepted.empty()) {
    std::string failure;
    if (!import_providers(*content_store_, backup, failure)) {
      return store_write_failure_response(
          store_write_failure("Import failed", SQLITE_ERROR, content_store_->path(), failure));
    }
  }
  const auto& items = backup.accepted;
  // A backup of refused providers alone stored nothing: the client asked
  // for something wrong, as a bad save through the providers route is.
  const bool refused_all = items.empty() && !backup.refused.empty();
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", !refused_all);
  if (refused_all) {
    const auto& first = backup.refused.front();
    writer.field_string("error", "No provider imported: provider " + std::to_string(first.position) +
                                     (first.name.empty() ? "" : " \"" + first.name + "\"") + ": " + first.problem);
  }
  writer.field_int("providersImported", int64_t(items.size()));
  writer.field_int("plexServersImported", 0);
  if (!backup.refused.empty()) write_refused(writer, backup.refused);
  writer.end_object();
  return refused_all ? json_response(writer.str(), 400, "Bad Request") : ok_json(writer.str());
}

}  // namespace catalog::api
