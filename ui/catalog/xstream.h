#pragma once
// The catalogue item record of the UI (a live channel, a movie or an
// episode) with the panel's keys. Plain value; any thread.

#include <cstdint>

#include <QString>

namespace app {

struct XStream {
  QString name;
  QString streamId;
  QString streamIcon;
  QString epgChannelId;
  QString categoryId;
  QString streamType;  // "live", "vod", "movie", "series"
  QString seriesId;
  QString seriesName;
  QString seriesYear;
  QString link;
  QString containerExtension;
  QString directSource;
  std::int64_t num = 0;
  std::int64_t added = 0;
  std::int64_t tvArchive = 0;
  std::int64_t tvArchiveDuration = 0;

  bool operator==(const XStream&) const = default;
};

}  // namespace app
