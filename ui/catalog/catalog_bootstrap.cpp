/*
 * Keeps the cached catalog summaries (TV, VOD and series categories, EPG coverage) filled from the
 * catalog client, and turns its sync events into progress notices, phases and toasts. Each preload
 * passes through its own one-at-a-time slot to a run method, which fetches, replaces cached lists
 * and completes its future even if the fetch failed. The combined fetch and the TV-only fetch both
 * write the TV cache, so they share a request counter that keeps an older answer from overwriting
 * a newer one. The event bridge is independent of the preloads and has to be started by its own
 * call.
 */
#include "catalog/catalog_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "frame/push_channel.h"
#include "rest/json_reader.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/value_conversions.h"

namespace app::catalog {
namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

QString errorText(const FutureError& error) { return QString::fromStdString(error.message); }

// Runs `start` unless a run is pending; then the caller waits for one more
// run after it, which every caller of that time shares. The slot is freed
// when the last run ends, whatever its outcome.
template <typename T, typename F>
Future<T> oneAtATime(PreloadSlot<T>& slot, const QObject* guard, F start) {
  // A request made during a run does not join it, since that run may have fetched its data
  // already. If three more requests come in while run 1 is pending, all three get the future of
  // the single run 2.
  if (slot.running) {
    if (!slot.again) slot.again.emplace();
    return slot.again->future();
  }
  // A static member function can call itself for the follow-up run, which a lambda could not do by
  // name. The callbacks hold the slot by reference, so it must outlive them; the callers in this
  // class pass the slot's owner as the guard.
  struct Runner {
    static Future<T> launch(PreloadSlot<T>& slot, const QObject* guard, F start,
                       std::optional<Promise<T>> waiting) {
      Future<T> run = start();
      slot.running = run;
      auto finish = [&slot, guard, start, waiting](const std::optional<T>& value, const FutureError* error) {
        slot.running.reset();
        if (waiting) {
          if (value) {
            waiting->complete(*value);
          } else {
            // The two callbacks below pass either a value or an error, so the pointer is set
            // whenever the value is absent.
            waiting->fail(*error);
          }
        }
        if (slot.again) {
          // Moving from an optional leaves it engaged, hence the explicit reset. The slot has to
          // be empty before the launch, so that a request arriving during the new run gets a fresh
          // promise instead of one tied to a run that has already started.
          std::optional<Promise<T>> next = std::move(slot.again);
          slot.again.reset();
          launch(slot, guard, start, std::move(next));
        }
      };
      run.then(
          guard, [finish](const T& value) { finish(value, nullptr); },
          [finish](const FutureError& error) { finish(std::nullopt, &error); });
      // This future serves the caller that started the run. For a follow-up run the return value
      // is dropped, and the result reaches its callers through the waiting promise.
      return run;
    }
  };
  return Runner::launch(slot, guard, start, std::nullopt);
}

// Groups appear in the order in which their provider first occurs, and records keep their order
// within a group: records 1, 2, 3 of A, B, A become A with 1 and 3, then B with 2. The linear
// search per record assumes few providers.
template <typename T>
ByProvider<T> groupByProvider(const QList<T>& records) {
  ByProvider<T> grouped;
  for (const T& record : records) {
    auto found = std::find_if(grouped.begin(), grouped.end(),
                              [&](const auto& entry) { return entry.first == record.providerName; });
    if (found == grouped.end()) {
      grouped.emplace_back(record.providerName, QList<T>{record});
    } else {
      found->second.push_back(record);
    }
  }
  return grouped;
}

// One element that is not an object rejects the whole array. The exception leaves before anything
// is returned, so callers that assign the result afterwards keep their old list.
template <typename T>
QList<T> decodeAll(const QJsonArray& array) {
  QList<T> records;
  records.reserve(array.size());
  for (const QJsonValue& element : array) {
    if (!element.isObject()) throw toolkit::JsonReadError("a summary is not a JSON object");
    records.push_back(T::fromJson(element.toObject()));
  }
  return records;
}

// An absent or null field reads as an empty text, but a value of another type throws, so callers
// need to catch it.
QString textField(const QJsonObject& data, const char* key) {
  const QJsonValue value = data.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return QString();
  if (!value.isString()) throw toolkit::JsonReadError(std::string("\"") + key + "\" is not a text");
  return value.toString();
}

}  // namespace

