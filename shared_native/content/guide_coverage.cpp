// Guide coverage: how many visible channels of each provider name a guide id
// and how many of those the guide has programmes for.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"
#include "crypto/database_key.h"
#include "frame/json_writer.h"

namespace catalog::content {

namespace {
constexpr int64_t kCacheWindowMs = 5000;
constexpr int64_t kFreshGuideWindowSec = 3;

// The guide keeps its channel ids lower-cased, so the catalogue's ids are
// lower-cased before they are compared.
const std::string& coverage_sql() {
  static const std::string sql =
      "SELECT p.name AS providerName, COUNT(*) AS totalChannels, "
      "SUM(CASE WHEN c.epg_id IS NOT NULL AND c.epg_id != '' THEN 1 ELSE 0 END) AS channelsWithEpgId, "
      "SUM(CASE WHEN c.epg_id IS NOT NULL AND c.epg_id != '' AND EXISTS ("
      "SELECT 1 FROM epgdb.events e WHERE e.epgChannelId = LOWER(c.epg_id) LIMIT 1"
      ") THEN 1 ELSE 0 END) AS channelsWithEpgData "
      "FROM channels c JOIN providers p ON p.id = c.provider_id JOIN categories cat ON cat.id = c.category_id "
      "WHERE 1 " +
      visibility_filter("c", kLiveKind, false, false) + "GROUP BY p.name ORDER BY p.name;";
  return sql;
}

struct ProviderCoverage {
  int64_t total = 0;
  int64_t with_id = 0;
  int64_t with_data = 0;
};

double percent(int64_t part, int64_t total) { return total < 1 ? 0.0 : (100.0 / static_cast<double>(total)) * part; }

// Without a KEY clause the guide file would be read with the content file's
// own key; the two need not agree (a plain content file beside an encrypted
// guide reads as "file is not a database"), so the process's key is named:
// the held one, or none for a plain guide.
bool attach_guide(sqlite3* db, const std::string& guide_path) {
  std::optional<std::string> hex = crypto::held_key_hex();
  std::string literal = hex ? crypto::raw_key_literal(*hex) : std::string();
  Statement attach(db, "ATTACH DATABASE ? AS epgdb KEY ?;");
  attach.bind_text(1, guide_path);
  attach.bind_text(2, literal);
  const bool attached = attach.step() == SQLITE_DONE || sqlite_message(db).find("already in use") != std::string::npos;
  if (hex) crypto::wipe_text(*hex);
  crypto::wipe_text(literal);
  return attached;
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string ContentStore::get_epg_data_coverage_json(const std::string& guide_path) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!db) return "{}";
  const int64_t now_ms = steady_ms();
  const int64_t now_sec = unix_seconds();

  if (!attach_guide(db, guide_path)) return "{}";
  auto detach = [&] { exec_batch(db, "DETACH DATABASE epgdb;"); };

  int64_t stamp = -1;
  {
    Statement meta(db, "SELECT updatedAtSec FROM epgdb.meta WHERE id = 1;");
    if (meta.next_row()) stamp = meta.column_int64(0);
  }
  const bool same_guide_recently =
      stamp >= 0 && stamp == epg_coverage_stamp && now_ms - epg_coverage_time < kCacheWindowMs;
  const bool guide_being_written = stamp > 0 && now_sec - stamp < kFreshGuideWindowSec && !epg_coverage_json.empty();
  if (same_guide_recently || guide_being_written) {
    detach();
    return epg_coverage_json;
  }

  std::unordered_map<std::string, ProviderCoverage> providers;
  int64_t total = 0;
  int64_t covered = 0;
  {
    Statement stmt(db, coverage_sql());
    if (!stmt.ok()) {
      detach();
      return "{}";
    }
    while (stmt.next_row()) {
      ProviderCoverage& entry = providers[stmt.column_text(0)];
      entry.total = stmt.column_int64(1);
      entry.with_id = stmt.column_int64(2);
      entry.with_data = stmt.column_int64(3);
      total += entry.total;
      covered += entry.with_data;
    }
  }

  json::JsonWriter w;
  w.begin_object();
  w.field_double("overallCoverage", percent(covered, total));
  w.field_int("totalChannels", total);
  w.field_int("channelsWithEpg", covered);
  w.key("providerCoverage");
  w.begin_object();
  for (const auto& [name, entry] : providers) {
    w.key(name.c_str());
    w.begin_object();
    w.field_double("coverage", percent(entry.with_data, entry.total));
    w.field_int("totalChannels", entry.total);
    w.field_int("channelsWithEpgId", entry.with_id);
    w.field_int("channelsWithEpgData", entry.with_data);
    w.end_object();
  }
  w.end_object();
  w.key("cacheAge");
  w.begin_object();
  w.end_object();
  w.end_object();

  epg_coverage_json = w.take();
  epg_coverage_stamp = stamp;
  epg_coverage_time = now_ms;
  detach();
  return epg_coverage_json;
}

}  // namespace catalog::content
