/*
 * Keeps the watch history of movies, episodes and channels by sending requests to a NativeWorker
 * and turning its answers into typed futures. The public calls go through run, which waits for
 * initialize, adds the two database paths to the payload, executes the action and converts the
 * answer with the reader it was given. The paths are set during initialize, so a payload can only
 * be completed after it. A failed start is remembered: from then on calls deliver their empty
 * value (0, no item, an empty list) instead of an error, while a failing worker request does fail
 * its future.
 */
#include "history/watch_history_manager.h"

#include <QJsonDocument>
#include <QVariantList>

#include "worker/native_worker.h"
#include "utils/logger.h"

namespace app {
namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using zenthra::VykLogLevel;
using A = NativeWorkerAction;

// Goes through qint64 by name because int64_t is plain long on some platforms, and QVariant has no
// exact constructor for that type.
QVariant integer(int64_t value) { return QVariant::fromValue<qint64>(value); }
// An absent text travels as an invalid QVariant, which keeps it distinct from a text that is
// present but empty.
QVariant textOrNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// The worker's maps and lists, each entry a map of text to value.
QVector<QVariantMap> maps(const QVariant& answer) {
  // An answer that is no list gives no rows. A row that is no map becomes an empty map instead of
  // being skipped, so the number and order of rows stay as the worker sent them.
  QVector<QVariantMap> rows;
  for (const QVariant& row : answer.toList()) rows.push_back(row.toMap());
  return rows;
}

// Names a series by title and provider alone, with the three id keys sent as null.
// getEpisodeHistory adds season and episode to it; getResumeEpisode and getSeriesHistory send it
// as it is.
NativeWorkerPayload seriesLookup(const QString& seriesTitle, const QString& providerName) {
  return {{QStringLiteral("seriesTitle"), seriesTitle},
          {QStringLiteral("seriesId"), QVariant()},
          {QStringLiteral("seriesImdbId"), QVariant()},
          {QStringLiteral("seriesTmdbId"), QVariant()},
          {QStringLiteral("providerName"), providerName}};
}

// The type is checked first because toMap() turns any other answer into an empty map, which would
// then be read as an episode with nothing in it.
std::optional<EpisodeWatchHistoryItem> episodeOrNull(const QVariant& answer) {
  if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return EpisodeWatchHistoryItem::fromJson(answer.toMap());
}

}  // namespace

// The preference lookup is only stored here; initialize calls it, so the content path reflects the
// preferences at that moment and not at construction.
WatchHistoryManager::WatchHistoryManager(NativeWorker& worker, PreferenceLookup prefs, QString documentsFolder)
    : worker_(worker), prefs_(std::move(prefs)), documentsFolder_(std::move(documentsFolder)) {}

// Completes with Done on failure as well, so a finished future does not mean a usable store.
// Callers that need to know go through _ensureInitialized, which reads _isInitialized afterwards.
Future<Done> WatchHistoryManager::initialize() {
  if (_isInitialized || _initFailed) return Future<Done>::ready(Done{});
  // Calls that arrive while a start is under way share its future, so the worker gets a single
  // initHistoryStore request for them.
  if (initializing_) return *initializing_;
  toolkit::Promise<Done> promise;
  // Stored before the worker is asked, since the callbacks below clear it; set afterwards, it
  // could outlive a start that had already finished.
  initializing_ = promise.future();
  worker_.initialize().then(
      this,
      [this, promise](const Done&) {
        // Both paths are kept as members because _workerData repeats them in every later request.
        // The content path may be absent and is then sent as null.
        _historyDbPath = documentsFolder_ + QStringLiteral("/history.sqlite");
        _contentDbPath = nativeContentDbPathFromPrefs(prefs_);
        worker_
            .execute(A::initHistoryStore, {{QStringLiteral("contentDbPath"), textOrNull(_contentDbPath)},
                                           {QStringLiteral("historyDbPath"), _historyDbPath}})
            .then(
                this,
                [this, promise](const QVariant&) {
                  logAt(VykLogLevel::info,
                           QStringLiteral("WatchHistoryManager: Initialized with paths. Operations will run on NativeWorker."));
                  _isInitialized = true;
                  // State is settled before the promise completes, so code that runs on completion
                  // already sees the new flag and no pending start.
                  initializing_.reset();
                  promise.complete(Done{});
                },
                [this, promise](const FutureError& error) {
                  logAt(VykLogLevel::error,
                           QStringLiteral("WatchHistoryManager: Failed to initialize: ") +
                               QString::fromStdString(error.message));
                  // The failure is final for this object: initialize returns at once when the flag
                  // is set and does not try again.
                  _initFailed = true;
                  initializing_.reset();
                  promise.complete(Done{});
                });
      },
      [this, promise](const FutureError& error) {
        _initFailed = true;
        logAt(VykLogLevel::error, QStringLiteral("WatchHistoryManager: Failed to initialize NativeWorker: ") +
                                         QString::fromStdString(error.message));
        initializing_.reset();
        promise.complete(Done{});
      });
  // Taken from the promise and not from initializing_, which is empty again once a callback has
  // run.
  return promise.future();
}