// Reads a count without ever throwing. A finite fraction is cut toward zero, so 3.9 becomes 3 and
// -3.9 becomes -3. Text is trimmed and parsed as a decimal integer, and whatever can't be parsed
// gives 0.
qint64 looseInteger(const QJsonValue& value) {
  if (const auto whole = wholeNumber(value)) return *whole;
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (!std::isfinite(number)) return 0;
    return static_cast<qint64>(std::trunc(number));
  }
  QString text;
  if (value.isString()) {
    text = value.toString();
  } else if (value.isBool()) {
    // Neither word parses as a number, so a boolean ends up as 0.
    text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  bool ok = false;
  const qint64 parsed = text.trimmed().toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

QString LoadProgress::toString() const {
  // The fraction is scaled to a percentage and cut, not rounded: 0.425 prints as 42%.
  return QStringLiteral("LoadProgress(stage: %1, provider: %2, completed: %3/%4, progress: %5%)")
      .arg(stage, provider)
      .arg(completed)
      .arg(total)
      .arg(static_cast<qint64>(progress * 100));
}

CatalogBootstrap::CatalogBootstrap(Hooks hooks) : hooks_(std::move(hooks)) {}

// The preference is asked for at each run, so a change takes effect with the next fetch. An unset
// hook counts as unsorted.
QString CatalogBootstrap::sortArgument() const {
  return hooks_.sortCategories && hooks_.sortCategories() ? QStringLiteral("alpha") : QString();
}

// Replaces the flat list, the grouping and the provider names together, because the last two are
// derived from the first. TV categories should only be written through here, or the three drift
// apart.
void CatalogBootstrap::replaceLive(const QList<CategorySummaryDto>& categories) {
  globalCachedCategories = categories;
  globalCachedCategoriesByProvider = groupByProvider(categories);
  QStringList names;
  for (const auto& entry : globalCachedCategoriesByProvider) names << entry.first;
  if (hooks_.sortCategories && hooks_.sortCategories()) {
    // Sorts only the names, ignoring case; the grouped list keeps its order of first occurrence.
    // The stable sort leaves names that differ only in case in that order as well.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  }
  globalCachedProviderNames = names;
}

// Compares the numbers given out when the requests were sent. If request 2 is answered before
// request 1, the mark is 2 and the late answer 1 is refused. A failed request never gets here, so
// it doesn't block an older one that still succeeds.
bool CatalogBootstrap::takeLiveAnswer(quint64 sequence) {
  if (sequence < live_applied_) {
    logI(QStringLiteral("[CatalogBootstrap] Skipping an older TV summary answer"));
    return false;
  }
  live_applied_ = sequence;
  return true;
}

// Sets both flags, so full readiness implies that the categories are ready; the method below sets
// only the weaker one.
void CatalogBootstrap::setVodSeriesReady() {
  vod_series_ready_ = true;
  vod_series_categories_ready_ = true;
  logI(QStringLiteral("[CatalogBootstrap] VOD/Series data marked as ready"));
}

void CatalogBootstrap::setVodSeriesCategoriesReady() {
  vod_series_categories_ready_ = true;
  logI(QStringLiteral("[CatalogBootstrap] VOD/Series categories marked as ready"));
}

// The slots are separate per kind of preload, so this one can overlap with a TV preload. That
// overlap is why TV answers carry a sequence number.
Future<int> CatalogBootstrap::preloadCatalogSummaries() {
  return oneAtATime(pending_summaries_, this, [this] { return runCatalogSummaries(); });
}

Future<Done> CatalogBootstrap::preloadTvCategorySummaries() {
  return oneAtATime(pending_tv_, this, [this] { return runTv(); });
}

Future<Done> CatalogBootstrap::preloadVodSeriesSummaries() {
  return oneAtATime(pending_vod_series_, this, [this] { return runVodSeries(); });
}

Future<Done> CatalogBootstrap::preloadEpgCoverageSummaries() {
  return oneAtATime(pending_coverage_, this, [this] { return runCoverage(); });
}

// Handles each section only if its key is present, so a partial answer leaves the other caches
// alone. An empty section never replaces a filled cache: with 12 categories cached and none
// received, the 12 stay. Throws if an element can't be decoded, and sections handled before that
// point stay applied.
void CatalogBootstrap::applySummaries(const QJsonObject& summaries, quint64 liveSequence) {
  // The key is tested first, so an answer without a TV section does not move the mark of the
  // newest applied answer.
  if (summaries.contains(QStringLiteral("live")) && takeLiveAnswer(liveSequence)) {
    const auto live = decodeAll<CategorySummaryDto>(summaries.value(QStringLiteral("live")).toArray());
    if (!live.isEmpty() || globalCachedCategories.isEmpty()) {
      replaceLive(live);
    } else {
      logI(QStringLiteral("[CatalogBootstrap] Skipping empty TV summary update (keeping %1 cached categories)")
               .arg(globalCachedCategories.size()));
    }
    logI(QStringLiteral("[CatalogBootstrap] Loaded %1 TV categories").arg(live.size()));
  }
  if (summaries.contains(QStringLiteral("vod"))) {
    const auto vod = decodeAll<VodCategorySummaryDto>(summaries.value(QStringLiteral("vod")).toArray());
    if (!vod.isEmpty() || globalCachedVodCategories.isEmpty()) {
      globalCachedVodCategories = vod;
      globalCachedVodCategoriesByProvider = groupByProvider(vod);
    } else {
      logI(QStringLiteral("[CatalogBootstrap] Skipping empty VOD summary update (keeping %1 cached categories)")
               .arg(globalCachedVodCategories.size()));
    }
    logI(QStringLiteral("[CatalogBootstrap] Loaded %1 VOD categories").arg(vod.size()));
    // Only a non-empty list marks the data as ready; either VOD or series alone is enough to set
    // both flags.
    if (!vod.isEmpty()) {
      setVodSeriesCategoriesReady();
      setVodSeriesReady();
    }
  }
  if (summaries.contains(QStringLiteral("series"))) {
    const auto series = decodeAll<SeriesCategorySummaryDto>(summaries.value(QStringLiteral("series")).toArray());
    if (!series.isEmpty() || globalCachedSeriesCategories.isEmpty()) {
      globalCachedSeriesCategories = series;
      globalCachedSeriesCategoriesByProvider = groupByProvider(series);
    } else {
      logI(QStringLiteral("[CatalogBootstrap] Skipping empty Series summary update (keeping %1 cached categories)")
               .arg(globalCachedSeriesCategories.size()));
    }
    logI(QStringLiteral("[CatalogBootstrap] Loaded %1 Series categories").arg(series.size()));
    if (!series.isEmpty()) {
      setVodSeriesCategoriesReady();
      setVodSeriesReady();
    }
  }
}

// The result is the number of cached TV categories, not the number fetched. Errors are logged and
// never reach the caller, who gets the count of what the cache still holds.
Future<int> CatalogBootstrap::runCatalogSummaries() {
  CatalogApi* client = hooks_.client ? hooks_.client() : nullptr;
  if (!client) {
    logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries: globalCatalogClient is null"));
    return Future<int>::ready(static_cast<int>(globalCachedCategories.size()));
  }
  logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries: Fetching all summaries..."));
  Promise<int> done;
  // Taken when the request is sent, not when it is answered, because the sending order decides
  // which answer is newer.
  const quint64 sequence = ++live_requested_;
  client->fetchSummaries(sortArgument())
      .then(
          this,
          [this, done, sequence](const QJsonObject& summaries) {
            const int before = static_cast<int>(globalCachedCategories.size());
            if (summaries.isEmpty()) {
              logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries: Received empty summaries"));
              return done.complete(before);
            }
            try {
              applySummaries(summaries, sequence);
            } catch (const std::exception& e) {
              logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries error: ") + QString::fromUtf8(e.what()));
              // Counted anew instead of using the earlier value, since the TV section may have
              // been replaced before a later section failed to decode.
              return done.complete(static_cast<int>(globalCachedCategories.size()));
            }
            // The caller's future completes only after the coverage step. Going through the slot
            // means that, if a coverage run is already pending, this waits for the one after it.
            // No error handler is needed, as runCoverage turns its failures into a normal
            // completion.
            preloadEpgCoverageSummaries().then(this, [this, done](const Done&) {
              logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries: Completed successfully"));
              done.complete(static_cast<int>(globalCachedCategories.size()));
            });
          },
          [this, done](const FutureError& e) {
            logI(QStringLiteral("[CatalogBootstrap] preloadCatalogSummaries error: ") + errorText(e) +
                 QStringLiteral(" (keeping the cached summaries)"));
            done.complete(static_cast<int>(globalCachedCategories.size()));
          });
  return done.future();
}

// Completes normally without a client, after an error and after a refused answer, so completion
// alone does not tell that the cache was refreshed.
Future<Done> CatalogBootstrap::runTv() {
  CatalogApi* client = hooks_.client ? hooks_.client() : nullptr;
  if (!client) {
    logI(QStringLiteral("[CatalogBootstrap] preloadTvCategorySummaries: globalCatalogClient is null"));
    return Future<Done>::ready({});
  }
  logI(QStringLiteral("[CatalogBootstrap] preloadTvCategorySummaries: Fetching TV categories..."));
  Promise<Done> done;
  const quint64 sequence = ++live_requested_;
  client->fetchCategories(sortArgument())
      .then(
          this,
          [this, done, sequence](const QList<CategorySummaryDto>& categories) {
            logI(QStringLiteral("[CatalogBootstrap] preloadTvCategorySummaries: Fetched %1 TV categories")
                     .arg(categories.size()));
            if (!takeLiveAnswer(sequence)) return done.complete({});
            // Unlike applySummaries, this takes an empty list as it is and clears the cached TV
            // categories.
            replaceLive(categories);
            logI(QStringLiteral("[CatalogBootstrap] preloadTvCategorySummaries: Loaded %1 TV categories for %2 "
                                "providers")
                     .arg(globalCachedCategories.size())
                     .arg(globalCachedProviderNames.size()));
            done.complete({});
          },
          [done](const FutureError& e) {
            logI(QStringLiteral("[CatalogBootstrap] preloadTvCategorySummaries error: ") + errorText(e));
            done.complete({});
          });
  return done.future();
}

// Fetches VOD first and series second, one after the other. A failed VOD fetch is logged and the
// series fetch still runs, so the returned future completes only at the end of the series step.
Future<Done> CatalogBootstrap::runVodSeries() {
  CatalogApi* client = hooks_.client ? hooks_.client() : nullptr;
  if (!client) return Future<Done>::ready({});
  Promise<Done> done;
  // Read once, so that both fetches use the same order even if the preference changes in between.
  const QString sort = sortArgument();
  auto series = [this, done, sort] {
    // The client is asked for again because this step runs after the VOD answer, by which time
    // there may be none.
    CatalogApi* now = hooks_.client ? hooks_.client() : nullptr;
    if (!now) return done.complete({});
    now->fetchSeriesCategories(sort).then(
        this,
        [this, done](const QList<SeriesCategorySummaryDto>& categories) {
          globalCachedSeriesCategories = categories;
          globalCachedSeriesCategoriesByProvider = groupByProvider(categories);
          logI(QStringLiteral("[CatalogBootstrap] preloadVodSeriesSummaries: Loaded %1 VOD categories, %2 Series "
                              "categories")
                   .arg(globalCachedVodCategories.size())
                   .arg(globalCachedSeriesCategories.size()));
          done.complete({});
        },
        [done](const FutureError& e) {
          logI(QStringLiteral("[CatalogBootstrap] preloadVodSeriesSummaries error: ") + errorText(e));
          done.complete({});
        });
  };
  client->fetchVodCategories(sort).then(
      this,
      [this, series](const QList<VodCategorySummaryDto>& categories) {
        globalCachedVodCategories = categories;
        globalCachedVodCategoriesByProvider = groupByProvider(categories);
        series();
      },
      [series](const FutureError& e) {
        logI(QStringLiteral("[CatalogBootstrap] preloadVodSeriesSummaries error: ") + errorText(e));
        series();
      });
  return done.future();
}

// An empty document stands for both "not ready" and "failed". runCoverage takes it as the signal
// to ask the client instead, so no error has to be passed on.
Future<QJsonObject> CatalogBootstrap::fetchProviderEpgDataCoverageNative() {
  if (!(hooks_.workerReady && hooks_.workerReady()) || !hooks_.nativeCoverage) {
    logW(QStringLiteral("CatalogBootstrap: NativeWorker stores not ready; skipping EPG coverage."));
    return Future<QJsonObject>::ready({});
  }
  Promise<QJsonObject> answer;
  // The callbacks touch only the promise and no member, so they need no guard object.
  hooks_.nativeCoverage().then(
      nullptr, [answer](const QJsonObject& document) { answer.complete(document); },
      [answer](const FutureError& e) {
        logW(QStringLiteral("CatalogBootstrap: native EPG coverage failed: ") + errorText(e));
        answer.complete({});
      });
  return answer.future();
}

// Tries the native source first and falls back to the client's own coverage call. Without a client
// nothing is attempted, not even the native source.
Future<Done> CatalogBootstrap::runCoverage() {
  if (!(hooks_.client && hooks_.client())) return Future<Done>::ready({});
  Promise<Done> done;
  fetchProviderEpgDataCoverageNative().then(this, [this, done](const QJsonObject& document) {
    const QJsonValue coverage = document.value(QStringLiteral("providerCoverage"));
    // An empty object under "providerCoverage" still counts as an answer: it stores an empty list
    // and skips the fallback. Only a missing key or a value of another type leads to the client.
    if (!document.isEmpty() && coverage.isObject()) {
      QList<EpgCoverageSummaryDto> entries;
      const QJsonObject providers = coverage.toObject();
      for (auto it = providers.begin(); it != providers.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        EpgCoverageSummaryDto summary;
        summary.providerName = it.key();
        summary.totalChannels = looseInteger(entry.value(QStringLiteral("totalChannels")));
        // The core counts channels with guide events as "channelsWithEpgData".
        summary.channelsWithEpg = looseInteger(entry.contains(QStringLiteral("channelsWithEpgData"))
                                                   ? entry.value(QStringLiteral("channelsWithEpgData"))
                                                   : entry.value(QStringLiteral("channelsWithEpg")));
        entries.push_back(summary);
      }
      globalCachedEpgCoverage = entries;
      logI(QStringLiteral("[CatalogBootstrap] preloadEpgCoverageSummaries: Loaded %1 EPG coverage entries (native)")
               .arg(entries.size()));
      return done.complete({});
    }
    // Looked up again because the native answer arrives later than the check at the start.
    CatalogApi* client = hooks_.client ? hooks_.client() : nullptr;
    if (!client) return done.complete({});
    client->getEpgCoverage().then(
        this,
        [this, done](const QList<EpgCoverageSummaryDto>& entries) {
          globalCachedEpgCoverage = entries;
          logI(QStringLiteral("[CatalogBootstrap] preloadEpgCoverageSummaries: Loaded %1 EPG coverage entries "
                              "(fallback)")
                   .arg(entries.size()));
          done.complete({});
        },
        [done](const FutureError& e) {
          logI(QStringLiteral("[CatalogBootstrap] preloadEpgCoverageSummaries error: ") + errorText(e));
          done.complete({});
        });
  });
  return done.future();
}

void CatalogBootstrap::initCatalogEventBridge() { initCatalogEventBridge(hooks_.client ? hooks_.client() : nullptr); }

void CatalogBootstrap::initCatalogEventBridge(CatalogApi* client) {
  // Cancelled before anything else, so that a repeated call doesn't leave two subscriptions
  // handling each event twice. With a null client the old bridge is therefore gone and none
  // replaces it.
  bridge_.cancel();
  if (!client) {
    logW(QStringLiteral("[CatalogBootstrap] initCatalogEventBridge: globalCatalogClient is null"));
    return;
  }
  logI(QStringLiteral("[CatalogBootstrap] initCatalogEventBridge: Starting event listener"));
  bridge_ = client->subscribeEvents(this, [this](const QJsonValue& event) { handleCatalogEvent(event); });
}

// Events of other types and events without data are ignored silently, while a wrongly typed field
// throws and is logged below. No exception derived from std::exception leaves this method, so one
// bad event doesn't disturb the delivery of the next.
void CatalogBootstrap::handleCatalogEvent(const QJsonValue& event) {
  try {
    if (!event.isObject()) return;
    const QJsonObject object = event.toObject();
    if (textField(object, "type") != QLatin1String(push_channel::event::kSyncProgress)) return;
    const QJsonValue dataValue = object.value(QStringLiteral("data"));
    if (dataValue.isNull() || dataValue.isUndefined()) return;
    if (!dataValue.isObject()) throw toolkit::JsonReadError("\"data\" is not an object");
    const QJsonObject data = dataValue.toObject();
    LoadProgress progress;
    progress.provider = textField(data, "provider");
    const QString stage = textField(data, "stage");
    const bool complete = stage == QLatin1String(push_channel::sync_stage::kComplete);
    const bool failed = stage == QLatin1String(push_channel::sync_stage::kFailed);
    progress.stage = syncStageKey(stage);
    progress.total = looseInteger(data.value(QStringLiteral("total")));
    progress.completed = looseInteger(data.value(QStringLiteral("current")));
    const QJsonValue fraction = data.value(QStringLiteral("progress"));
    // A missing or null fraction is accepted and reads as 0 below; without this check a text would
    // silently become 0 too.
    if (!fraction.isNull() && !fraction.isUndefined() && !fraction.isDouble())
      throw toolkit::JsonReadError("\"progress\" is not a number");
    progress.progress = fraction.toDouble(0);
    progress.message = textField(data, "message");
    // Called only after all fields have been read and checked, so a malformed event changes no
    // state. It also comes before the notification, so listeners find the sync state already
    // updated, and its result is needed for the phases.
    const bool opensPhase =
        sync_states_.note(progress.provider, {progress.stage, progress.message, progress.progress});
    notifyLoadProgress(progress);
    for (const QString& phase : phasesOfRecord(stage, progress.progress, opensPhase)) phases_.add(phase);
    // A completion that carries more than the plain words has news for the user.
    if (complete && hooks_.showToastLong && !progress.message.isEmpty() &&
        progress.message != QLatin1String("Sync complete")) {
      hooks_.showToastLong(progress.provider.isEmpty()
                               ? progress.message
                               : isolatedText(progress.provider) + QStringLiteral(": ") + progress.message);
    }
    if (complete) sync_states_.dropTold(progress.provider);
    // When takeTold confirms that the user has already been told of this failure, it is only
    // logged; otherwise the same reason would be shown twice.
    if (failed && sync_states_.takeTold(progress.provider, progress.message)) {
      logI(QStringLiteral("[CatalogBootstrap] The sync of ") + progress.provider +
           QStringLiteral(" failed as its Save already said: ") + progress.message);
    } else if (failed && hooks_.showToastLong) {
      const QString reason = progress.message.isEmpty() ? QStringLiteral("Sync failed") : progress.message;
      // A reason that names its provider already is not prefixed again.
      const bool named = progress.provider.isEmpty() || reason.contains(progress.provider);
      hooks_.showToastLong(named ? reason : isolatedText(progress.provider) + QStringLiteral(": ") + reason);
    }
  } catch (const std::exception& e) {
    logE(QStringLiteral("[CatalogBootstrap] Error in event bridge: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app::catalog
