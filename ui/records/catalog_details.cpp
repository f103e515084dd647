/*
 * Turns the detail answers for series, movies and channel places into plain values and back. Each
 * reader wraps its object in a `JsonReader`, asks for fields by key with a default where one is
 * allowed, and hands nested objects to the reader of their own record. An exception from a nested
 * record is not caught on the way, so one bad episode fails the whole series. The writers use the
 * same keys as the readers, so a key changed on one side must be changed on the other.
 */
#include "records/catalog_details.h"

#include <QJsonArray>

#include "records/record_json.h"
#include "rest/json_reader.h"

namespace app::catalog {

using toolkit::JsonReader;

// No field is required: an empty object gives empty texts, a rating of 0.0 and no trailer.
SeriesInfoDto SeriesInfoDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesInfoDto d;
  d.name = r.text({"name"}, {});
  d.plot = r.text({"plot"}, {});
  d.cast = r.text({"cast"}, {});
  d.director = r.text({"director"}, {});
  d.genre = r.text({"genre"}, {});
  d.releaseDate = r.text({"releaseDate"}, {});
  d.rating = r.real({"rating"}, 0.0);
  d.cover = r.text({"cover"}, {});
  // Kept optional, so a missing trailer stays distinct from an empty one; `toJson` writes the
  // missing one as null, which reads back as none.
  d.youtubeTrailer = r.optionalText({"youtubeTrailer"});
  d.backdropPath = textsOfAny(r.array({"backdropPath"}));
  return d;
}

QJsonObject SeriesInfoDto::toJson() const {
  return {{"name", name},   {"plot", plot},
          {"cast", cast},   {"director", director},
          {"genre", genre}, {"releaseDate", releaseDate},
          {"rating", rating}, {"cover", cover},
          {"youtubeTrailer", orNull(youtubeTrailer)}, {"backdropPath", toArray(backdropPath)}};
}

SeriesSeasonDto SeriesSeasonDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesSeasonDto d;
  d.name = r.text({"name"}, {});
  // A season without a number reads as 0 and cannot be told from one numbered 0.
  d.seasonNumber = r.integer({"seasonNumber"}, 0);
  d.episodeCount = r.integer({"episodeCount"}, 0);
  d.cover = r.text({"cover"}, {});
  d.overview = r.text({"overview"}, {});
  d.airDate = r.text({"airDate"}, {});
  return d;
}

QJsonObject SeriesSeasonDto::toJson() const {
  return {{"name", name},   {"seasonNumber", seasonNumber}, {"episodeCount", episodeCount},
          {"cover", cover}, {"overview", overview},         {"airDate", airDate}};
}

SeriesEpisodeInfoDto SeriesEpisodeInfoDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesEpisodeInfoDto d;
  d.plot = r.text({"plot"}, {});
  d.duration = r.text({"duration"}, {});
  d.rating = r.real({"rating"}, 0.0);
  d.releaseDate = r.text({"releaseDate"}, {});
  d.movieImage = r.text({"movieImage"}, {});
  return d;
}

QJsonObject SeriesEpisodeInfoDto::toJson() const {
  return {{"plot", plot},
          {"duration", duration},
          {"rating", rating},
          {"releaseDate", releaseDate},
          {"movieImage", movieImage}};
}

SeriesEpisodeDto SeriesEpisodeDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesEpisodeDto d;
  // An episode without an id is not rejected; it arrives with an empty one.
  d.id = r.text({"id"}, {});
  d.season = r.integer({"season"}, 0);
  d.episodeNum = r.integer({"episodeNum"}, 0);
  d.title = r.text({"title"}, {});
  d.containerExtension = r.text({"containerExtension"}, {});
  d.directSource = r.text({"directSource"}, {});
  // Without "info" the field stays unset, while an empty object gives a set record full of
  // defaults. `toJson` keeps the two apart.
  if (auto info = r.child({"info"})) d.info = SeriesEpisodeInfoDto::fromJson(info->object());
  return d;
}

// The "info" key is written in either case. Both arms of the conditional are `QJsonValue`, since
// it needs one common type, and a default-made `QJsonValue` is null.
QJsonObject SeriesEpisodeDto::toJson() const {
  return {{"id", id},
          {"season", season},
          {"episodeNum", episodeNum},
          {"title", title},
          {"containerExtension", containerExtension},
          {"directSource", directSource},
          {"info", info ? QJsonValue(info->toJson()) : QJsonValue()}};
}

