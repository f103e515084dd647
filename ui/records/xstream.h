#pragma once
// A movie or series item with the panel's keys (`XStream`), as the screens,
// playback, history and downloads pass it around. Read from panel-style JSON
// (numbers given as text are accepted where panels do so), built field by
// field, written back with `toJson` for the preferences and the messages
// between windows. `fromJson` throws `toolkit::JsonReadError` (or
// `ConversionError`) for a value of the wrong type. Plain value; any thread.

#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QString>

namespace app::catalog {

struct XStream {
  QString name;
  QString streamId;            // "stream_id", else "id"; any value as text
  QString streamIcon;          // "stream_icon", else "icon"
  QString epgChannelId;
  QString categoryId;
  QString streamType;          // "live", "movie", "series"
  QString containerExtension;
  QString seriesId;
  QString seriesName;
  QString seriesYear;
  std::optional<std::int64_t> dbId;  // the core's row id when known
  std::int64_t num = 0;
  // "rating"; when that is 0, twice a positive "rating_5based".
  double rating = 0;
  std::int64_t added = 0;
  QString directSource;
  QString link;

  static XStream fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const XStream&) const = default;
};

}  // namespace app::catalog
