#pragma once
// A series with its seasons and episodes in the panel's form: `XSeries`,
// `XSeriesInfo`, `XSeason`, `XSeriesEpisode` and an episode's `XInfo`.
// Converted from the core's series details (`fromDto`), read from panel
// JSON where the panel's form is stored (`XSeriesEpisode`, `XInfo`), and
// written with `toJson`. Readers throw `toolkit::JsonReadError` (or
// `ConversionError`) for a value of the wrong type. Plain values; any thread.

#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "records/catalog_details.h"

namespace app::catalog {

struct XInfo {
  QString added;
  std::int64_t durationSecs = 0;
  QString duration;
  QString name;
  QString releaseDate;  // "releasedate"
  QString plot;
  QString cover;
  double rating = 0;
  std::int64_t rating5based = 0;
  QString genre;

  static XInfo fromJson(const QJsonObject& json);
  static XInfo fromDto(const SeriesEpisodeDto& episode);
  QJsonObject toJson() const;
  bool operator==(const XInfo&) const = default;
};

struct XSeriesEpisode {
  QString added;
  QString containerExtension;
  QString directSource;
  std::int64_t episodeNum = 0;
  QString id;
  std::int64_t season = 0;
  QString title;
  std::optional<XInfo> info;
  std::optional<std::int64_t> progressMs;  // resume position; written, never read

  // "info" must be present: an object is read, an empty object or list is none.
  static XSeriesEpisode fromJson(const QJsonObject& json);
  static XSeriesEpisode fromDto(const SeriesEpisodeDto& episode);
  QJsonObject toJson() const;
  bool operator==(const XSeriesEpisode&) const = default;
};

struct XSeason {
  QString airDate;
  std::int64_t episodeCount = 0;
  std::int64_t id = 0;
  QString name;
  QString overview;
  std::int64_t seasonNumber = 0;
  QString cover;
  QString coverBig;

  static XSeason fromDto(const SeriesSeasonDto& season);
  QJsonObject toJson() const;
  bool operator==(const XSeason&) const = default;
};

class XSeriesInfo {
 public:
  XSeriesInfo() = default;
  XSeriesInfo(QString cast, QString categoryId, QString cover, QString director, QString genre, double rating,
              QString name, QString plot, QString releaseDate, QString seriesId, QString youtubeTrailer,
              QStringList backdropPath, std::optional<QJsonValue> dbId = std::nullopt);

  QString cast;
  QString categoryId;
  QString cover;
  QString director;
  QString episodeRunTime;
  QString genre;
  std::int64_t lastModified = 0;
  QString name;
  std::int64_t num = 0;
  QString plot;
  double rating = 0;
  QString releaseDate;
  QString seriesId;
  QString streamType = QStringLiteral("series");
  QString youtubeTrailer;
  QStringList backdropPath;    // written as one JSON text
  std::optional<QJsonValue> dbId;

  static XSeriesInfo fromDto(const SeriesInfoDto& info, const QString& seriesId);
  QJsonObject toJson() const;
  // Same series: same name and series id.
  bool operator==(const XSeriesInfo& other) const { return name == other.name && seriesId == other.seriesId; }
};

size_t qHash(const XSeriesInfo& info, size_t seed = 0);

struct XSeries {
  struct SeasonEpisodes {
    QString seasonKey;
    QList<XSeriesEpisode> episodes;
    bool operator==(const SeasonEpisodes&) const = default;
  };
  QList<XSeason> seasons;
  XSeriesInfo info;
  QList<SeasonEpisodes> episodes;

  static XSeries fromDto(const SeriesDetailsDto& details, const QString& seriesId);
  QJsonObject toJson() const;
  bool operator==(const XSeries& other) const { return info == other.info; }
};

inline size_t qHash(const XSeries& series, size_t seed = 0) { return qHash(series.info, seed); }

}  // namespace app::catalog
