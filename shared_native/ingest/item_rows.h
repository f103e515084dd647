#pragma once
// The item rows every ingest writes, and the store's cached statements that
// write them. Rows hold views: the texts must stay alive until insert_*
// returns (they are bound without a copy and the statement is reset after
// its step), so the next row may reuse the buffers.
// insert_* prepares the statement on first use and answers step_insert's
// result (true: written; storage failures throw).

#include <cstdint>
#include <string_view>

#include "content/content_store.h"

namespace catalog::content {

struct ChannelRow {
  int64_t category_id = -1;
  std::string_view name, logo, epg_id, stream_url, channel_number;
  int64_t stream_id = 0;
  bool is_adult = false;
  int32_t tv_archive = 0;
  int32_t tv_archive_duration = 0;
};

struct VodRow {
  int64_t category_id = -1;
  int64_t stream_id = 0;
  std::string_view name, logo, container_extension;
  double rating = 0.0;
  int64_t added_time = 0;
  bool is_adult = false;
};

struct SeriesRow {
  int64_t category_id = -1;
  std::string_view series_id, name, cover, plot, cast, director, genre, release_date;
  double rating = 0.0;
  int64_t last_modified = 0;
  bool is_adult = false;
};

// The category rows of a panel's category answer: a name of its own replaces
// the source-id placeholder an item ingest created, never the other way.
inline constexpr const char* kCategoryUpsertSql =
    "INSERT INTO categories (provider_id, type, source_id, name, is_adult) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(provider_id, type, source_id) DO UPDATE SET name = excluded.name, is_adult = excluded.is_adult "
    "WHERE excluded.name != categories.source_id OR categories.name = categories.source_id;";
bool upsert_category(ContentStore& store, sqlite3_stmt* upsert, int64_t provider_id, std::string_view kind,
                     std::string_view source_id, std::string_view name, bool is_adult);

void prepare_channel_insert(ContentStore& store);
void prepare_vod_insert(ContentStore& store);
void prepare_series_insert(ContentStore& store);

bool insert_channel(ContentStore& store, int64_t provider_id, int64_t generation, const ChannelRow& row);
bool insert_vod(ContentStore& store, int64_t provider_id, int64_t generation, const VodRow& row);
bool insert_series(ContentStore& store, int64_t provider_id, int64_t generation, const SeriesRow& row);

}  // namespace catalog::content
