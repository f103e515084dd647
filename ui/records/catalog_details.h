#pragma once
// The detail records of the core's catalogue answers: a series with its
// seasons and episodes, a movie, and a channel's place in the browse tree.
// Same reading rules as the summaries (catalog_summaries.h): keys tried in
// order, defaults for absent or null, `toolkit::JsonReadError` for a missing
// required field or a value of the wrong type; a rating given as an integer
// is a real number, given as text it fails. Immutable values; any thread.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace app::catalog {

struct SeriesInfoDto {
  QString name, plot, cast, director, genre, releaseDate;
  double rating = 0.0;
  QString cover;
  std::optional<QString> youtubeTrailer;
  QStringList backdropPath;  // text form of each element

  static SeriesInfoDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesInfoDto&) const = default;
};

struct SeriesSeasonDto {
  QString name;
  qint64 seasonNumber = 0;
  qint64 episodeCount = 0;
  QString cover, overview, airDate;

  static SeriesSeasonDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesSeasonDto&) const = default;
};

struct SeriesEpisodeInfoDto {
  QString plot, duration;
  double rating = 0.0;
  QString releaseDate, movieImage;

  static SeriesEpisodeInfoDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesEpisodeInfoDto&) const = default;
};

struct SeriesEpisodeDto {
  QString id;  // the provider's episode id
  qint64 season = 0;
  qint64 episodeNum = 0;
  QString title, containerExtension, directSource;
  std::optional<SeriesEpisodeInfoDto> info;  // written as null when none

  static SeriesEpisodeDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesEpisodeDto&) const = default;
};

struct SeriesDetailsDto {
  struct SeasonEpisodes {
    QString seasonKey;
    QList<SeriesEpisodeDto> episodes;
    bool operator==(const SeasonEpisodes&) const = default;
  };

  SeriesInfoDto info;                // "info" (required object)
  QList<SeriesSeasonDto> seasons;
  // Season key → episodes; JSON objects reach us with their keys sorted as
  // text, so "10" comes before "2": callers order seasons by number.
  QList<SeasonEpisodes> episodes;

  static SeriesDetailsDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const SeriesDetailsDto&) const = default;
};

struct VodInfoDto {
  QString title, plot, cast, director, genre, releaseDate;
  QString duration;  // as the panel writes it ("01:30:00"), empty when it gives none
  double rating = 0.0;
  std::optional<QString> youtubeTrailer;
  QStringList backdropPath;
  qint64 tmdbId = 0;

  static VodInfoDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const VodInfoDto&) const = default;
};

struct VodDataDto {
  qint64 streamId = 0;  // required
  QString name, containerExtension, directSource;

  static VodDataDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const VodDataDto&) const = default;
};

struct VodDetailsDto {
  VodInfoDto info;        // "info" (required object)
  VodDataDto movieData;   // "movieData" (required object)

  static VodDetailsDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const VodDetailsDto&) const = default;
};

// Where a channel sits: its provider, the provider's id of its category and
// its position in that category's page (from 0). All three required.
struct ChannelLocationDto {
  QString providerName;
  QString categoryIndex;
  qint64 channelIndex = 0;

  static ChannelLocationDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const ChannelLocationDto&) const = default;
};

}  // namespace app::catalog