// Turns the outcome of initialize into a yes or no. The flag is read inside map, after the start
// has ended, because Done itself carries no success or failure.
Future<bool> WatchHistoryManager::_ensureInitialized() {
  if (_isInitialized) return Future<bool>::ready(true);
  if (_initFailed) return Future<bool>::ready(false);
  return initialize().map([this](const Done&) { return _isInitialized; });
}

// Requires a finished initialize, as _historyDbPath is empty before it. The caller's entries are
// added after the two paths.
NativeWorkerPayload WatchHistoryManager::_workerData(NativeWorkerPayload own) const {
  NativeWorkerPayload data{{QStringLiteral("dbPath"), _historyDbPath},
                           {QStringLiteral("contentDbPath"), textOrNull(_contentDbPath)}};
  for (auto it = own.cbegin(); it != own.cend(); ++it) data.insert(it.key(), it.value());
  return data;
}

// There are three ways out: notInitialised as an ordinary value when the store never started, the
// value made by read on success, and a failed future when the worker reports an error or read
// throws. For example, getRecentItems gives an empty list after a failed start but an error when
// the query itself fails.
template <typename T, typename Read>
Future<T> WatchHistoryManager::run(NativeWorkerAction action, NativeWorkerPayload own, T notInitialised, Read read) {
  toolkit::Promise<T> promise;
  _ensureInitialized().then(
      this,
      [this, promise, action, own = std::move(own), notInitialised, read](bool ready) {
        if (!ready) {
          promise.complete(notInitialised);
          return;
        }
        // The payload is completed here and not when run is called, because a call made before the
        // start has finished has no paths yet.
        worker_.execute(action, _workerData(own))
            .then(
                this,
                [promise, read](const QVariant& answer) {
                  // An exception from a reader, such as a fromJson conversion, would otherwise
                  // leave the promise without a result; here it becomes a failed future.
                  try {
                    promise.complete(read(answer));
                  } catch (const std::exception& error) {
                    promise.fail(error.what());
                  }
                },
                [promise](const FutureError& error) { promise.fail(error); });
      },
      [promise](const FutureError& error) { promise.fail(error); });
  return promise.future();
}

