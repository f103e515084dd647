/*
 * Writes a movie's details and its stream data as the two JSON objects that XVodInfo::toJson joins
 * under "info" and "movie_data".
 */
#include "records/xvod_info.h"

#include <QHash>

namespace app::catalog {

QJsonObject XMovieInfo::toJson() const {
  // XMovieInfo holds no duration, so both duration keys are written with fixed values, 0 and an
  // empty text.
  return {{"movie_id", static_cast<qint64>(movieId)},
          {"name", name},
          {"description", description},
          {"movie_image", movieImage},
          {"genre", genre},
          {"plot", plot},
          {"cast", cast},
          {"director", director},
          {"duration_secs", 0},
          {"duration", QString()},
          {"rating", rating},
          {"youtube_trailer", youtubeTrailer}};
}

size_t qHash(const XMovieInfo& info, size_t seed) {
  // Covers the same two fields as operator==, so equal movies hash alike.
  return seed ^ ::qHash(info.name) ^ ::qHash(static_cast<qint64>(info.movieId));
}

QJsonObject XMovieData::toJson() const {
  return {{"added", static_cast<qint64>(added)},
          {"category_id", categoryId},
          {"container_extension", containerExtension},
          {"custom_sid", customSid},
          {"direct_source", directSource},
          {"name", name},
          {"stream_id", static_cast<qint64>(streamId)}};
}

}  // namespace app::catalog
