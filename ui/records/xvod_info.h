#pragma once
// A movie's details in the panel's form: `XVodInfo` holding `XMovieInfo` and
// `XMovieData`, filled by the movie details page and written with `toJson`.
// Plain values; any thread.

#include <cstdint>

#include <QJsonObject>
#include <QString>

namespace app::catalog {

struct XMovieInfo {
  QString cast, director, genre, name, plot;
  double rating = 0;
  QString releaseDate;         // not written
  std::int64_t movieId = 0;    // the movie's stream id
  QString youtubeTrailer, description;
  std::int64_t tmdbId = 0;     // not written
  QString movieImage;

  QJsonObject toJson() const;
  // Same movie: same name and movie id.
  bool operator==(const XMovieInfo& other) const { return name == other.name && movieId == other.movieId; }
};

size_t qHash(const XMovieInfo& info, size_t seed = 0);

struct XMovieData {
  std::int64_t added = 0;
  QString categoryId, containerExtension, customSid, directSource, name;
  std::int64_t streamId = 0;

  QJsonObject toJson() const;
  bool operator==(const XMovieData&) const = default;
};

struct XVodInfo {
  XMovieInfo info;
  XMovieData movieData;

  QJsonObject toJson() const { return {{"info", info.toJson()}, {"movie_data", movieData.toJson()}}; }
};

}  // namespace app::catalog
