/*
 * Finds the episode after the one that plays and either offers it in a dialog or starts it at
 * once. Both ways begin with gatherRequest and end in playNextEpisode; the dialog path closes gaps
 * from the saved record and lets the worker pick the episode, while the direct path resolves a
 * missing series id from the stream link or by name and picks it with episodeAfter.
 * _isNextEpisodeDialogShowing is raised before the asynchronous steps of the dialog path, so each
 * way out of them has to lower it again. playNextEpisode rewrites Globals and the PlaybackService,
 * then saves the record that fillFromPersisted reads later.
 */
#include "details/series_helper.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>

#include "catalog/catalog_client.h"
#include "details/details_services.h"
#include "details/next_episode_dialog.h"
#include "details/next_episode_order.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "records/xstream_utils.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "stores/native_content_store.h"
#include "stores/watch_history_manager.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"

namespace app::details {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;

namespace {

// A text of the persisted record; a value of another type reads as missing.
QString textOf(const QVariantMap& record, const char* key) {
  const QVariant value = record.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Ids may be stored as text or as a number, so the number 123 and the text "123" both give "123".
// Anything else gives an empty text, which callers treat as no id.
QString idTextOf(const QVariantMap& record, const char* key) {
  const QVariant value = record.value(key);
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (const auto number = coerceToInt(value); number && value.typeId() != QMetaType::Bool) return QString::number(*number);
  return QString();
}

// The text "0" counts as no id, just like an empty one, so such a request still goes through the
// fallbacks.
bool validId(const std::optional<QString>& id) { return id && !id->isEmpty() && *id != "0"; }

}  // namespace

// Fractions are cut towards zero, so 3.7 gives 3 and -3.7 gives -3. Text must be a whole number
// once trimmed: " 12 " gives 12, while "12a" and "3.0" give nothing. Booleans and other types fall
// to the default and give nothing, which keeps "absent" apart from a real 0.
std::optional<int64_t> coerceToInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Infinity and NaN have no integer counterpart, and casting them would be undefined
      // behaviour.
      if (!std::isfinite(d)) return std::nullopt;
      return static_cast<int64_t>(std::trunc(d));
    }
    case QMetaType::QString: {
      bool ok = false;
      const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
      return ok ? std::optional<int64_t>(parsed) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

SeriesHelper::SeriesHelper(toolkit::WindowContext& context) : context_(context) {}

SeriesHelper& SeriesHelper::of(toolkit::WindowContext& context) { return context.service<SeriesHelper>(); }

void SeriesHelper::install(toolkit::WindowContext& context) {
  // The hooks capture the window and look the helper up on each call instead of holding on to a
  // helper. They are stored in a service of this same context, whose pointer they use.
  toolkit::WindowContext* window = &context;
  auto& hooks = context.service<PlaybackHooks>();
  hooks.showNextEpisodeDialogIfSeries = [window] { SeriesHelper::of(*window).showNextEpisodeDialogIfSeries(); };
  hooks.offerNextEpisode = [window](bool showCountdown, bool ignoreCooldown, bool isManualCall) {
    SeriesHelper::of(*window).showNextEpisodeDialogIfSeries(showCountdown, ignoreCooldown, isManualCall);
  };
  hooks.playNextEpisodeDirectly = [window] { return SeriesHelper::of(*window).playNextEpisodeDirectly(); };
  hooks.persistCurrentlyPlayingSeries = [window] { return SeriesHelper::of(*window).persistCurrentlyPlayingSeries(); };
}

// Milliseconds of the context's clock, the same clock that runs the retry timers. The cooldown
// stamp is only comparable with values taken from here.
int64_t SeriesHelper::now() const { return context_.clock().now().count(); }

bool SeriesHelper::browsingRouteOnTop() const {
  toolkit::Route* top = context_.navigator().current();
  // Without a current route nothing counts as browsing, so the offer is not held back.
  if (!top) return false;
  static const QStringList browsing{"/list_levels", "/grid_streams", "/series_details", "/stream_details"};
  return browsing.contains(top->name());
}

// ------------------------------------------------------------------ gathering

SeriesHelper::Request SeriesHelper::gatherRequest() const {
  // Only the record of what plays names the episode: a series page opened
  // or an episode played before says nothing about a movie playing now.
  Request r;
  const Globals& g = globals(context_);
  // The empty request returned here has no provider name. That stops fillFromPersisted at its
  // first line and fails the completeness checks of both paths, so a movie never gets an offer
  // from an old record.
  if (!currentLaunch(g) || !currentLaunch(g)->isEpisode()) return r;
  const PlaybackLaunch& launch = *currentLaunch(g);
  r.providerName = launch.providerName;
  // Invalid ids and numbers below 1 are left unset instead of copied, because unset is what the
  // later steps recognise as a gap to fill.
  if (isValidSeriesId(launch.seriesId)) r.seriesId = launch.seriesId;
  r.seriesName = launch.seriesName;
  r.seriesYear = launch.seriesYear;
  if (launch.season >= 1) r.season = launch.season;
  if (launch.episode >= 1) r.episode = launch.episode;
  return r;
}

void SeriesHelper::fillFromPersisted(Request& r) {
  if (r.providerName.isEmpty()) return;  // no episode plays
  // The year is not counted as a gap: it is only shown and passed on, and no lookup depends on it.
  // A missing year is therefore filled only when something else is missing too.
  const bool gaps = !validId(r.seriesId) || !r.season || !r.episode || r.providerName.isEmpty() || r.seriesName.isEmpty();
  if (!gaps) return;
  const std::optional<QVariantMap> record = loadPersistedCurrentlyPlayingSeries();
  if (!record) return;
  const QString recordProvider = textOf(*record, "providerName");
  // A record of another provider is dropped whole, since its series id would be looked up against
  // the wrong provider.
  if (!r.providerName.isEmpty() && recordProvider != r.providerName) return;
  if (r.providerName.isEmpty()) r.providerName = recordProvider;
  Globals& g = globals(context_);
  PlaybackService& ps = g.playbackService();
  const QString recordId = idTextOf(*record, "seriesId");
  const bool recordIdValid = !recordId.isEmpty() && recordId != "0";
  // Values found in the record are also written back to Globals, and to the PlaybackService where
  // that has none, so a later persistCurrentlyPlayingSeries saves them again. What the request
  // already holds is never replaced.
  if (!validId(r.seriesId) && recordIdValid) {
    r.seriesId = recordId;
    g.setLastSeriesId(recordId);
    if (ps.seriesId.isEmpty()) ps.seriesId = recordId;
  }
  const QString recordName = textOf(*record, "seriesName");
  // The name is taken only along with a usable record id, so a record that cannot say which series
  // it means does not name one either.
  if (r.seriesName.isEmpty() && recordIdValid && !recordName.isEmpty()) {
    r.seriesName = recordName;
    g.setLastSeriesName(recordName);
    if (ps.seriesName.isEmpty()) ps.seriesName = recordName;
  }
  const QString recordYear = textOf(*record, "seriesYear");
  if (r.seriesYear.isEmpty() && !recordYear.isEmpty()) {
    r.seriesYear = recordYear;
    g.setLastSeriesYear(recordYear);
  }
  // With no season in the request and 2 in the record, the request and the last season in Globals
  // become 2; the PlaybackService takes it only if its own number is below 1. The episode below
  // follows the same rule.
  if (const auto season = coerceToInt(record->value("seriesSeasonNum")); (!r.season || *r.season < 1) && season &&
                                                                         *season > 0) {
    r.season = season;
    g.setLastSeriesSeasonNum(static_cast<int>(*season));
    if (ps.seriesSeasonNum < 1) ps.seriesSeasonNum = *season;
  }
  if (const auto episode = coerceToInt(record->value("seriesEpisodeNum"));
      (!r.episode || *r.episode < 1) && episode && *episode > 0) {
    r.episode = episode;
    g.setLastSeriesEpisodeNum(static_cast<int>(*episode));
    if (ps.seriesEpisodeNum < 1) ps.seriesEpisodeNum = *episode;
  }
}

// ------------------------------------------------------------------ the dialog path

void SeriesHelper::showNextEpisodeDialogIfSeries(bool showCountdown, bool ignoreCooldown, bool isManualCall) {
  // This says only that a recent Cancel exists, not which episode it was for. That is compared
  // further down, once the request is filled.
  const bool cooling =
      !ignoreCooldown && _nextEpisodeCooldownTimestamp && now() - *_nextEpisodeCooldownTimestamp < kCooldownMs;
  if (_isNextEpisodeDialogShowing) {
    // The episode reached its end while the offer waits without a
    // countdown (shown beside the open sheet): now it counts down.
    if (showCountdown && dialog_ && !dialog_->content().showCountdown && !cooling) {
      logI("NextEpisode: the episode is at its end, the open offer counts down");
      dialog_->startCountdown();
      return;
    }
    logD("NextEpisode: an offer is already open");
    return;
  }
  Request r = gatherRequest();
  fillFromPersisted(r);
  // A Cancel holds back the automatic offers of the episode it was shown
  // for; the next episode's end offers again.
  if (cooling && cooldownEpisode_ == episodeKey(r)) {
    logI("NextEpisode: cooldown active, not offering");
    return;
  }
  // Every field checked here is needed later: findNextEpisode dereferences the id, season and
  // episode without testing them again.
  if (!validId(r.seriesId) || !r.season || !r.episode || r.providerName.isEmpty() || r.seriesName.isEmpty()) {
    logI(QString("NextEpisode: incomplete request (series id '%1', season %2, episode %3, provider '%4', name '%5')")
             .arg(r.seriesId.value_or(""))
             .arg(r.season ? QString::number(*r.season) : "none")
             .arg(r.episode ? QString::number(*r.episode) : "none")
             .arg(r.providerName, r.seriesName));
    return;
  }
  // Raised before the queued step, so that a second call arriving before the dialog exists ends at
  // the check above instead of starting a second search.
  _isNextEpisodeDialogShowing = true;
  QPointer<SeriesHelper> self(this);
  // The route checks run from the event loop, after the current call has returned, and so see the
  // navigator as it is then. The request is captured by value because the local one is gone by
  // that time.
  QMetaObject::invokeMethod(
      this,
      [self, r, isManualCall, showCountdown] {
        if (!self) return;
        if (self->browsingRouteOnTop()) {
          logD("NextEpisode: a browsing page is on top (" + self->context_.navigator().current()->name() +
               "), not offering");
          self->_isNextEpisodeDialogShowing = false;
          return;
        }
        // The offer does not open over a dialog the user is in (the Audio
        // tracks, say): the sampler asks again on its next tick, and the
        // offer comes once the dialog has closed.
        if (!isManualCall && self->context_.navigator().dialogOnTop()) {
          logD("NextEpisode: a dialog is open (" + self->context_.navigator().current()->name() +
               "), the offer waits for it");
          self->_isNextEpisodeDialogShowing = false;
          return;
        }
        self->findNextEpisode(r, isManualCall, showCountdown, false);
      },
      Qt::QueuedConnection);
}

void SeriesHelper::findNextEpisode(Request r, bool isManualCall, bool showCountdown, bool retried) {
  DetailsServices& services = DetailsServices::of(context_);
  // Provider details may still be loading when an episode ends, so their absence leads to one
  // delayed second try before giving up. The showing flag stays raised during the wait.
  if (!services.providerDetails(r.providerName)) {
    if (retried) {
      showToastShort(&context_, "Provider not loaded yet. Please try again.");
      _isNextEpisodeDialogShowing = false;
      return;
    }
    context_.clock().singleShot(toolkit::Millis(kProviderRetryMs), this, [this, r, isManualCall, showCountdown] {
      // The last argument is evaluated when the timer fires. If the details have arrived it is
      // false and the search goes on; if not, it is true and the call ends with the toast.
      findNextEpisode(r, isManualCall, showCountdown, !DetailsServices::of(context_).providerDetails(r.providerName));
    });
    return;
  }
  // Shared exit for errors. Lowering the flag here is what lets a later call offer again; an error
  // path that skipped it would block offers for good.
  auto fail = [this](const QString& error) {
    logW("NextEpisode: " + error);
    showToastShort(&context_, "Error finding next episode. Check logs.");
    _isNextEpisodeDialogShowing = false;
  };
  catalog::CatalogClient* client = services.catalogClient();
  if (!client) {
    fail("Catalog client not initialized");
    return;
  }
  const QString seriesId = *r.seriesId;
  client->fetchSeriesDetails(seriesId).then(
      this,
      [this, r, seriesId, isManualCall, showCountdown,
       fail](const catalog::CatalogResult<std::optional<catalog::SeriesDetailsDto>>& result) {
        // The fetch can succeed and still carry no series, which is separate from the failure
        // handler at the end of the chain.
        if (!result.value()) {
          fail("Series details not found for " + seriesId);
          return;
        }
        catalog::XSeries series;
        // Parsing may throw, and the exception has to end in fail so that the flag is lowered. The
        // same holds for the worker's answer below.
        try {
          series = catalog::XSeries::fromDto(*result.value(), seriesId);
        } catch (const std::exception& error) {
          fail(QString::fromUtf8(error.what()));
          return;
        }
        if (series.info.name != r.seriesName) logI("NextEpisode: series name differs: " + series.info.name);
        // The worker gets the whole series as compact JSON text plus the current numbers as 64-bit
        // integers, and answers with the next episode as a map.
        NativeWorkerPayload payload{
            {"seriesJson", QString::fromUtf8(QJsonDocument(series.toJson()).toJson(QJsonDocument::Compact))},
            {"currentSeason", QVariant::fromValue<qint64>(*r.season)},
            {"currentEpisode", QVariant::fromValue<qint64>(*r.episode)}};
        NativeWorker::instance(context_)
            .execute(NativeWorkerAction::getNextEpisode, payload)
            .then(
                this,
                [this, series, r, isManualCall, showCountdown, fail](const QVariant& answer) {
                  // An empty answer means there is no further episode, not an error. Only a user
                  // who asked is told; automatic offers end silently.
                  if (!answer.isValid() || answer.isNull() || answer.toMap().isEmpty()) {
                    if (isManualCall) showToastShort(&context_, "No more episodes available.");
                    _isNextEpisodeDialogShowing = false;
                    return;
                  }
                  catalog::XSeriesEpisode next;
                  try {
                    next = catalog::XSeriesEpisode::fromJson(QJsonObject::fromVariantMap(answer.toMap()));
                  } catch (const std::exception& error) {
                    fail(QString::fromUtf8(error.what()));
                    return;
                  }
                  showDialog(series, next, QString::number(next.season), r, showCountdown, isManualCall);
                },
                [fail](const toolkit::FutureError& error) { fail(QString::fromStdString(error.message)); });
      },
      [fail](const toolkit::FutureError& error) { fail(QString::fromStdString(error.message)); });
}

void SeriesHelper::showDialog(const catalog::XSeries& series, const catalog::XSeriesEpisode& next,
                              const QString& seasonText, const Request& r, bool showCountdown, bool isManualCall) {
  NextEpisodeDialogContent content;
  content.cover = series.info.cover;
  content.seriesName = r.seriesName;
  content.seriesYear = r.seriesYear;
  content.seasonText = seasonText;
  content.episodeNum = next.episodeNum;
  content.episodeTitle = next.title;
  content.showCountdown = showCountdown;
  // The dialog's callback may run long after this method has returned, so it holds copies of the
  // series, episode and request, and a guarded pointer to the helper.
  QPointer<SeriesHelper> self(this);
  const QString provider = r.providerName, name = r.seriesName, year = r.seriesYear;
  // Only the offers made at an episode's end mean it was seen to the end;
  // the sheet's own request may come at any point of it.
  const bool atEnd = !isManualCall;
  auto* dialog = new NextEpisodeDialog(context_, content, [self, series, next, provider, name, year, r, atEnd] {
    if (!self) return;
    // Must come before playNextEpisode: markFinished reads the title from the current launch,
    // which playNextEpisode replaces with the new episode's.
    if (atEnd) self->markFinished(r);
    self->playNextEpisode(series, next, provider, name, year);
  });
  dialog_ = dialog;
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = NextEpisodeDialog::kRouteName;
  options.barrierDismissible = false;
  options.barrierColor = QColor(0, 0, 0, 138);
  logI(QString("NextEpisode: offering S%1E%2 (countdown %3)").arg(next.season).arg(next.episodeNum).arg(showCountdown));
  toolkit::Route* route = context_.navigator().push(dialog, options);
  const QString key = episodeKey(r);
  // Any result lowers the flag, but only "cancelled" starts the cooldown. The key belongs to the
  // episode the offer was made for, so it stays right even if another one plays by the time the
  // dialog closes.
  route->result().then(this, [this, key](const QVariant& result) {
    _isNextEpisodeDialogShowing = false;
    if (result.toString() == "cancelled") {
      _nextEpisodeCooldownTimestamp = now();
      cooldownEpisode_ = key;
      // Declined after the episode ended: its last frame would stay frozen.
      if (auto* player = naCommModel(context_); player && player->isStoppedNotifier.value()) player->stop();
    }
  });
}

// ------------------------------------------------------------------ starting the episode

QString SeriesHelper::episodeKey(const Request& r) {
  return r.providerName + '|' + r.seriesId.value_or(QString()) + '|' + QString::number(r.season.value_or(-1)) + '|' +
         QString::number(r.episode.value_or(-1));
}

void SeriesHelper::markFinished(const Request& r) {
  WatchHistoryManager* history = DetailsServices::of(context_).history();
  // Needs a history service, a series name and numbers from 1 up; otherwise nothing is recorded
  // and playback goes on regardless.
  if (!history || !r.season || !r.episode || *r.season < 1 || *r.episode < 1 || r.seriesName.isEmpty()) return;
  const Globals& g = globals(context_);
  // Read now and not in the callback, because by the time the history is initialized the launch
  // may already be that of the next episode.
  const QString title = currentLaunch(g) && currentLaunch(g)->isEpisode() ? currentLaunch(g)->title : QString();
  const QString name = r.seriesName, provider = r.providerName;
  const int64_t season = *r.season, episode = *r.episode;
  logI(QString("NextEpisode: %1 S%2E%3 watched to its end").arg(name).arg(season).arg(episode));
  history->initialize().then(this, [history, name, season, episode, provider, title](const Done&) {
    history->updateEpisodeHistory(name, season, episode, provider, 0, std::nullopt,
                                  title.isEmpty() ? std::nullopt : std::optional<QString>(title), true);
  });
}

void SeriesHelper::playNextEpisode(const catalog::XSeries& series, const catalog::XSeriesEpisode& next,
                                   const QString& providerName, const QString& seriesName,
                                   const QString& seriesYear) {
  DetailsServices& services = DetailsServices::of(context_);
  const std::optional<catalog::ProviderDetails> details = services.providerDetails(providerName);
  if (!details) {
    logW("NextEpisode: no provider details for " + providerName);
    return;
  }
  QString base = catalog::XStreamUtils::getStreamURLBase(*details);
  // A trailing slash is cut so that the join below does not double it. With id 5012 and no
  // container extension the address ends in "/5012.ts".
  if (base.endsWith('/')) base.chop(1);
  const QString extension = next.containerExtension.isEmpty() ? QString("ts") : next.containerExtension;
  const QString url = base + "/" + next.id + "." + extension;
  const int64_t season = seasonFromTitle(next.title, next.season);
  const int64_t episode = next.episodeNum;
  Globals& g = globals(context_);
  // The series' own id wins, then the last one in Globals. If neither is valid it stays unset, and
  // the writes below leave the stored ids alone.
  std::optional<QString> seriesId;
  if (isValidSeriesId(series.info.seriesId)) seriesId = series.info.seriesId;
  else if (isValidSeriesId(g.lastSeriesId())) seriesId = g.lastSeriesId();
  const QString name = next.title.isEmpty() ? "Episode " + QString::number(episode) : next.title;
  const QString icon = next.info ? next.info->cover : series.info.cover;
  catalog::XStream stream;
  stream.num = 0;
  stream.name = name;
  stream.streamType = "series";
  stream.streamId = next.id;
  stream.streamIcon = icon;
  stream.rating = next.info ? next.info->rating : 0;
  stream.added = next.added.toLongLong();
  stream.categoryId = series.info.categoryId;
  stream.containerExtension = extension;
  stream.directSource = next.directSource;
  stream.seriesId = seriesId.value_or(QString());
  stream.seriesName = seriesName;
  stream.seriesYear = seriesYear;

  g.currentStream = stream;
  QPointer<SeriesHelper> self(this);
  const QString category = series.info.categoryId;
  // The new values are written only once clear() has finished, so that clearing cannot wipe them.
  // The lambda copies the names it uses, as the reference parameters may be gone by then.
  g.playbackService().clear().then(this, [=, this](const Done&) {
    if (!self) return;
    Globals& state = globals(context_);
    PlaybackService& ps = state.playbackService();
    if (seriesId) {
      state.setLastSeriesId(seriesId);
      ps.seriesId = *seriesId;
    }
    state.setLastVodStreamId(std::nullopt);
    state.setLastSeriesEpisodeNum(static_cast<int>(episode));
    state.setLastSeriesSeasonNum(static_cast<int>(season));
    ps.seriesSeasonNum = season;
    ps.seriesEpisodeNum = episode;
    state.setLastListType("series");
    state.setCurrentProviderName(providerName);
    state.setCurrentCategoryIndex(category);
    bool numeric = false;
    // An id that is not a number leaves currentStreamId at 0; the address still uses the id as
    // text.
    const qlonglong id = next.id.toLongLong(&numeric);
    state.currentStreamId = numeric ? id : 0;
    ps.url = url;
    ps.isLiveStream = false;
    state.initialSeekPositionMs = 0;
    state.setLastSeriesName(seriesName);
    state.setLastSeriesYear(seriesYear);
    ps.captureFromGlobals();
    // Several of these fields were set before captureFromGlobals. Setting them again gives this
    // episode's values the last word, whatever the capture took over.
    if (seriesId) ps.seriesId = *seriesId;
    ps.seriesEpisodeNum = episode;
    ps.seriesSeasonNum = season;
    ps.streamName = name;
    ps.streamIcon = icon;
    ps.positionMs = 0;
    ps.seriesName = seriesName;
    ps.seriesYear = seriesYear;
    // Comes after the fields are final and before the record is saved. gatherRequest reads the
    // current launch, so this is what makes the next search start from the new episode.
    beginPlayback(state, PlaybackLaunch::ofStream(providerName, stream, static_cast<int>(season), static_cast<int>(episode)));
    ps.saveToPrefs();
    persistCurrentlyPlayingSeries();
    // The player is opened 50 ms later from a timer, after the state above is complete. The
    // address and the details are copied for it.
    context_.clock().singleShot(toolkit::Millis(50), this, [this, url, details] {
      globals(context_).resetPlaybackRequirements();
      DetailsServices::of(context_).launchVideoURLAndPopContext(url, false, details);
    });
  });
}

// ------------------------------------------------------------------ the direct path

Future<Done> SeriesHelper::playNextEpisodeDirectly() {
  // The returned future completes with Done on failure too, so it tells that the attempt is over,
  // not that an episode plays. On success it completes before the 50 ms launch timer of
  // playNextEpisode has fired.
  logI("NextEpisode: the episode ended, starting the next one directly");
  Promise<Done> finished;
  auto result = finished.future();
  directPath(gatherRequest(), false, finished);
  return result;
}

// Failures never reach the caller: a worker that is not ready, an unknown provider, a lookup error
// and an id of "0" all give an empty result. That is why directPath attaches no failure handler.
Future<std::optional<QString>> SeriesHelper::lookupSeriesIdByName(const QString& name, const QString& provider) {
  NativeWorker& worker = NativeWorker::instance(context_);
  if (!worker.isRunning() || !worker.storesReady() || name.isEmpty())
    return Future<std::optional<QString>>::ready(std::nullopt);
  Promise<std::optional<QString>> answer;
  auto result = answer.future();
  NativeContentStore& store = NativeContentStore::instance(context_);
  auto none = [answer](const toolkit::FutureError& error) mutable {
    logW("NextEpisode: series id lookup failed: " + QString::fromStdString(error.message));
    answer.complete(std::nullopt);
  };
  store.getProviderId(provider).then(
      this,
      [&store, name, answer, none](const int64_t& providerId) mutable {
        // -1 stands for a provider the store does not know, so a search by name would have nothing
        // to look in.
        if (providerId == -1) {
          answer.complete(std::nullopt);
          return;
        }
        store.findSeriesIdByName(providerId, name)
            .then(
                nullptr,
                [answer](const std::optional<QString>& id) mutable {
                  answer.complete(id && !id->isEmpty() && *id != "0" ? id : std::nullopt);
                },
                none);
      },
      none);
  return result;
}

void SeriesHelper::directPath(Request r, bool retried, Promise<Done> finished) {
  Globals& g = globals(context_);
  // The link of the current stream is tried first because it needs no store; the lookup by name
  // follows only if the id is still unusable.
  if (!validId(r.seriesId) && g.currentStream && !g.currentStream->link.isEmpty()) {
    if (auto id = seriesIdFromLink(g.currentStream->link)) r.seriesId = id;
  }
  // Shared last step for both cases, with the id known at once or only after the lookup. Each
  // branch completes the promise or hands it on, so the caller's future does not hang.
  auto proceed = [this, retried, finished](Request r) mutable {
    if (!validId(r.seriesId) || !r.season || !r.episode || r.providerName.isEmpty() || r.seriesName.isEmpty()) {
      showToastShort(&context_, "Cannot auto-play: Missing series information");
      finished.complete(Done{});
      return;
    }
    if (!DetailsServices::of(context_).providerDetails(r.providerName)) {
      if (retried) {
        showToastShort(&context_, "Provider not loaded yet. Cannot auto-play.");
        finished.complete(Done{});
        return;
      }
      // The request is gathered afresh after the wait, so it describes what plays then. directPath
      // starts over with it and resolves a missing id again.
      context_.clock().singleShot(toolkit::Millis(kProviderRetryMs), this, [this, finished]() mutable {
        if (DetailsServices::of(context_).providerDetails(gatherRequest().providerName)) {
          directPath(gatherRequest(), false, finished);
        } else {
          showToastShort(&context_, "Provider not loaded yet. Cannot auto-play.");
          finished.complete(Done{});
        }
      });
      return;
    }
    findAndPlay(r, finished);
  };
  if (validId(r.seriesId)) {
    proceed(r);
    return;
  }
  lookupSeriesIdByName(r.seriesName, r.providerName).then(this, [r, proceed](const std::optional<QString>& id) mutable {
    if (id) r.seriesId = id;
    proceed(r);
  });
}

void SeriesHelper::findAndPlay(const Request& r, Promise<Done> finished) {
  // Reports the error and completes the promise, so each failing branch needs only this call and a
  // return.
  auto fail = [this, finished](const QString& error) mutable {
    logW("NextEpisode (direct): " + error);
    showToastShort(&context_, "Error auto-playing next episode. Check logs.");
    finished.complete(Done{});
  };
  catalog::CatalogClient* client = DetailsServices::of(context_).catalogClient();
  if (!client) {
    fail("Catalog client not initialized");
    return;
  }
  const QString seriesId = *r.seriesId;
  client->fetchSeriesDetails(seriesId).then(
      this,
      [this, r, seriesId, fail, finished](
          const catalog::CatalogResult<std::optional<catalog::SeriesDetailsDto>>& result) mutable {
        if (!result.value()) {
          fail("Series details not found for " + seriesId);
          return;
        }
        catalog::XSeries series;
        try {
          series = catalog::XSeries::fromDto(*result.value(), seriesId);
        } catch (const std::exception& error) {
          fail(QString::fromUtf8(error.what()));
          return;
        }
        // Reaching the end of the series is a normal outcome here: it is logged without a toast,
        // and the promise completes.
        const std::optional<NumberedEpisode> next = episodeAfter(series, *r.season, *r.episode);
        if (!next) {
          logI("NextEpisode (direct): nothing after S" + QString::number(*r.season) + "E" +
               QString::number(*r.episode));
          finished.complete(Done{});
          return;
        }
        // An offer still on screen would restart what is about to play.
        if (dialog_) dialog_->dismiss();
        // The episode that just ended is recorded while its launch is still current, before
        // playNextEpisode starts to replace it.
        markFinished(r);
        playNextEpisode(series, next->episode, r.providerName, r.seriesName, r.seriesYear);
        finished.complete(Done{});
      },
      [fail](const toolkit::FutureError& error) mutable { fail(QString::fromStdString(error.message)); });
}

// ------------------------------------------------------------------ the persisted record

Future<Done> SeriesHelper::persistCurrentlyPlayingSeries() {
  Globals& g = globals(context_);
  QJsonObject map = g.playbackService()._toJson();
  // The stream addresses and header overrides stay out of the saved record. fillFromPersisted
  // reads only the provider, id, name, year and numbers, so nothing there misses them.
  map.remove("url");
  map.remove("upstreamUrl");
  map.remove("playbackHeaderOverrides");
  std::optional<QString> fallback;
  // The last series id in Globals comes before that of the current stream. Either is used only if
  // the service's own id is empty or "0".
  if (isValidSeriesId(g.lastSeriesId())) fallback = g.lastSeriesId();
  else if (g.currentStream && isValidSeriesId(g.currentStream->seriesId)) fallback = g.currentStream->seriesId;
  const QJsonValue id = map.value("seriesId");
  const QString idText = id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toInteger()) : QString();
  if ((idText.isEmpty() || idText == "0") && fallback) map["seriesId"] = *fallback;
  auto fillText = [&](const char* key, const std::optional<QString>& nav, const QString& stream) {
    // Text already in the map wins. A value that is not a string reads as empty here and is
    // replaced; the stream's text is used only when nav is unset.
    if (!map.value(key).toString().isEmpty()) return;
    const QString value = nav ? *nav : stream;
    if (!value.isEmpty()) map[key] = value;
  };
  fillText("seriesName", g.lastSeriesName(), g.currentStream ? g.currentStream->seriesName : QString());
  fillText("seriesYear", g.lastSeriesYear(), g.currentStream ? g.currentStream->seriesYear : QString());
  auto fillNumber = [&](const char* key, const std::optional<int>& nav) {
    const auto value = coerceToInt(map.value(key).toVariant());
    // A season of 0 in the map with 3 in Globals is saved as 3, while a 2 in the map stays 2. If
    // neither is above 0 the map is left as it is.
    if ((!value || *value < 1) && nav && *nav > 0) map[key] = *nav;
  };
  fillNumber("seriesSeasonNum", g.lastSeriesSeasonNum());
  fillNumber("seriesEpisodeNum", g.lastSeriesEpisodeNum());
  const QString provider = g.playbackService().providerName;
  if (!g.prefs) {
    logW("persistCurrentlyPlayingSeries: no preferences for " + provider);
    return Future<Done>::ready(Done{});
  }
  Promise<Done> finished;
  auto result = finished.future();
  // A failed write is only logged, and the future completes either way, so callers need no failure
  // handler.
  g.prefs->setString(kPersistedKey, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)))
      .then(
          nullptr,
          [finished, provider](const bool& ok) mutable {
            logI(QString("persistCurrentlyPlayingSeries: %1 for %2").arg(ok ? "saved" : "not saved", provider));
            finished.complete(Done{});
          },
          [finished, provider](const toolkit::FutureError& error) mutable {
            logW("persistCurrentlyPlayingSeries failed for " + provider + ": " + QString::fromStdString(error.message));
            finished.complete(Done{});
          });
  return result;
}

std::optional<QVariantMap> SeriesHelper::loadPersistedCurrentlyPlayingSeries() const {
  const Globals& g = globals(context_);
  if (!g.prefs) return std::nullopt;
  const std::optional<QString> text = g.prefs->getString(kPersistedKey);
  if (!text || text->isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  // Broken JSON and valid JSON that is not an object, such as an array, both count as no record.
  // The caller then goes on with the gaps unfilled.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    logW("loadPersistedCurrentlyPlayingSeries: unreadable record");
    return std::nullopt;
  }
  // Numbers can come back as integer or floating variants; idTextOf and coerceToInt accept both.
  return document.object().toVariantMap();
}

}  // namespace app::details
