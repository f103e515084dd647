// Provider rows: create, find, read, update, remove, and the list for the UI.
#include <chrono>

#include "content/content_changes.h"
#include "content/content_store.h"
#include "content/provider_kind.h"
#include "content/sqlite_statement.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "xtream/server_url.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "ContentStore";
// The column order is a contract with read_provider, which reads by index: a new column goes at
// the end, with its own read there. There is no WHERE and no semicolon, so that callers can append
// their own condition.
constexpr const char* kSelectProviderColumns =
    "SELECT id, name, type, url, username, password, m3u_url, xmltv_url, is_m3u8, enabled, epg_enabled, "
    "last_updated, last_epg_updated, last_sync_status, filter_adult, homerun_device_id, supported_content_types, "
    "uuid, live_generation, vod_generation, series_generation, vod_enabled FROM providers";

// Needs a statement built on kSelectProviderColumns that stands on a row. The type is normalised
// here, so a row stored as "xstream" reaches callers as "xtream" while the column keeps its old
// text.
ProviderRecord read_provider(const Statement& stmt) {
  ProviderRecord r;
  r.id = stmt.column_int64(0);
  r.name = stmt.column_text(1);
  r.type = normalized_provider_type(stmt.column_text(2));
  r.url = stmt.column_text(3);
  r.username = stmt.column_text(4);
  r.password = stmt.column_text(5);
  r.m3u_url = stmt.column_text(6);
  r.xmltv_url = stmt.column_text(7);
  r.is_m3u8 = stmt.column_flag(8);
  r.enabled = stmt.column_flag(9);
  r.epg_enabled = stmt.column_flag(10);
  r.last_updated = stmt.column_int64(11);
  r.last_epg_updated = stmt.column_int64(12);
  r.last_sync_status = stmt.column_text(13);
  r.filter_adult = stmt.column_flag(14);
  r.homerun_device_id = stmt.column_text(15);
  r.supported_content_types = stmt.column_text(16);
  r.uuid = stmt.column_text(17);
  r.live_generation = stmt.column_int64(18);
  r.vod_generation = stmt.column_int64(19);
  r.series_generation = stmt.column_int64(20);
  // NULL counts as enabled: NULL gives true, 1 gives true, 0 gives false.
  r.vod_enabled = stmt.column_is_null(21) || stmt.column_flag(21);
  return r;
}

// Binds the record's fields from `name` to `uuid`, then `vod_enabled`,
// starting at parameter 1; returns the next free parameter.
int bind_provider_fields(Statement& stmt, const ProviderRecord& r) {
  // The order must match the placeholders in both the INSERT of create_or_get_provider_struct and
  // the UPDATE of update_provider. Eighteen values are bound, so the result is 19. A field added
  // here shifts the parameters that update_provider binds after it.
  int i = 1;
  for (const std::string* text : {&r.name, &r.type, &r.url, &r.username, &r.password, &r.m3u_url, &r.xmltv_url}) {
    stmt.bind_text(i++, *text);
  }
  stmt.bind_int64(i++, r.is_m3u8 ? 1 : 0);
  stmt.bind_int64(i++, r.enabled ? 1 : 0);
  stmt.bind_int64(i++, r.epg_enabled ? 1 : 0);
  stmt.bind_int64(i++, r.last_updated);
  stmt.bind_int64(i++, r.last_epg_updated);
  stmt.bind_text(i++, r.last_sync_status);
  stmt.bind_int64(i++, r.filter_adult ? 1 : 0);
  stmt.bind_text(i++, r.homerun_device_id);
  stmt.bind_text(i++, r.supported_content_types);
  stmt.bind_text(i++, r.uuid);
  stmt.bind_int64(i++, r.vod_enabled ? 1 : 0);
  return i;
}

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