// Chooses between two requests by which values are present. Progress alone updates the position; a
// watched flag or a movieId, or missing progress, leads to the full upsert.
Future<Done> WatchHistoryManager::updateMovieHistory(const QString& providerName, const QString& title,
                                                     std::optional<QString> imdbId, std::optional<int64_t> movieId,
                                                     std::optional<int64_t> progressMs, std::optional<bool> watched,
                                                     std::optional<int64_t> year) {
  const auto done = [](const QVariant&) { return Done{}; };
  // These test presence, not value: progress 0 counts as given, and watched set to false still
  // goes to the upsert. On this short path imdbId and year are not sent.
  if (progressMs && !watched && !movieId) {
    return run<Done>(A::historyUpdateMovieProgress,
                     {{QStringLiteral("title"), title},
                      {QStringLiteral("providerName"), providerName},
                      {QStringLiteral("progressMs"), integer(*progressMs)}},
                     Done{}, done);
  }
  // Absent numbers are sent as -1 and absent texts as null. With movieId 9, progress 4200000 and
  // nothing else, the worker gets movieId 9, year -1, watched -1 and progressMs 4200000. The
  // watched flag has three states: 1, 0 and -1 for not given.
  return run<Done>(A::historyUpsertMovie,
                   {{QStringLiteral("title"), title},
                    {QStringLiteral("imdbId"), textOrNull(imdbId)},
                    {QStringLiteral("tmdbId"), QVariant()},
                    {QStringLiteral("providerName"), providerName},
                    {QStringLiteral("movieId"), integer(movieId.value_or(-1))},
                    {QStringLiteral("year"), integer(year.value_or(-1))},
                    {QStringLiteral("watched"), integer(watched ? (*watched ? 1 : 0) : -1)},
                    {QStringLiteral("progressMs"), integer(progressMs.value_or(-1))}},
                   Done{}, done);
}

// Here the watched flag alone decides, unlike for movies: without it an episodeId or episodeTitle
// is not sent, and only the position is updated.
Future<Done> WatchHistoryManager::updateEpisodeHistory(const QString& seriesTitle, int64_t seasonNumber,
                                                       int64_t episodeNumber, const QString& providerName,
                                                       int64_t progressMs, std::optional<int64_t> episodeId,
                                                       std::optional<QString> episodeTitle,
                                                       std::optional<bool> watched) {
  const auto done = [](const QVariant&) { return Done{}; };
  if (!watched) {
    return run<Done>(A::historyUpdateEpisodeProgress,
                     {{QStringLiteral("seriesTitle"), seriesTitle},
                      {QStringLiteral("seasonNumber"), integer(seasonNumber)},
                      {QStringLiteral("episodeNumber"), integer(episodeNumber)},
                      {QStringLiteral("providerName"), providerName},
                      {QStringLiteral("progressMs"), integer(progressMs)}},
                     Done{}, done);
  }
  // watched has a value from here on, as the branch above returned otherwise, so it is sent as 1
  // or 0 and never as -1.
  return run<Done>(A::historyUpsertEpisode,
                   {{QStringLiteral("seriesTitle"), seriesTitle},
                    {QStringLiteral("seriesId"), QString()},
                    {QStringLiteral("seriesImdbId"), QVariant()},
                    {QStringLiteral("seriesTmdbId"), QVariant()},
                    {QStringLiteral("seasonNumber"), integer(seasonNumber)},
                    {QStringLiteral("episodeNumber"), integer(episodeNumber)},
                    {QStringLiteral("episodeTitle"), textOrNull(episodeTitle)},
                    {QStringLiteral("providerName"), providerName},
                    {QStringLiteral("episodeId"), integer(episodeId.value_or(-1))},
                    {QStringLiteral("watched"), integer(*watched ? 1 : 0)},
                    {QStringLiteral("progressMs"), integer(progressMs)}},
                   Done{}, done);
}

// The channel is sent as compact JSON text, not as a nested map. A result of 0 can also mean that
// the store did not start or that the answer was no number, since toLongLong() gives 0 then.
Future<int64_t> WatchHistoryManager::addChannelHistory(const QString& providerName,
                                                       const std::optional<QString>& categoryIndex,
                                                       const QJsonObject& channelJson) {
  return run<int64_t>(
      A::historyAddChannel,
      {{QStringLiteral("providerName"), providerName},
       {QStringLiteral("catIndex"), textOrNull(categoryIndex)},
       {QStringLiteral("channelJson"), QString::fromUtf8(QJsonDocument(channelJson).toJson(QJsonDocument::Compact))}},
      int64_t{0}, [](const QVariant& answer) -> int64_t { return answer.toLongLong(); });
}

