#pragma once
// The record of one download, its status and its JSON form, the text in which
// items cross the function table in both directions.
//
// Plain values: copies carry every field. The manager guards the items it
// owns with its items lock; these functions take no locks.

#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::downloads {

enum class DownloadStatus : int32_t {
  queued = 0,
  downloading = 1,
  paused = 2,
  completed = 3,
  failed = 4,
  canceled = 5,
};

const char* status_name(DownloadStatus status);
// Every text but the five other names, "queued" included, gives queued.
DownloadStatus parse_status(std::string_view name);

// Escapes tab, LF, CR, the double quote and the backslash with a backslash,
// other bytes below 0x20 as \u00xx; every byte from 0x20 up is copied.
std::string json_escape(std::string_view text);

// Six significant digits, fixed or exponent notation whichever is shorter
// (as printf's %g), independent of the process locale.
std::string format_speed(double speed_bps);

struct DownloadItem {
  std::string id;
  std::string provider_name;
  std::string title;
  std::string url;
  std::string local_path;
  std::string stream_type;
  std::string stream_id;
  int64_t db_id = -1;
  int64_t added_at_ms = 0;
  std::string series_id;
  int64_t series_db_id = -1;
  std::string series_name;
  std::string series_year;
  int32_t series_season_number = 0;
  int32_t series_episode_number = 0;
  std::string stream_icon;
  std::string category_id;
  std::string container_extension;
  std::string headers_json;
  int64_t bytes_total = 0;
  int64_t bytes_downloaded = 0;
  double speed_bps = 0;
  DownloadStatus status = DownloadStatus::queued;
  std::string error;
  int64_t completed_at_ms = 0;
  bool is_hls = false;
  int32_t hls_segments_total = 0;
  int32_t hls_segments_downloaded = 0;

  // One compact object with the 28 fields in declaration order.
  std::string to_json() const;
  // Each known key that is present and not null sets its field; other keys
  // are ignored. Throws std::invalid_argument when the text is not a JSON
  // object or a key holds a value of the wrong type.
  static DownloadItem from_json(std::string_view text);
};

}  // namespace catalog::downloads
