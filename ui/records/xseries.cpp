/*
 * Builds the panel's form of a series from the core's details and writes it as JSON.
 * XSeries::fromDto drives the conversion: it passes seasons, series info and episodes to their own
 * fromDto, and toJson walks the same tree on the way out. Episodes and their info can also be read
 * from panel JSON, with texts going through JsonReader and numbers through the force conversions.
 * Fields that the core's details do not supply keep their default values.
 */
#include "records/xseries.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include "records/record_json.h"
#include "rest/json_reader.h"
#include "utils/value_conversions.h"

namespace app::catalog {

using toolkit::JsonReader;

namespace {
// Gives Undefined for an absent key, so the force conversions below also receive that value when a
// number is missing.
QJsonValue valueOf(const QJsonObject& json, const char* key) { return json.value(QLatin1String(key)); }
}  // namespace

XInfo XInfo::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  XInfo i;
  i.added = r.text({"added"}, {});
  i.durationSecs = forceInt(valueOf(json, "duration_secs"));
  i.duration = r.text({"duration"}, {});
  i.name = r.text({"name"}, {});
  // The key is all lower case here, unlike the "releaseDate" that XSeriesInfo::toJson writes.
  i.releaseDate = r.text({"releasedate"}, {});
  i.plot = r.text({"plot"}, {});
  i.cover = r.text({"cover"}, {});
  i.rating = forceDouble(valueOf(json, "rating"));
  i.rating5based = forceInt(valueOf(json, "rating_5based"));
  i.genre = r.text({"genre"}, {});
  return i;
}

// The name comes from the episode's own title, so an episode without details still gets a named
// info. The added text, seconds, five-based rating and genre stay at their defaults in both cases.
XInfo XInfo::fromDto(const SeriesEpisodeDto& episode) {
  XInfo i;
  i.name = episode.title;
  if (episode.info) {
    i.duration = episode.info->duration;
    i.releaseDate = episode.info->releaseDate;
    i.plot = episode.info->plot;
    i.cover = episode.info->movieImage;
    i.rating = episode.info->rating;
  }
  return i;
}

QJsonObject XInfo::toJson() const {
  return {{"added", added},
          {"duration_secs", static_cast<qint64>(durationSecs)},
          {"duration", duration},
          {"name", name},
          {"releasedate", releaseDate},
          {"plot", plot},
          {"cover", cover},
          {"rating", rating},
          {"rating_5based", static_cast<qint64>(rating5based)},
          {"genre", genre}};
}

XSeriesEpisode XSeriesEpisode::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  XSeriesEpisode e;
  e.added = r.requiredText({"added"});
  e.containerExtension = r.requiredText({"container_extension"});
  e.directSource = r.requiredText({"direct_source"});
  e.episodeNum = forceInt(valueOf(json, "episode_num"));
  e.id = r.requiredText({"id"});
  e.season = forceInt(valueOf(json, "season"));
  e.title = r.requiredText({"title"});
  // A missing key gives Undefined, which is neither object nor array and so reaches the throw, as
  // do null and a filled list like [1]. Both {} and [] leave the info unset.
  const QJsonValue info = valueOf(json, "info");
  if (info.isObject()) {
    if (!info.toObject().isEmpty()) e.info = XInfo::fromJson(info.toObject());
  } else if (!info.isArray() || !info.toArray().isEmpty()) {
    throw toolkit::JsonReadError("JSON field \"info\" is not an object");
  }
  return e;
}

XSeriesEpisode XSeriesEpisode::fromDto(const SeriesEpisodeDto& episode) {
  XSeriesEpisode e;
  e.containerExtension = episode.containerExtension;
  e.directSource = episode.directSource;
  e.episodeNum = episode.episodeNum;
  e.id = episode.id;
  e.season = episode.season;
  e.title = episode.title;
  // Set even when the core has no details for the episode, because the title is carried over;
  // fromJson, by contrast, can leave it unset.
  e.info = XInfo::fromDto(episode);
  return e;
}

// The optional fields keep their keys and are written as null when unset. Wrapping both branches
// in QJsonValue gives the conditional expression one type.
QJsonObject XSeriesEpisode::toJson() const {
  return {{"id", id},
          {"season", static_cast<qint64>(season)},
          {"title", title},
          {"episode_num", static_cast<qint64>(episodeNum)},
          {"container_extension", containerExtension},
          {"info", info ? QJsonValue(info->toJson()) : QJsonValue()},
          {"added", added},
          {"direct_source", directSource},
          {"progressMs", progressMs ? QJsonValue(static_cast<qint64>(*progressMs)) : QJsonValue()}};
}

