/*
 * Reads six totals over the whole catalogue with one statement of scalar subqueries and writes
 * them as a flat JSON object. Category totals count each row of their type, while item totals go
 * through the provider row to match its generation. Neither looks at hidden or adult flags. A null
 * database, a statement that fails to prepare and a missing row give "{}".
 */
#include "content/catalog_reads.h"
#include "content/sqlite_statement.h"
#include "frame/json_writer.h"

namespace catalog::content {

// Items count in their provider's current generation only: a sync keeps
// the previous one beside it until the next.
const char* const kCatalogStatsSql =
    "SELECT (SELECT COUNT(*) FROM categories WHERE type='live') AS totalCategories, "
    "(SELECT COUNT(*) FROM channels c JOIN providers p ON p.id = c.provider_id AND c.generation = p.live_generation) "
    "AS totalChannels, (SELECT COUNT(*) FROM categories WHERE type='vod') AS totalVodCategories, "
    "(SELECT COUNT(*) FROM vod v JOIN providers p ON p.id = v.provider_id AND v.generation = p.vod_generation) "
    "AS totalVodItems, (SELECT COUNT(*) FROM categories WHERE type='series') AS totalSeriesCategories, "
    "(SELECT COUNT(*) FROM series s JOIN providers p ON p.id = s.provider_id AND s.generation = p.series_generation) "
    "AS totalSeriesItems;";

std::string catalog_stats_json(sqlite3* db) {
  if (!db) return "{}";
  Statement stmt(db, kCatalogStatsSql);
  if (!stmt.ok() || !stmt.next_row()) return "{}";
  json::JsonWriter w;
  w.begin_object();
  // The names stand in the order of the select list, since the values are read by index and the AS
  // names are not consulted.
  const char* names[] = {"totalCategories",    "totalChannels",         "totalVodCategories",
                         "totalVodItems",      "totalSeriesCategories", "totalSeriesItems"};
  for (int i = 0; i < 6; ++i) w.field_int(names[i], stmt.column_int64(i));
  w.end_object();
  return w.take();
}

}  // namespace catalog::content