// Combines a stored row with a newly supplied record of the same provider. Settings come from the
// new record; the id and the three generations come from the row, because item rows are matched
// against those generations and a foreign value would make the stored items vanish from lookups.
// What is kept of the sync state depends on whether both describe the same source.
ProviderRecord merge_found_provider(const ProviderRecord& stored, const ProviderRecord& record) {
  ProviderRecord merged = record;
  merged.id = stored.id;
  merged.live_generation = stored.live_generation;
  merged.vod_generation = stored.vod_generation;
  merged.series_generation = stored.series_generation;
  // Addresses compare as the panel normaliser writes them ("http://h:1" and
  // "http://h:1/" are one panel: the save route and the UI's list differ).
  const bool same_source = stored.type == record.type &&
                           xtream::normalize_server_url(stored.url) == xtream::normalize_server_url(record.url) &&
                           stored.m3u_url == record.m3u_url && stored.username == record.username &&
                           stored.password == record.password && stored.homerun_device_id == record.homerun_device_id;
  if (same_source) {
    merged.last_updated = stored.last_updated;
    merged.last_sync_status = stored.last_sync_status;
    // An empty list means the record does not know the types, so the stored answer is kept.
    if (merged.supported_content_types.empty()) merged.supported_content_types = stored.supported_content_types;
  } else {
    // Values that the record itself brings are dropped too: a record carrying the status "Success"
    // with a new address ends up with an empty status and time 0.
    merged.last_updated = 0;
    merged.last_sync_status.clear();
  }
  // The guide has its own address, so its time survives only if that is unchanged as well. With a
  // stored 222, a new xmltv_url alone gives 0 here while last_updated stays.
  merged.last_epg_updated = same_source && stored.xmltv_url == record.xmltv_url ? stored.last_epg_updated : 0;
  if (merged.uuid.empty()) merged.uuid = stored.uuid;
  return merged;
}

int64_t ContentStore::create_or_get_provider(const std::string& name, const std::string& type, const std::string& url,
                                             const std::string& username, const std::string& password) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("create_or_get_provider")) return 0;
  {
    Statement find(db, "SELECT id FROM providers WHERE name = ? AND type = ? AND url = ?;");
    find.bind_text(1, name);
    find.bind_text(2, type);
    find.bind_text(3, url);
    if (find.next_row()) {
      const int64_t id = find.column_int64(0);
      // The stored username alone decides whether the pair is written. A row without one takes
      // u1/p1; a later call with u2/p2 matches no row in the UPDATE and leaves u1/p1 in place.
      if (!username.empty() || !password.empty()) {
        // Credentials are filled in where none were stored, never replaced.
        Statement fill(db,
                       "UPDATE providers SET username = ?, password = ? WHERE id = ? AND "
                       "(username IS NULL OR username = '');");
        fill.bind_text(1, username);
        fill.bind_text(2, password);
        fill.bind_int64(3, id);
        fill.step();
        // The count is 0 when the WHERE clause held the update back, so listeners hear only of
        // real changes.
        if (sqlite3_changes(db) > 0) announce_content_change(db_path, ContentChange::providers, id);
      }
      return id;
    }
  }
  Statement insert(db,
                   "INSERT INTO providers (name, type, url, username, password, last_updated, live_generation, "
                   "vod_generation, series_generation) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0);");
  insert.bind_text(1, name);
  insert.bind_text(2, type);
  insert.bind_text(3, url);
  insert.bind_text(4, username);
  insert.bind_text(5, password);
  insert.bind_int64(6, unix_seconds_now());
  if (insert.step() != SQLITE_DONE) return 0;
  // The rowid belongs to the connection's latest insert, so it is read before anything else can
  // insert; the mutex keeps other callers of the store out meanwhile.
  const int64_t id = sqlite3_last_insert_rowid(db);
  announce_content_change(db_path, ContentChange::providers, id);
  return id;
}

// Finds the provider by name and type only, so a new address or account changes the existing row
// and its id stays valid for items and favourites. Among several matches the lowest id wins.
// Returns 0 if the store is not open or the insert of a new row fails.
int64_t ContentStore::create_or_get_provider_struct(const ProviderRecord& record) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("create_or_get_provider_struct")) return 0;
  log::info("create_or_get_provider: looking for provider '" + record.name + "' type=" + record.type, kComponent);
  Statement find(db, std::string(kSelectProviderColumns) + " WHERE name = ? AND type = ? ORDER BY id LIMIT 1;");
  find.bind_text(1, record.name);
  find.bind_text(2, record.type);
  if (!find.next_row()) {
    log::info("create_or_get_provider: creating new provider '" + record.name + "'", kComponent);
    // The generations are literal zeros: whatever the record holds in those fields is ignored for
    // a new row.
    Statement insert(db,
                     "INSERT INTO providers (name, type, url, username, password, m3u_url, xmltv_url, is_m3u8, "
                     "enabled, epg_enabled, last_updated, last_epg_updated, last_sync_status, filter_adult, "
                     "homerun_device_id, supported_content_types, uuid, vod_enabled, live_generation, vod_generation, "
                     "series_generation) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0);");
    bind_provider_fields(insert, record);
    if (insert.step() != SQLITE_DONE) return 0;
    const int64_t id = sqlite3_last_insert_rowid(db);
    announce_content_change(db_path, ContentChange::providers, id);
    return id;
  }
  const ProviderRecord stored = read_provider(find);
  // Serves only the log line, which says whether the username changed without writing it out.
  const bool same_user = stored.username == record.username;
  const ProviderRecord updated = merge_found_provider(stored, record);
  log::info("create_or_get_provider: found existing provider id=" + std::to_string(updated.id) + " (user " +
                (same_user ? "unchanged" : "changed") + ")",
            kComponent);
  // Takes the mutex a second time on this thread, which works because it is recursive. It also
  // announces the change, so no announcement is made here.
  update_provider(updated);
  log::info("create_or_get_provider: updated provider id=" + std::to_string(updated.id), kComponent);
  return updated.id;
}

