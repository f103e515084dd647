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

void prepare_channel_insert(ContentStore& store);
void prepare_vod_insert(ContentStore& store);
void prepare_series_insert(ContentStore& store);

bool insert_channel(ContentStore& store, int64_t provider_id, int64_t generation, const ChannelRow& row);
bool insert_vod(ContentStore& store, int64_t provider_id, int64_t generation, const VodRow& row);
bool insert_series(ContentStore& store, int64_t provider_id, int64_t generation, const SeriesRow& row);

}  // namespace catalog::content
