#pragma once
// Plain value types that the content store hands out and takes in. Texts are
// owned strings; a NULL text column reads as "", a NULL number as 0.

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::content {

// The columns a sync writes back; a column left empty keeps its stored value.
struct ProviderSyncColumns {
  std::optional<int64_t> last_updated;
  std::optional<int64_t> last_epg_updated;
  std::optional<std::string> last_sync_status;
  std::optional<std::string> supported_content_types;
};

// One row of `providers`. The flags read true when the stored integer is not 0.
struct ProviderRecord {
  int64_t id = 0;
  std::string name;
  std::string type;  // "xtream", "m3u", "hdhomerun": read through provider_kind.h
  std::string url;
  std::string username;
  std::string password;
  std::string m3u_url;
  std::string xmltv_url;
  bool is_m3u8 = false;
  bool enabled = true;
  bool epg_enabled = true;
  int64_t last_updated = 0;      // Unix seconds
  int64_t last_epg_updated = 0;  // Unix seconds
  std::string last_sync_status;
  bool filter_adult = false;
  std::string homerun_device_id;
  std::string supported_content_types;
  std::string uuid;
  int64_t live_generation = 0;
  int64_t vod_generation = 0;
  int64_t series_generation = 0;
  bool vod_enabled = true;  // movies and series of the provider are offered
};

struct CategoryRecord {
  int64_t id = 0;
  int64_t provider_id = 0;
  std::string type;
  std::string source_id;
  std::string name;
};

struct ChannelRecord {
  int64_t id = 0;
  int64_t provider_id = 0;
  int64_t category_id = 0;
  int64_t stream_id = 0;
  std::string name;
  std::string logo;
  std::string epg_id;
  std::string stream_url;
  std::string channel_number;
  int32_t tv_archive = 0;
  int32_t tv_archive_duration = 0;
};

struct VodRecord {
  int64_t id = 0;
  int64_t provider_id = 0;
  int64_t category_id = 0;
  int64_t stream_id = 0;
  std::string name;
  std::string logo;
  std::string container_extension;
  double rating = 0;
  int64_t added_time = 0;
};

struct SeriesRecord {
  int64_t id = 0;
  int64_t provider_id = 0;
  int64_t category_id = 0;
  std::string series_id;
  std::string name;
  std::string cover;
  std::string plot;
  std::string cast;
  std::string director;
  std::string genre;
  std::string release_date;
  double rating = 0;
  int64_t last_modified = 0;
};

}  // namespace catalog::content