// Writes only the columns that hold a value, so a sync can record its outcome without overwriting
// settings or generations changed in the meantime. With no value set, nothing is written or
// announced.
void ContentStore::update_provider_sync_columns(int64_t id, const ProviderSyncColumns& columns) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("update_provider_sync_columns")) return;
  std::string sets;
  // Only fixed text goes into the SQL; the values are bound below, in the same order as these add
  // calls. With last_updated and last_sync_status present, the text is "last_updated = ?,
  // last_sync_status = ?", bound as 1 and 2, and the id becomes parameter 3.
  auto add = [&](bool present, const char* assignment) {
    if (!present) return;
    if (!sets.empty()) sets += ", ";
    sets += assignment;
  };
  add(columns.last_updated.has_value(), "last_updated = ?");
  add(columns.last_epg_updated.has_value(), "last_epg_updated = ?");
  add(columns.last_sync_status.has_value(), "last_sync_status = ?");
  add(columns.supported_content_types.has_value(), "supported_content_types = ?");
  if (sets.empty()) return;
  Statement stmt(db, "UPDATE providers SET " + sets + " WHERE id = ?;");
  int i = 1;
  if (columns.last_updated) stmt.bind_int64(i++, *columns.last_updated);
  if (columns.last_epg_updated) stmt.bind_int64(i++, *columns.last_epg_updated);
  if (columns.last_sync_status) stmt.bind_text(i++, *columns.last_sync_status);
  if (columns.supported_content_types) stmt.bind_text(i++, *columns.supported_content_types);
  stmt.bind_int64(i, id);
  stmt.step();
  announce_content_change(db_path, ContentChange::providers, id);
}

// Replaces every listed column, generations included, so the record must be complete: start from a
// row that was read, or from merge_found_provider. A field left at its default overwrites the
// stored value. For sync results alone use update_provider_sync_columns.
void ContentStore::update_provider(const ProviderRecord& record) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("update_provider")) return;
  Statement stmt(db,
                 "UPDATE providers SET name = ?, type = ?, url = ?, username = ?, password = ?, m3u_url = ?, "
                 "xmltv_url = ?, is_m3u8 = ?, enabled = ?, epg_enabled = ?, last_updated = ?, last_epg_updated = ?, "
                 "last_sync_status = ?, filter_adult = ?, homerun_device_id = ?, supported_content_types = ?, "
                 "uuid = ?, vod_enabled = ?, live_generation = ?, vod_generation = ?, series_generation = ? "
                 "WHERE id = ?;");
  // Continues at 19: the generations take 19 to 21 and the id takes 22.
  int i = bind_provider_fields(stmt, record);
  stmt.bind_int64(i++, record.live_generation);
  stmt.bind_int64(i++, record.vod_generation);
  stmt.bind_int64(i++, record.series_generation);
  stmt.bind_int64(i, record.id);
  // An unknown id completes normally but changes no row, and then nothing is announced.
  if (stmt.step() == SQLITE_DONE && sqlite3_changes(db) > 0)
    announce_content_change(db_path, ContentChange::providers, record.id);
}

// Matches the name alone, whatever the type; 0 means that no provider has it.
int64_t ContentStore::get_provider_id(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("get_provider_id")) return 0;
  Statement stmt(db, "SELECT id FROM providers WHERE name = ?;");
  stmt.bind_text(1, name);
  return stmt.next_row() ? stmt.column_int64(0) : 0;
}

