#pragma once
// HistoryStore: the core's watch-history database. Series lookups go with the
// content store given at construction (or one passed in), which must stay
// alive and open while this store uses it. A closed store raises
// StateError "HistoryStore has been closed". Results of the writes are the
// core's status (0 success, -1 failure) or counts, passed through unchanged.
#include <cstdint>
#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "zenthra/owned_handle.h"

namespace zenthra {

class ContentStore;

using OptText = std::optional<QString>;

struct SeriesKeys {
  OptText title;
  OptText seriesId;
  OptText imdbId;
  OptText tmdbId;
};

class HistoryStore : public StoreFacade {
 public:
  // Raises ZenthraException "Failed to open History database: <last error>".
  HistoryStore(const QString& path, ContentStore& contentStore);

  int32_t addChannelJson(const QString& providerName, const OptText& categoryIndex, const QString& channelJson);
  QJsonArray getChannels(int32_t limit, int32_t offset, const OptText& providerName = std::nullopt);
  QJsonArray getUniqueChannels(int32_t limit, int32_t offset, const OptText& providerName = std::nullopt);
  int32_t clearChannels(const OptText& providerName = std::nullopt);

  int32_t upsertMovie(const QString& title, const OptText& imdbId, const OptText& tmdbId, const QString& providerName,
                      int64_t movieId, int32_t year, int32_t watched, int64_t progressMs);
  int32_t updateMovieProgress(const QString& title, const QString& providerName, int64_t progressMs);
  int32_t markMovieWatched(const QString& title, const QString& providerName, bool watched);
  std::optional<QJsonObject> getMovie(const OptText& title, const OptText& imdbId, const OptText& tmdbId,
                                      const OptText& providerName);
  QJsonArray getAllMovies(int32_t limit, int32_t offset);

  int32_t upsertEpisode(const ContentStore& content, const SeriesKeys& series, int32_t season, int32_t episode,
                        const OptText& episodeTitle, const QString& providerName, int64_t episodeId,
                        int32_t watched, int64_t progressMs);
  int32_t updateEpisodeProgress(const QString& seriesTitle, int32_t season, int32_t episode,
                                const QString& providerName, int64_t progressMs);
  int32_t markEpisodeWatched(const QString& seriesTitle, int32_t season, int32_t episode, const QString& providerName,
                             bool watched);
  std::optional<QJsonObject> getEpisode(const SeriesKeys& series, int32_t season, int32_t episode,
                                        const OptText& providerName);
  QJsonArray getSeriesEpisodes(const SeriesKeys& series, const OptText& providerName);
  std::optional<QJsonObject> getResumeEpisode(const SeriesKeys& series, const OptText& providerName);
  QJsonArray getAllEpisodes(int32_t limit, int32_t offset);
  QJsonArray getRecent(int32_t limit);
  int32_t clearAll();

 private:
  ContentStore& contentStore_;
};

}  // namespace zenthra
