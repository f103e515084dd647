// The filter page's lists: a provider's live categories and a category's
// channels with their hidden flags, and what the provider hides.
#include "content/catalog_reads.h"
#include "content/sqlite_statement.h"

namespace catalog::content {

// Hidden categories stay in the list with their flag set; only adult ones are left out, and only
// while the provider's filter_adult is on. An unknown provider and a null connection both give an
// empty list.
std::vector<FilterCategory> filter_categories(sqlite3* db, int64_t provider_id) {
  std::vector<FilterCategory> out;
  if (!db) return out;
  Statement stmt(db,
                 "SELECT c.id, c.source_id, c.name, c.hidden FROM categories c JOIN providers p ON p.id = "
                 "c.provider_id WHERE c.provider_id = ? AND c.type = 'live' AND (p.filter_adult = 0 OR c.is_adult = "
                 "0) ORDER BY c.id;");
  stmt.bind_int64(1, provider_id);
  while (stmt.next_row()) {
    out.push_back({stmt.column_int64(0), stmt.column_text(1), stmt.column_text(2), stmt.column_flag(3)});
  }
  return out;
}

// The provider is found through each channel's own row, so the category id is enough. Only rows of
// the provider's current live generation count: with live_generation 7, a channel still marked 6
// is not listed.
std::vector<FilterChannel> filter_channels(sqlite3* db, int64_t category_id) {
  std::vector<FilterChannel> out;
  if (!db) return out;
  Statement stmt(db,
                 "SELECT t.id, t.name, t.stream_id, t.epg_id, t.stream_url, t.channel_number, t.hidden FROM channels "
                 "t JOIN providers p ON p.id = t.provider_id WHERE t.category_id = ? AND t.generation = "
                 "p.live_generation AND (p.filter_adult = 0 OR t.is_adult = 0) ORDER BY t.id;");
  stmt.bind_int64(1, category_id);
  while (stmt.next_row()) {
    // Columns are read by position, so the SELECT order, these indexes and the field order of
    // FilterChannel must change together.
    out.push_back({stmt.column_int64(0), stmt.column_text(1), stmt.column_int64(2), stmt.column_text(3),
                   stmt.column_text(4), stmt.column_text(5), stmt.column_flag(6)});
  }
  return out;
}

// Neither query tests type, generation or the adult flag, so this can return more than the two
// lists above show. Categories are named by their text and channels by stream id plus the
// category's source id, not by row ids. The inner join leaves out a hidden channel whose category
// row does not exist.
HiddenFilters hidden_filters(sqlite3* db, int64_t provider_id) {
  HiddenFilters out;
  if (!db) return out;
  Statement categories(db, "SELECT name FROM categories WHERE provider_id = ? AND hidden = 1;");
  categories.bind_int64(1, provider_id);
  while (categories.next_row()) out.category_names.push_back(categories.column_text(0));
  Statement channels(db,
                     "SELECT t.stream_id, c.source_id FROM channels t JOIN categories c ON c.id = t.category_id "
                     "WHERE t.provider_id = ? AND t.hidden = 1;");
  channels.bind_int64(1, provider_id);
  while (channels.next_row()) out.channels.push_back({channels.column_int64(0), channels.column_text(1)});
  return out;
}

}  // namespace catalog::content