XSeason XSeason::fromDto(const SeriesSeasonDto& season) {
  // Filled by position, so this list must follow the member order in the struct. The 0 is the id,
  // and the season's one cover serves as both cover and coverBig. Swapping two members of the same
  // type would still compile but put values in the wrong fields.
  return {season.airDate, season.episodeCount, 0, season.name, season.overview, season.seasonNumber,
          season.cover,   season.cover};
}

QJsonObject XSeason::toJson() const {
  return {{"air_date", airDate},
          {"episode_count", static_cast<qint64>(episodeCount)},
          {"id", static_cast<qint64>(id)},
          {"name", name},
          {"overview", overview},
          {"season_number", static_cast<qint64>(seasonNumber)},
          {"cover", cover},
          {"cover_big", coverBig}};
}

// The parameters share the members' names: inside each initialiser the moved name is the
// parameter. Code added to the body would see those moved-from parameters, not the members, unless
// it used this->. The run time, last modification, number and stream type are not parameters and
// keep their in-class defaults.
XSeriesInfo::XSeriesInfo(QString cast, QString categoryId, QString cover, QString director, QString genre,
                         double rating, QString name, QString plot, QString releaseDate, QString seriesId,
                         QString youtubeTrailer, QStringList backdropPath, std::optional<QJsonValue> dbId)
    : cast(std::move(cast)),
      categoryId(std::move(categoryId)),
      cover(std::move(cover)),
      director(std::move(director)),
      genre(std::move(genre)),
      name(std::move(name)),
      plot(std::move(plot)),
      rating(rating),
      releaseDate(std::move(releaseDate)),
      seriesId(std::move(seriesId)),
      youtubeTrailer(std::move(youtubeTrailer)),
      backdropPath(std::move(backdropPath)),
      dbId(std::move(dbId)) {}

XSeriesInfo XSeriesInfo::fromDto(const SeriesInfoDto& info, const QString& seriesId) {
  // The category is left empty, the series id comes from the caller, and a missing trailer becomes
  // an empty text.
  return XSeriesInfo(info.cast, QString(), info.cover, info.director, info.genre, info.rating, info.name, info.plot,
                     info.releaseDate, seriesId, info.youtubeTrailer.value_or(QString()), info.backdropPath);
}

// The backdrop list is serialised into a text of its own: the entries a.jpg and b.jpg become the
// string ["a.jpg","b.jpg"], which a reader has to parse a second time. An unset dbId is written as
// null.
QJsonObject XSeriesInfo::toJson() const {
  return {{"cast", cast},
          {"category_id", categoryId},
          {"cover", cover},
          {"director", director},
          {"episode_runtime", episodeRunTime},
          {"genre", genre},
          {"last_modified", static_cast<qint64>(lastModified)},
          {"name", name},
          {"num", static_cast<qint64>(num)},
          {"plot", plot},
          {"rating", rating},
          {"releaseDate", releaseDate},
          {"series_id", seriesId},
          {"stream_type", streamType},
          {"youtube_trailer", youtubeTrailer},
          {"backdropPath", QString::fromUtf8(QJsonDocument(toArray(backdropPath)).toJson(QJsonDocument::Compact))},
          {"db_id", dbId.value_or(QJsonValue())}};
}

// Uses the same name and series id as operator==; the hash of XSeries forwards here and must stay
// in step with both.
size_t qHash(const XSeriesInfo& info, size_t seed) { return seed ^ ::qHash(info.name) ^ ::qHash(info.seriesId); }

XSeries XSeries::fromDto(const SeriesDetailsDto& details, const QString& seriesId) {
  XSeries s;
  for (const auto& season : details.seasons) s.seasons.append(XSeason::fromDto(season));
  s.info = XSeriesInfo::fromDto(details.info, seriesId);
  // Episode groups are not matched against the seasons above: each keeps its key and order, even
  // if no season corresponds to it.
  for (const auto& season : details.episodes) {
    SeasonEpisodes converted{season.seasonKey, {}};
    for (const auto& episode : season.episodes) converted.episodes.append(XSeriesEpisode::fromDto(episode));
    s.episodes.append(std::move(converted));
  }
  return s;
}

QJsonObject XSeries::toJson() const {
  const auto [seasonList, episodeMap] = seasonsAndEpisodesJson(seasons, episodes);
  return {{"seasons", seasonList}, {"info", info.toJson()}, {"episodes", episodeMap}};
}

}  // namespace app::catalog
