#pragma once
// The catalogue reads that the management API serves, as functions of a
// connection, so that they run either on the store's own connection (under
// its lock, through ContentStore::with_connection or the ContentStore
// members that wrap them) or on a reader connection of
// their own (read_connections.h) that never waits for an ingest holding the
// store's lock: in WAL mode a reader sees the last committed catalogue while
// the writer works.
//
// Every function takes a connection that the caller holds alone for the
// call; a null connection gives the empty answer ("[]", "{}", nothing or no
// rows). Request text reaches a statement only as a bound value. The `*_sql`
// texts are the statements as prepared, with `?` for category id, limit and
// offset in that order (the benchmark hands them to the sqlite3 shell).

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/records.h"

namespace catalog::content {

std::string channels_page_sql(bool include_hidden, bool include_adult, const std::string& sort);
std::string vod_page_sql(bool include_hidden, bool include_adult, const std::string& sort);
std::string series_page_sql(bool include_hidden, bool include_adult, const std::string& sort);

std::string channels_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                               bool include_adult, const std::string& sort);
std::string vod_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                          bool include_adult, const std::string& sort);
std::string series_page_json(sqlite3* db, int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                             bool include_adult, const std::string& sort);

std::string category_index_json(sqlite3* db, const std::string& type, bool include_hidden, bool include_adult,
                                const std::string& sort);
std::string category_summaries_json(sqlite3* db, bool include_hidden, bool include_adult, const std::string& sort);

// Full-text search of one kind over the connection's current indexes; the
// ContentStore members rebuild an index that an ingest made stale first. On
// a reader connection a stale index misses only items added since it was
// built (row ids are never reused).
std::string search_channels_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                                 bool include_adult);
std::string search_vod_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                            bool include_adult);
std::string search_series_json(sqlite3* db, const std::string& query, int limit, int offset, bool include_hidden,
                               bool include_adult);

// The six counts of every row (all providers and generations, hidden and
// adult rows included; "totalCategories" counts live categories only).
extern const char* const kCatalogStatsSql;
// {"totalCategories","totalChannels","totalVodCategories","totalVodItems",
// "totalSeriesCategories","totalSeriesItems"}; "{}" when the statement does
// not prepare or yields no row.
std::string catalog_stats_json(sqlite3* db);

// --- Single rows of the current generation (catalog_details.cpp). A
// `provider_id` limits the read to that provider; without one every
// provider's current rows count.

// The series named by `id`: a text of digits that fits 64 bits names a row
// id or a series id (the row id wins), any other text a series id only; the
// lowest row id among equals. `rating` is 0 unless the stored value is a
// number.
std::optional<SeriesRecord> current_series(sqlite3* db, const std::string& id, std::optional<int64_t> provider_id);
// The movie whose row id is `row_id` (`rating` as above).
std::optional<VodRecord> current_vod(sqlite3* db, int64_t row_id, std::optional<int64_t> provider_id);
// The provider's current movie of that panel stream id: the row a list read
// before the last sync named by an id that sync replaced.
std::optional<VodRecord> current_vod_by_stream(sqlite3* db, int64_t provider_id, int64_t stream_id);

// Where a live channel sits in its category's page: channel_location.h.

// --- The hidden-item lists of the filter page (filter_lists.cpp). Hidden
// rows are listed with their flag; adult ones stay out while the provider
// filters them. Ordered by row id.
struct FilterCategory {
  int64_t id = 0;
  std::string source_id;
  std::string name;
  bool hidden = false;
};
// The provider's live categories.
std::vector<FilterCategory> filter_categories(sqlite3* db, int64_t provider_id);

struct FilterChannel {
  int64_t id = 0;
  std::string name;
  int64_t stream_id = 0;
  std::string epg_id;
  std::string stream_url;
  std::string channel_number;
  bool hidden = false;
};
// The current channels of one category.
std::vector<FilterChannel> filter_channels(sqlite3* db, int64_t category_id);

// What the provider hides: category names (every kind, in the table's
// order) and hidden channels of every generation with their category's
// source id (channels without a category row are left out).
struct HiddenChannel {
  int64_t stream_id = 0;
  std::string category_source_id;
};
struct HiddenFilters {
  std::vector<std::string> category_names;
  std::vector<HiddenChannel> channels;
};
HiddenFilters hidden_filters(sqlite3* db, int64_t provider_id);

}  // namespace catalog::content