// A store that is not open gives an empty list, which list_providers_json turns into an empty
// array.
std::vector<ProviderRecord> ContentStore::get_all_providers() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  std::vector<ProviderRecord> providers;
  if (!db) return providers;
  Statement stmt(db, std::string(kSelectProviderColumns) + ";");
  while (stmt.next_row()) providers.push_back(read_provider(stmt));
  return providers;
}

// Uses the same condition and order as create_or_get_provider_struct, so it returns the very row
// which that method would update. The type is compared with the column's stored text; normalising
// affects only the returned record.
std::optional<ProviderRecord> ContentStore::find_provider(const std::string& name, const std::string& type) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("find_provider")) return std::nullopt;
  Statement stmt(db, std::string(kSelectProviderColumns) + " WHERE name = ? AND type = ? ORDER BY id LIMIT 1;");
  stmt.bind_text(1, name);
  stmt.bind_text(2, type);
  if (!stmt.next_row()) return std::nullopt;
  return read_provider(stmt);
}

std::optional<ProviderRecord> ContentStore::get_provider(int64_t id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("get_provider")) return std::nullopt;
  Statement stmt(db, std::string(kSelectProviderColumns) + " WHERE id = ?;");
  stmt.bind_int64(1, id);
  if (!stmt.next_row()) return std::nullopt;
  return read_provider(stmt);
}

// Removes the provider together with its channels, films, series and categories. The deletes share
// one transaction, so another connection sees them together at the commit, and the announcement
// follows the commit so that a listener reading back finds the rows gone.
void ContentStore::prune_provider(int64_t id) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return;
  // Favourites stay: they name the provider by id only and show an empty
  // provider name once it is gone.
  exec_batch(db, "BEGIN TRANSACTION;");
  for (const char* sql : {"DELETE FROM channels WHERE provider_id = ?;", "DELETE FROM vod WHERE provider_id = ?;",
                          "DELETE FROM series WHERE provider_id = ?;", "DELETE FROM categories WHERE provider_id = ?;",
                          "DELETE FROM providers WHERE id = ?;"}) {
    Statement stmt(db, sql);
    stmt.bind_int64(1, id);
    stmt.step();
  }
  exec_batch(db, "COMMIT TRANSACTION;");
  announce_content_change(db_path, ContentChange::providers, id);
}

void ContentStore::set_provider_filter_adult(int64_t provider_id, bool filter_adult) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (not_open("set_provider_filter_adult")) return;
  // IS NOT also compares NULL, so a column never set is written, while a value that is already
  // right changes no row and causes no announcement. ?1 is used twice but bound once.
  Statement stmt(db, "UPDATE providers SET filter_adult = ?1 WHERE id = ?2 AND filter_adult IS NOT ?1;");
  stmt.bind_int64(1, filter_adult ? 1 : 0);
  stmt.bind_int64(2, provider_id);
  if (stmt.step() == SQLITE_DONE && sqlite3_changes(db) > 0)
    announce_content_change(db_path, ContentChange::providers, provider_id);
}

// Holds the lock while get_all_providers takes it again. The order of the fields is fixed by a
// test that compares the whole text, so adding or moving one means changing that test.
std::string ContentStore::list_providers_json(bool mask_passwords) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  json::JsonWriter w;
  w.begin_array();
  for (const ProviderRecord& p : get_all_providers()) {
    w.begin_object();
    w.field_int("id", p.id);
    w.field_string("name", p.name);
    w.field_string("type", p.type);
    w.field_string("url", p.url);
    w.field_string("username", p.username);
    // An empty password stays empty even when masked, so the reader can tell "none set" from
    // "hidden". Without masking the real password is in the text.
    w.field_string("password", mask_passwords && !p.password.empty() ? kMaskedPassword : p.password);
    w.field_string("m3u_url", p.m3u_url);
    w.field_string("xmltv_url", p.xmltv_url);
    w.field_bool("is_m3u8", p.is_m3u8);
    w.field_bool("enabled", p.enabled);
    w.field_bool("epg_enabled", p.epg_enabled);
    w.field_int("last_updated", p.last_updated);
    w.field_string("last_sync_status", p.last_sync_status);
    w.field_bool("filter_adult", p.filter_adult);
    w.field_bool("vod_enabled", p.vod_enabled);
    w.field_string("homerun_device_id", p.homerun_device_id);
    w.field_string("supported_content_types", p.supported_content_types);
    w.field_string("uuid", p.uuid);
    w.field_int("live_generation", p.live_generation);
    w.field_int("vod_generation", p.vod_generation);
    w.field_int("series_generation", p.series_generation);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace catalog::content
