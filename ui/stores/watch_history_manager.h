#pragma once
// WatchHistoryManager: the window's one entry to the watch history (resume
// positions and watched flags of movies and episodes, the live channels
// watched). All work runs in the window's worker against the worker's
// history store, which the manager asks the worker to open on first use.
//
// Initialisation is tried once: after a failure every operation answers its
// "not initialised" value (nothing, null, 0 or an empty list) without
// contacting the worker. Worker failures of an operation (error reply,
// time-out, stopped worker) and records that cannot be read fail the
// operation's future.
//
// Channel entries cross as the catalogue's channel-history maps: the caller
// gives the channel record as JSON and reads the maps it gets back.
// GUI-thread object, one per window (made by the window's start-up with its
// preferences); the worker must outlive it.
#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include "future/future.h"
#include "records/watch_history_item.h"
#include "worker/native_worker_message.h"
#include "utils/db_paths.h"

namespace app {

class NativeWorker;
class Preferences;
class WatchDurations;

// A QObject only so that replies after its destruction are dropped.
class WatchHistoryManager : public QObject {
 public:
  // `prefs` reads the content database path; `documentsFolder` holds
  // "history.sqlite" (the data folder in the program).
  WatchHistoryManager(NativeWorker& worker, PreferenceLookup prefs, QString documentsFolder = documentsDir());

  ~WatchHistoryManager() override;

  toolkit::Future<toolkit::Done> initialize();
  // Where the lengths the player reports are kept (none: not kept).
  void keepDurationsIn(std::shared_ptr<Preferences> prefs);
  void noteMovieDuration(const QString& providerName, const QString& title, int64_t durationMs);
  void noteEpisodeDuration(const QString& seriesTitle, int64_t seasonNumber, int64_t episodeNumber,
                           const QString& providerName, int64_t durationMs);

  toolkit::Future<toolkit::Done> updateMovieHistory(const QString& providerName, const QString& title,
                                                    std::optional<QString> imdbId = std::nullopt,
                                                    std::optional<int64_t> movieId = std::nullopt,
                                                    std::optional<int64_t> progressMs = std::nullopt,
                                                    std::optional<bool> watched = std::nullopt,
                                                    std::optional<int64_t> year = std::nullopt);
  toolkit::Future<toolkit::Done> updateEpisodeHistory(const QString& seriesTitle, int64_t seasonNumber,
                                                      int64_t episodeNumber, const QString& providerName,
                                                      int64_t progressMs, std::optional<int64_t> episodeId = std::nullopt,
                                                      std::optional<QString> episodeTitle = std::nullopt,
                                                      std::optional<bool> watched = std::nullopt);
  toolkit::Future<int64_t> addChannelHistory(const QString& providerName, const std::optional<QString>& categoryIndex,
                                             const QJsonObject& channelJson);
  toolkit::Future<std::optional<MovieWatchHistoryItem>> getMovieHistory(const QString& providerName,
                                                                        const QString& title);
  toolkit::Future<std::optional<EpisodeWatchHistoryItem>> getEpisodeHistory(const QString& seriesTitle,
                                                                            int64_t seasonNumber,
                                                                            int64_t episodeNumber,
                                                                            const QString& providerName);
  toolkit::Future<std::optional<EpisodeWatchHistoryItem>> getResumeEpisode(const QString& providerName,
                                                                           const QString& seriesTitle);
  toolkit::Future<QVector<EpisodeWatchHistoryItem>> getSeriesHistory(const QString& providerName,
                                                                     const QString& seriesTitle);
  // Each with its length where the player reported one.
  toolkit::Future<QVector<std::shared_ptr<WatchHistoryItem>>> getRecentItems();
  // The channel-history maps as the history store gives them (newest first).
  toolkit::Future<QVector<QVariantMap>> getChannelHistory();
  toolkit::Future<toolkit::Done> clearHistory();
  toolkit::Future<int64_t> clearChannelHistory();

  bool isInitialized() const { return _isInitialized; }
  bool initFailed() const { return _initFailed; }

 private:
  toolkit::Future<bool> _ensureInitialized();
  NativeWorkerPayload _workerData(NativeWorkerPayload own = {}) const;
  // Runs `action` once initialised; `notInitialised` otherwise; `read`
  // turns the worker's answer into the result.
  template <typename T, typename Read>
  toolkit::Future<T> run(NativeWorkerAction action, NativeWorkerPayload own, T notInitialised, Read read);

  NativeWorker& worker_;
  PreferenceLookup prefs_;
  std::shared_ptr<WatchDurations> durations_;
  QString documentsFolder_;
  bool _isInitialized = false;
  bool _initFailed = false;
  QString _historyDbPath;
  std::optional<QString> _contentDbPath;
  std::optional<toolkit::Future<toolkit::Done>> initializing_;
};

}  // namespace app
