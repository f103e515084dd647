/*
 * Records and reads the watch history by sending each operation to the worker, and keeps the
 * lengths reported by the player in the preferences beside it. The history calls build a payload
 * and pass it to run(), which waits for initialize(), adds the two database paths and turns the
 * worker's answer into a typed value. Initialisation starts with the first call that needs it; if
 * it fails, later calls yield their empty value without reaching the worker. Lengths are noted and
 * shown only after keepDurationsIn has been given preferences, and are joined to the recent items
 * when those are read.
 */
#include "stores/watch_history_manager.h"

#include <QJsonDocument>
#include <QVariantList>

#include "stores/watch_durations.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "utils/logger.h"

namespace app {
namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using zenthra::VykLogLevel;
using A = NativeWorkerAction;

// Naming qint64 fixes the variant's type to Qt's LongLong, also where int64_t is `long`.
QVariant integer(int64_t value) { return QVariant::fromValue<qint64>(value); }
// An absent text becomes an invalid QVariant, which keeps it distinct from a text that is present
// but empty.
QVariant textOrNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// The worker's maps and lists, each entry a map of text to value.
QVector<QVariantMap> maps(const QVariant& answer) {
  QVector<QVariantMap> rows;
  // An answer that is no list gives no rows. A row that is no map becomes an empty map, so the
  // number of rows is kept.
  for (const QVariant& row : answer.toList()) rows.push_back(row.toMap());
  return rows;
}

// The payload shared by the series queries: title and provider are filled in and the three ids
// stay null. Both arguments are QStrings, so a swap would compile; note that getResumeEpisode and
// getSeriesHistory take the provider first and turn the order round here.
NativeWorkerPayload seriesLookup(const QString& seriesTitle, const QString& providerName) {
  return {{QStringLiteral("seriesTitle"), seriesTitle},
          {QStringLiteral("seriesId"), QVariant()},
          {QStringLiteral("seriesImdbId"), QVariant()},
          {QStringLiteral("seriesTmdbId"), QVariant()},
          {QStringLiteral("providerName"), providerName}};
}

std::optional<EpisodeWatchHistoryItem> episodeOrNull(const QVariant& answer) {
  // The type is tested first because toMap() on anything else returns an empty map, which would
  // pass for an episode with blank fields.
  if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return EpisodeWatchHistoryItem::fromJson(answer.toMap());
}

}  // namespace

// Nothing is started or looked up here; the preferences are first asked for the catalogue's path
// in initialize().
WatchHistoryManager::WatchHistoryManager(NativeWorker& worker, PreferenceLookup prefs, QString documentsFolder)
    : worker_(worker), prefs_(std::move(prefs)), documentsFolder_(std::move(documentsFolder)) {}

WatchHistoryManager::~WatchHistoryManager() = default;

void WatchHistoryManager::keepDurationsIn(std::shared_ptr<Preferences> prefs) {
  // Null preferences switch the lengths off: the note calls then do nothing and recent items get
  // no length.
  durations_ = prefs ? std::make_shared<WatchDurations>(std::move(prefs)) : nullptr;
}

void WatchHistoryManager::noteMovieDuration(const QString& providerName, const QString& title, int64_t durationMs) {
  if (durations_) durations_->noteMovie(providerName, title, durationMs);
}

void WatchHistoryManager::noteEpisodeDuration(const QString& seriesTitle, int64_t seasonNumber, int64_t episodeNumber,
                                              const QString& providerName, int64_t durationMs) {
  // The order changes here: WatchDurations takes the provider before the series title.
  if (durations_) durations_->noteEpisode(providerName, seriesTitle, seasonNumber, episodeNumber, durationMs);
}

