#pragma once
// The catalogue reads that the management API serves, as functions of a
// connection, so that they run either on the store's own connection (under
// its lock, through the ContentStore members) or on a reader connection of
// their own (read_connections.h) that never waits for an ingest holding the
// store's lock: in WAL mode a reader sees the last committed catalogue while
// the writer works.
//
// Every function takes a connection that the caller holds alone for the
// call; a null connection gives the empty answer ("[]" or "{}"). The `*_sql`
// texts are the statements as prepared, with `?` for category id, limit and
// offset in that order (the benchmark hands them to the sqlite3 shell).

#include <sqlite3.h>

#include <cstdint>
#include <string>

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

}  // namespace catalog::content