SeriesDetailsDto SeriesDetailsDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SeriesDetailsDto d;
  // The one part that must be there: without "info" the read fails here, before the lists are
  // looked at. "seasons" and "episodes" may be absent and then stay empty.
  d.info = SeriesInfoDto::fromJson(requiredChild(r, "info").object());
  for (const QJsonValue& season : r.array({"seasons"})) {
    // Needed because `toObject()` on another type quietly returns an empty object, which would
    // pass as a season full of defaults.
    if (!season.isObject()) throw toolkit::JsonReadError("a season is not an object");
    d.seasons.append(SeriesSeasonDto::fromJson(season.toObject()));
  }
  if (auto episodes = r.child({"episodes"})) {
    // Bound once, so that `begin()` and `end()` belong to the same object.
    const QJsonObject& byKey = episodes->object();
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
      // As with the seasons, `toArray()` on another type would give an empty list and hide the bad
      // value.
      if (!it.value().isArray()) throw toolkit::JsonReadError("a season's episodes are not a list");
      // The key is kept as text and not compared with `seasons`. For example {"1":[a,b],"2":[]}
      // gives two entries, the first with two episodes and the second with none.
      SeasonEpisodes season{it.key(), {}};
      for (const QJsonValue& episode : it.value().toArray()) {
        if (!episode.isObject()) throw toolkit::JsonReadError("an episode is not an object");
        season.episodes.append(SeriesEpisodeDto::fromJson(episode.toObject()));
      }
      d.episodes.append(std::move(season));
    }
  }
  return d;
}

QJsonObject SeriesDetailsDto::toJson() const {
  // Both parts come from one shared helper, as an array for the seasons and an object for the
  // episodes.
  const auto [seasonList, episodeMap] = seasonsAndEpisodesJson(seasons, episodes);
  return {{"info", info.toJson()}, {"seasons", seasonList}, {"episodes", episodeMap}};
}

VodInfoDto VodInfoDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  VodInfoDto d;
  d.title = r.text({"title"}, {});
  d.plot = r.text({"plot"}, {});
  d.cast = r.text({"cast"}, {});
  d.director = r.text({"director"}, {});
  d.genre = r.text({"genre"}, {});
  d.releaseDate = r.text({"releaseDate"}, {});
  d.duration = r.text({"duration"}, {});
  d.rating = r.real({"rating"}, 0.0);
  d.youtubeTrailer = r.optionalText({"youtubeTrailer"});
  d.backdropPath = textsOfAny(r.array({"backdropPath"}));
  // 0 stands for no id given.
  d.tmdbId = r.integer({"tmdbId"}, 0);
  return d;
}

QJsonObject VodInfoDto::toJson() const {
  return {{"title", title},
          {"plot", plot},
          {"cast", cast},
          {"director", director},
          {"genre", genre},
          {"releaseDate", releaseDate},
          {"duration", duration},
          {"rating", rating},
          {"youtubeTrailer", orNull(youtubeTrailer)},
          {"backdropPath", toArray(backdropPath)},
          {"tmdbId", tmdbId}};
}

VodDataDto VodDataDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  VodDataDto d;
  // The only required field of this record; without it the read throws instead of giving a movie
  // with stream id 0.
  d.streamId = r.requiredInteger({"streamId"});
  d.name = r.text({"name"}, {});
  d.containerExtension = r.text({"containerExtension"}, {});
  d.directSource = r.text({"directSource"}, {});
  return d;
}

QJsonObject VodDataDto::toJson() const {
  return {{"streamId", streamId},
          {"name", name},
          {"containerExtension", containerExtension},
          {"directSource", directSource}};
}

VodDetailsDto VodDetailsDto::fromJson(const QJsonObject& json) {
  // Both children must be present and readable. Braced initialisers run from left to right, so
  // when both are bad the error is the one about "info".
  const JsonReader r(json);
  return {VodInfoDto::fromJson(requiredChild(r, "info").object()),
          VodDataDto::fromJson(requiredChild(r, "movieData").object())};
}

QJsonObject VodDetailsDto::toJson() const { return {{"info", info.toJson()}, {"movieData", movieData.toJson()}}; }

ChannelLocationDto ChannelLocationDto::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // The values fill the struct by position. The first two are both `QString`, so swapping those
  // fields in the declaration would still compile and mix them up.
  return {r.requiredText({"providerName"}), r.requiredText({"categoryIndex"}), r.requiredInteger({"channelIndex"})};
}

QJsonObject ChannelLocationDto::toJson() const {
  return {{"providerName", providerName}, {"categoryIndex", categoryIndex}, {"channelIndex", channelIndex}};
}

}  // namespace app::catalog
