/*
 * Finds a channel by stream id in its provider's live generation, then counts the channels of the
 * same category that come before it in the page order. That count is the zero-based index of the
 * channel. The second statement uses the row id, category and name read by the first.
 */
#include "content/channel_location.h"

#include "content/sqlite_statement.h"
#include "content/visibility_sql.h"

namespace catalog::content {

std::optional<ChannelLocation> find_channel_location(sqlite3* db, const ChannelLocationQuery& query) {
  if (!db) return std::nullopt;
  std::string find_sql =
      "SELECT c.id, c.category_id, c.name, p.name, cat.source_id FROM channels c "
      "JOIN providers p ON p.id = c.provider_id LEFT JOIN categories cat ON cat.id = c.category_id "
      "WHERE c.stream_id = ? AND c.generation = p.live_generation";
  if (query.provider_id) find_sql += " AND c.provider_id = ?";
  Statement find(db, find_sql + " ORDER BY c.id LIMIT 1;");
  find.bind_int64(1, query.stream_id);
  if (query.provider_id) find.bind_int64(2, *query.provider_id);
  // No match and a failed lookup both end here.
  if (!find.next_row()) return std::nullopt;
  const int64_t row_id = find.column_int64(0);
  const int64_t category_id = find.column_int64(1);
  const std::string name = find.column_text(2);
  ChannelLocation location{find.column_text(3), find.column_text(4), 0, name};

  // The same order as the page statement (content_browse.cpp): by name
  // without case, ties by row id; otherwise by row id.
  const bool alpha = query.sort == "alpha";
  std::string count_sql =
      "SELECT COUNT(*) FROM channels c JOIN providers p ON p.id = c.provider_id "
      "JOIN categories cat ON cat.id = c.category_id WHERE c.category_id = ? " +
      visibility_filter("c", kLiveKind, query.include_hidden, query.include_adult);
  // With alpha, a channel "bravo" of row id 9 comes after "alpha" and after "Bravo" of row id 2,
  // so its index is 2. Without it, only smaller row ids count.
  count_sql += alpha ? "AND (c.name < ? COLLATE NOCASE OR (c.name = ? COLLATE NOCASE AND c.id < ?));"
                     : "AND c.id < ?;";
  Statement count(db, count_sql);
  count.bind_int64(1, category_id);
  if (alpha) {
    count.bind_text(2, name);
    count.bind_text(3, name);
    count.bind_int64(4, row_id);
  } else {
    count.bind_int64(2, row_id);
  }
  // The index stays 0 if the count gives no row.
  if (count.next_row()) location.channel_index = count.column_int64(0);
  return location;
}

}  // namespace catalog::content