Future<std::optional<MovieWatchHistoryItem>> WatchHistoryManager::getMovieHistory(const QString& providerName,
                                                                                  const QString& title) {
  return run<std::optional<MovieWatchHistoryItem>>(
      A::historyGetMovie,
      {{QStringLiteral("title"), title},
       {QStringLiteral("imdbId"), QVariant()},
       {QStringLiteral("tmdbId"), QVariant()},
       {QStringLiteral("providerName"), providerName}},
      std::nullopt, [](const QVariant& answer) -> std::optional<MovieWatchHistoryItem> {
        // Any answer other than a map means no entry; converting it regardless would produce an
        // item built from an empty map.
        if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
        return MovieWatchHistoryItem::fromJson(answer.toMap());
      });
}

Future<std::optional<EpisodeWatchHistoryItem>> WatchHistoryManager::getEpisodeHistory(const QString& seriesTitle,
                                                                                      int64_t seasonNumber,
                                                                                      int64_t episodeNumber,
                                                                                      const QString& providerName) {
  NativeWorkerPayload payload = seriesLookup(seriesTitle, providerName);
  payload.insert(QStringLiteral("seasonNumber"), integer(seasonNumber));
  payload.insert(QStringLiteral("episodeNumber"), integer(episodeNumber));
  return run<std::optional<EpisodeWatchHistoryItem>>(A::historyGetEpisode, payload, std::nullopt, episodeOrNull);
}

// Sends no season or episode, so the choice of episode is left to the worker.
Future<std::optional<EpisodeWatchHistoryItem>> WatchHistoryManager::getResumeEpisode(const QString& providerName,
                                                                                     const QString& seriesTitle) {
  return run<std::optional<EpisodeWatchHistoryItem>>(A::historyGetResumeEpisode,
                                                     seriesLookup(seriesTitle, providerName), std::nullopt,
                                                     episodeOrNull);
}

Future<QVector<EpisodeWatchHistoryItem>> WatchHistoryManager::getSeriesHistory(const QString& providerName,
                                                                               const QString& seriesTitle) {
  return run<QVector<EpisodeWatchHistoryItem>>(
      A::historyGetSeriesEpisodes, seriesLookup(seriesTitle, providerName), {}, [](const QVariant& answer) {
        QVector<EpisodeWatchHistoryItem> episodes;
        for (const QVariantMap& row : maps(answer)) episodes.push_back(EpisodeWatchHistoryItem::fromJson(row));
        return episodes;
      });
}

// Asks for at most 100 entries. Movies and episodes share one list, which is why the rows are read
// by fromTypedJson into pointers to the base type.
Future<QVector<std::shared_ptr<WatchHistoryItem>>> WatchHistoryManager::getRecentItems() {
  return run<QVector<std::shared_ptr<WatchHistoryItem>>>(
      A::historyGetRecent, {{QStringLiteral("limit"), integer(100)}}, {}, [](const QVariant& answer) {
        QVector<std::shared_ptr<WatchHistoryItem>> items;
        for (const QVariantMap& row : maps(answer)) items.push_back(WatchHistoryItem::fromTypedJson(row));
        return items;
      });
}

// Asks for the first 50 rows over all providers, duplicates included, and hands them on as plain
// maps. There is no way to page further, as the offset is fixed at 0.
Future<QVector<QVariantMap>> WatchHistoryManager::getChannelHistory() {
  return run<QVector<QVariantMap>>(A::historyGetChannels,
                                   {{QStringLiteral("providerName"), QVariant()},
                                    {QStringLiteral("limit"), integer(50)},
                                    {QStringLiteral("offset"), integer(0)},
                                    {QStringLiteral("unique"), false}},
                                   {}, maps);
}

// The empty payload still reaches the worker with both paths, which run adds.
Future<Done> WatchHistoryManager::clearHistory() {
  return run<Done>(A::historyClearAll, {}, Done{}, [](const QVariant&) { return Done{}; });
}

// The provider name is sent as null, so the request is not tied to one provider. The result is the
// worker's number, or 0 when the store did not start.
Future<int64_t> WatchHistoryManager::clearChannelHistory() {
  return run<int64_t>(A::historyClearChannels, {{QStringLiteral("providerName"), QVariant()}}, int64_t{0},
                      [](const QVariant& answer) -> int64_t { return answer.toLongLong(); });
}

}  // namespace app