// Completes with Done on failure too, so callers must read _isInitialized to learn the outcome, as
// _ensureInitialized() does. A failure is remembered: a later call returns at once and does not
// try again.
Future<Done> WatchHistoryManager::initialize() {
  if (_isInitialized || _initFailed) return Future<Done>::ready(Done{});
  if (initializing_) return *initializing_;
  toolkit::Promise<Done> promise;
  // Stored before the worker is asked, so that calls made meanwhile share this attempt, and so
  // that the reset() in a continuation cannot run ahead of the assignment.
  initializing_ = promise.future();
  worker_.initialize().then(
      this,
      [this, promise](const Done&) {
        // Both paths are set before the history store is opened, since _workerData() copies them
        // into every later payload.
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
                  // The flag is set before the promise completes because the waiting calls read it
                  // as soon as they are resumed.
                  _isInitialized = true;
                  initializing_.reset();
                  promise.complete(Done{});
                },
                [this, promise](const FutureError& error) {
                  logAt(VykLogLevel::error,
                           QStringLiteral("WatchHistoryManager: Failed to initialize: ") +
                               QString::fromStdString(error.message));
                  // Set before completing as well; the waiting calls then find _isInitialized
                  // false and give their empty value.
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
  // Taken from the promise and not from initializing_, which may have been reset already if the
  // continuations ran at once.
  return promise.future();
}

Future<bool> WatchHistoryManager::_ensureInitialized() {
  if (_isInitialized) return Future<bool>::ready(true);
  if (_initFailed) return Future<bool>::ready(false);
  // The flag is read when initialize() has finished and not when the call is made, which turns its
  // uniform Done into true or false.
  return initialize().map([this](const Done&) { return _isInitialized; });
}

NativeWorkerPayload WatchHistoryManager::_workerData(NativeWorkerPayload own) const {
  NativeWorkerPayload data{{QStringLiteral("dbPath"), _historyDbPath},
                           {QStringLiteral("contentDbPath"), textOrNull(_contentDbPath)}};
  // The call's own entries go in after the paths, so one of the same name would replace a path.
  for (auto it = own.cbegin(); it != own.cend(); ++it) data.insert(it.key(), it.value());
  return data;
}

// The common way of the history calls. The future ends in one of three ways: with `notInitialised`
// when the history could not be set up, with read(answer) when the worker replies, or failed when
// the worker reports an error or `read` throws. A caller therefore cannot tell an empty result
// from a history that was never set up.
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
        // The payload is completed only now: before initialisation has finished the two paths
        // would still be missing from it.
        worker_.execute(action, _workerData(own))
            .then(
                this,
                [promise, read](const QVariant& answer) {
                  // Caught here so that an answer which cannot be read fails the promise;
                  // otherwise the caller's future would stay open.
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

Future<Done> WatchHistoryManager::updateMovieHistory(const QString& providerName, const QString& title,
                                                     std::optional<QString> imdbId, std::optional<int64_t> movieId,
                                                     std::optional<int64_t> progressMs, std::optional<bool> watched,
                                                     std::optional<int64_t> year) {
  const auto done = [](const QVariant&) { return Done{}; };
  // A position alone takes the narrow progress action, which carries neither imdbId nor year. For
  // example progressMs 60000 by itself goes this way, while progressMs 60000 with movieId 7 goes
  // to the upsert below.
  if (progressMs && !watched && !movieId) {
    return run<Done>(A::historyUpdateMovieProgress,
                     {{QStringLiteral("title"), title},
                      {QStringLiteral("providerName"), providerName},
                      {QStringLiteral("progressMs"), integer(*progressMs)}},
                     Done{}, done);
  }
  // Absent numbers are sent as -1. `watched` has three states: 1 for true, 0 for false and -1 when
  // the caller did not say, so progressMs 60000 with movieId 7 sends watched -1 and year -1.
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

Future<Done> WatchHistoryManager::updateEpisodeHistory(const QString& seriesTitle, int64_t seasonNumber,
                                                       int64_t episodeNumber, const QString& providerName,
                                                       int64_t progressMs, std::optional<int64_t> episodeId,
                                                       std::optional<QString> episodeTitle,
                                                       std::optional<bool> watched) {
  const auto done = [](const QVariant&) { return Done{}; };
  // Only `watched` decides here, unlike for movies: an episodeId or episodeTitle given without it
  // is not sent.
  if (!watched) {
    return run<Done>(A::historyUpdateEpisodeProgress,
                     {{QStringLiteral("seriesTitle"), seriesTitle},
                      {QStringLiteral("seasonNumber"), integer(seasonNumber)},
                      {QStringLiteral("episodeNumber"), integer(episodeNumber)},
                      {QStringLiteral("providerName"), providerName},
                      {QStringLiteral("progressMs"), integer(progressMs)}},
                     Done{}, done);
  }
  // `watched` is known to be set from here on, so it needs no third state, and only a missing
  // episodeId becomes -1.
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

Future<int64_t> WatchHistoryManager::addChannelHistory(const QString& providerName,
                                                       const std::optional<QString>& categoryIndex,
                                                       const QJsonObject& channelJson) {
  // The channel travels as compact JSON text. The result is the number the worker answers, or 0
  // when the history is not initialised.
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
        // Anything but a map means no entry; toMap() would turn it into an empty one.
        if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
        return MovieWatchHistoryItem::fromJson(answer.toMap());
      });
}

Future<std::optional<EpisodeWatchHistoryItem>> WatchHistoryManager::getEpisodeHistory(const QString& seriesTitle,
                                                                                      int64_t seasonNumber,
                                                                                      int64_t episodeNumber,
                                                                                      const QString& providerName) {
  // The shared series lookup is narrowed to one episode by adding its two numbers.
  NativeWorkerPayload payload = seriesLookup(seriesTitle, providerName);
  payload.insert(QStringLiteral("seasonNumber"), integer(seasonNumber));
  payload.insert(QStringLiteral("episodeNumber"), integer(episodeNumber));
  return run<std::optional<EpisodeWatchHistoryItem>>(A::historyGetEpisode, payload, std::nullopt, episodeOrNull);
}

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

// Asks for at most 100 entries and adds the known lengths, which the worker's rows do not supply.
// The lambda holds its own reference to the lengths, so a later keepDurationsIn() does not change
// or free what a pending answer uses.
Future<QVector<std::shared_ptr<WatchHistoryItem>>> WatchHistoryManager::getRecentItems() {
  return run<QVector<std::shared_ptr<WatchHistoryItem>>>(
      A::historyGetRecent, {{QStringLiteral("limit"), integer(100)}}, {},
      [durations = durations_](const QVariant& answer) {
        QVector<std::shared_ptr<WatchHistoryItem>> items;
        for (const QVariantMap& row : maps(answer)) {
          std::shared_ptr<WatchHistoryItem> item = WatchHistoryItem::fromTypedJson(row);
          if (durations) {
            // The cast picks the kind of key: episodes are looked up by series, season and number,
            // everything else by title as a movie. An unknown length leaves durationMs empty.
            if (const auto* episode = dynamic_cast<const EpisodeWatchHistoryItem*>(item.get()))
              item->durationMs = durations->episode(item->providerName, episode->seriesTitle, episode->seasonNumber,
                                                    episode->episodeNumber);
            else
              item->durationMs = durations->movie(item->providerName, item->title);
          }
          items.push_back(std::move(item));
        }
        return items;
      });
}

Future<QVector<QVariantMap>> WatchHistoryManager::getChannelHistory() {
  // The first 50 entries with no provider named; the rows are passed on as plain maps.
  return run<QVector<QVariantMap>>(A::historyGetChannels,
                                   {{QStringLiteral("providerName"), QVariant()},
                                    {QStringLiteral("limit"), integer(50)},
                                    {QStringLiteral("offset"), integer(0)},
                                    {QStringLiteral("unique"), false}},
                                   {}, maps);
}

Future<Done> WatchHistoryManager::clearHistory() {
  // The lengths are removed at once in the preferences, while the history rows go when the worker
  // gets to them.
  if (durations_) durations_->clear();
  return run<Done>(A::historyClearAll, {}, Done{}, [](const QVariant&) { return Done{}; });
}

// Leaves the stored lengths alone, as they belong to movies and episodes only.
Future<int64_t> WatchHistoryManager::clearChannelHistory() {
  return run<int64_t>(A::historyClearChannels, {{QStringLiteral("providerName"), QVariant()}}, int64_t{0},
                      [](const QVariant& answer) -> int64_t { return answer.toLongLong(); });
}

// ---- the lengths the player reported (stores/watch_durations.h) ----
namespace {

const QString kDurationsKey = QStringLiteral("watch_history_durations");
// Parts the key from the number. The keys use '|' between their own fields, so the two cannot be
// confused.
const QChar kDurationSeparator = QLatin1Char('\t');

QString movieDurationKey(const QString& provider, const QString& title) {
  return QStringLiteral("movie|") + provider + QLatin1Char('|') + title;
}

// Season 2, episode 5 of "Show" at provider "P" gives "episode|P|Show|2|5". The leading word keeps
// these keys apart from those of movies.
QString episodeDurationKey(const QString& provider, const QString& series, int64_t season, int64_t episode) {
  return QStringLiteral("episode|%1|%2|%3|%4").arg(provider, series).arg(season).arg(episode);
}

// The entry's length when `line` is `key`'s.
std::optional<int64_t> durationEntryLength(const QString& line, const QString& key) {
  // The size test comes first because at() needs an index inside the line. The separator test
  // rejects longer keys that merely begin alike: for key "movie|P|A" the line "movie|P|AB" plus
  // tab and 5000 passes startsWith, but has 'B' at index 9 where the tab must be.
  if (line.size() <= key.size() || !line.startsWith(key) || line.at(key.size()) != kDurationSeparator) return std::nullopt;
  bool ok = false;
  const int64_t ms = line.mid(key.size() + 1).toLongLong(&ok);
  // A number that cannot be read, zero or a negative one counts as no entry.
  return ok && ms > 0 ? std::optional<int64_t>(ms) : std::nullopt;
}

}  // namespace

WatchDurations::WatchDurations(std::shared_ptr<Preferences> prefs) : prefs_(std::move(prefs)) {}

void WatchDurations::noteMovie(const QString& provider, const QString& title, int64_t durationMs) {
  note(movieDurationKey(provider, title), durationMs);
}

void WatchDurations::noteEpisode(const QString& provider, const QString& seriesTitle, int64_t season, int64_t episode,
                                 int64_t durationMs) {
  note(episodeDurationKey(provider, seriesTitle, season, episode), durationMs);
}

std::optional<int64_t> WatchDurations::movie(const QString& provider, const QString& title) const {
  return lookup(movieDurationKey(provider, title));
}

std::optional<int64_t> WatchDurations::episode(const QString& provider, const QString& seriesTitle, int64_t season,
                                               int64_t episode) const {
  return lookup(episodeDurationKey(provider, seriesTitle, season, episode));
}

void WatchDurations::clear() {
  // Removes the whole list, movies and episodes alike.
  if (prefs_) prefs_->remove(kDurationsKey);
}

void WatchDurations::note(const QString& key, int64_t durationMs) {
  // Unknown lengths (zero or less) are dropped and an unchanged one is not written again. An empty
  // lookup never equals durationMs, so a new key always passes.
  if (!prefs_ || durationMs <= 0 || lookup(key) == durationMs) return;
  QStringList entries = prefs_->getStringList(kDurationsKey).value_or(QStringList());
  // The key's old entry goes before the new one is appended, so a changed length also moves to the
  // end and counts as newest.
  entries.removeIf([&key](const QString& line) { return durationEntryLength(line, key).has_value(); });
  // New entries go last, so trimming from the front drops the oldest: with 500 other keys stored
  // the list grows to 501 and the first is removed.
  entries.append(key + kDurationSeparator + QString::number(durationMs));
  while (entries.size() > kMaxEntries) entries.removeFirst();
  prefs_->setStringList(kDurationsKey, entries);
}

std::optional<int64_t> WatchDurations::lookup(const QString& key) const {
  if (!prefs_) return std::nullopt;
  const QStringList entries = prefs_->getStringList(kDurationsKey).value_or(QStringList());
  // Searched from the end, so that the newest entry would win if a key stood in the list twice.
  for (auto it = entries.crbegin(); it != entries.crend(); ++it)
    if (const auto ms = durationEntryLength(*it, key)) return ms;
  return std::nullopt;
}

}  // namespace app
