// The inbound half of the channel client: the host's events, matched by
// their player_channel names, and the playing state they drive (notifiers,
// cached state, the spinner, the progress timers, wake locks, progress saves).
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include "ports/start_return.h"
#include "records/playback_rules.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "services/stream_failure.h"
#include "services/player_event_hooks.h"
#include "state/globals.h"
#include "state/playback_finished.h"
#include "state/playback_record.h"
#include "utils/codec_variant.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;
using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodCall;

namespace {

// The player's text for every error; it tells the user nothing.
constexpr const char* kPlayerErrorText = "Media player encountered an error";
// How long a failed live stream's address may take to say why.
constexpr int kFailureProbeMs = 4000;
// The host's menu closes before the screen it asked for opens.
constexpr toolkit::Millis kMenuDelay{100};
constexpr toolkit::Millis kShortToast{2000};
constexpr toolkit::Millis kLongToast{5000};

// The error as the user reads it: "Playback Error", the details' own text,
// the HTTP code's meaning.
QString playbackErrorText(const std::optional<QVariantMap>& details) {
  QString text = QStringLiteral("Playback Error");
  if (details) {
    const QVariant message = details->value("message");
    const QVariant more = details->value("details");
    // The player's own text for every failure says no more than this one.
    if (message.typeId() == QMetaType::QString && !message.toString().isEmpty() &&
        message.toString() != QLatin1String(kPlayerErrorText))
      text = message.toString();
    else if (more.typeId() == QMetaType::QString && !more.toString().isEmpty()) text = more.toString();
    const QVariant codeValue = details->value("httpCode");
    const QString code = codeValue.isValid() && !codeValue.isNull() ? codeValue.toString() : QString();
    if (code == "404") text = QStringLiteral("Stream not found (404)");
    else if (code == "403") text = QStringLiteral("Access forbidden (403)");
    else if (code == "410") text = QStringLiteral("Stream expired or unavailable (410)");
    else if (code == "500") text = QStringLiteral("Server error (500)");
    else if (!code.isEmpty() && code != "null") text += QStringLiteral(" (HTTP ") + code + QStringLiteral(")");
  }
  return text;
}

constexpr toolkit::Millis kProgressInterval{15000};
constexpr toolkit::Millis kLiveTimelineInterval{5000};

std::optional<double> asNumber(const EncodableValue& value) {
  if (auto* i = value.get_if<int32_t>()) return *i;
  if (auto* l = value.get_if<int64_t>()) return static_cast<double>(*l);
  if (auto* d = value.get_if<double>()) return *d;
  if (auto* s = value.get_if<std::string>()) {
    bool ok = false;
    const double v = QString::fromStdString(*s).trimmed().toDouble(&ok);
    if (ok) return v;
  }
  return std::nullopt;
}

const EncodableValue* member(const EncodableValue& value, const char* key) {
  const auto* map = value.get_if<EncodableMap>();
  return map ? map->find(key) : nullptr;
}

bool hasHistory(const PlayerEventHooks& hooks) {
  return hooks.historyAvailable && hooks.recordMovie && hooks.recordEpisode && hooks.historyAvailable();
}

// The history entry of what the record says plays: a movie under its title,
// an episode under its series, season and number; nothing for a live
// channel or an episode the record cannot place.
std::optional<Future<Done>> recordLaunchProgress(const PlayerEventHooks& hooks, const PlaybackLaunch& launch,
                                                 int64_t positionMs, std::optional<bool> watched) {
  if (launch.isMovie())
    return hooks.recordMovie(launch.providerName, launch.title, launch.numericId().value_or(0), positionMs,
                             launch.durationMs);
  if (!launch.episodeKnown()) return std::nullopt;
  return hooks.recordEpisode({launch.seriesName, launch.season, launch.episode, launch.providerName, positionMs,
                              launch.title, watched, launch.durationMs});
}

// "showToast" {"message", "short"}: short unless "short" is "false".
void showHostToast(toolkit::WindowContext& context, const EncodableValue& value) {
  const auto* map = value.get_if<EncodableMap>();
  if (!map) return;
  const EncodableValue* message = map->find("message");
  const auto* text = message ? message->get_if<std::string>() : nullptr;
  if (!text || text->empty()) return;
  const EncodableValue* shortFlag = map->find("short");
  const auto* flag = shortFlag ? shortFlag->get_if<std::string>() : nullptr;
  const bool isShort = !flag || *flag == "true";
  const QString shown = QString::fromStdString(*text);
  logI(QStringLiteral("NativeAppCommunication: showToast: ") + shown);
  context.toasts().show(shown, isShort ? kShortToast : kLongToast);
}

}  // namespace

void NativeAppCommunication::dismissStartup() {
  if (playback_started_) playback_started_();
}

void NativeAppCommunication::afterMenuDelay(std::function<void()> action) {
  context_.clock().singleShot(kMenuDelay, this, std::move(action));
}

// ------------------------------------------------------------------ dispatcher

void NativeAppCommunication::handleMessage(const MethodCall& call, toolkit::messaging::MethodResult result) {
  namespace event = player_channel::event;
  methodCallStream.add(call);
  const std::string& m = call.method;
  const EncodableValue& args = call.arguments;
  if (m == event::kInitialSeekComplete) {
    logI(QStringLiteral("NativeAppCommunication: initialSeekComplete ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    if (auto confirmed = std::exchange(initial_seek_confirmed_, nullptr)) confirmed();
  } else if (m == event::kMediaPlayerEvent) {
    const auto* s = args.get_if<std::string>();
    handlePlayerEvent(s ? *s : std::string());
  } else if (m == event::kOnOpening) {
    handleOpening();
  } else if (m == event::kOnPlaying) {
    handlePlayingState();
  } else if (m == event::kOnPaused) {
    handlePausedState();
  } else if (m == event::kOnStopped) {
    handleStoppedState();
  } else if (m == event::kOnEndReached) {
    handleEndReached();
  } else if (m == event::kOnError) {
    std::optional<QVariantMap> details;
    if (args.is<EncodableMap>()) details = toVariant(args).toMap();
    else if (auto* s = args.get_if<std::string>()) details = QVariantMap{{"message", QString::fromStdString(*s)}};
    handleErrorState(details);
    saveCurrentProgress();
  } else if (m == event::kOnBuffering) {
    const EncodableValue* level = member(args, "level");
    if (std::optional<double> value = level ? asNumber(*level) : asNumber(args)) handleBufferingLevel(*value);
  } else if (m == event::kOnMediaChanged) {
    handleMediaChanged();
  } else if (m == event::kOnPositionChanged) {
    const EncodableValue* position = member(args, "position");
    const EncodableValue* duration = member(args, "duration");
    const int64_t pos = position ? static_cast<int64_t>(asNumber(*position).value_or(0)) : 0;
    const int64_t dur = duration ? static_cast<int64_t>(asNumber(*duration).value_or(0)) : 0;
    // The host sends no length event: the duration comes with every position.
    if (dur > 0) handleDuration(dur);
    playbackProgressNotifier.setValue(dur >= 1 ? std::clamp(double(pos) / double(dur), 0.0, 1.0) : 0.0);
    auto& hooks = context_.service<PlaybackHooks>();
    if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(pos, dur);
  } else if (m == event::kOnTimeChanged) {
    if (std::optional<double> time = asNumber(args)) handleTimeChanged(static_cast<int64_t>(*time));
    else logW(QStringLiteral("NativeAppCommunication: onTimeChanged parse failed"));
  } else if (m == event::kOnSeekableChanged) {
    logD(QStringLiteral("NativeAppCommunication: seekable ") + QString::fromStdString(toolkit::codec::describe(args)));
  } else if (m == event::kSpuTracks || m == event::kAudioTracks) {
    handleTrackList(m.c_str(), args);
  } else if (m == event::kAppEvent) {
    // The host's notices (a recovered crash): only logged.
    logI(QStringLiteral("NativeAppCommunication: appEvent ") + QString::fromStdString(toolkit::codec::describe(args)));
  } else if (m == event::kShowToast) {
    showHostToast(context_, args);
  } else if (m == event::kShowMultiViewOverlay) {
    if (event_hooks_.multiViewOn && !event_hooks_.multiViewOn()) event_hooks_.setMultiView(true);
  } else if (m == event::kHideMultiViewOverlay) {
    // The host left multiview by itself: an overlay still shown goes too.
    if (event_hooks_.multiViewOn && event_hooks_.multiViewOn()) event_hooks_.setMultiView(false);
  } else if (m == event::kProviderDataRequested || m == event::kProviderDataReceived) {
    if (event_hooks_.windowData) event_hooks_.windowData(m, args);
  } else if (m == event::kSearchQueryChanged) {
    const auto* s = args.get_if<std::string>();
    if (event_hooks_.searchText) event_hooks_.searchText(s ? QString::fromStdString(*s) : QString());
  } else if (m == event::kSettingsRequested) {
    afterMenuDelay([this] {
      if (event_hooks_.openSettingsDrawer) event_hooks_.openSettingsDrawer();
    });
  } else if (m == event::kAboutRequested) {
    afterMenuDelay([this] {
      if (event_hooks_.openAbout) event_hooks_.openAbout();
    });
  } else {
    logI(QStringLiteral("NativeAppCommunication: Received unhandled method call: ") + QString::fromStdString(m));
  }
  result.success();
}

// A JSON text {"type": the playback library's event number, ...}.
void NativeAppCommunication::handlePlayerEvent(const std::string& payload) {
  const QString text = QString::fromStdString(payload).trimmed();
  QJsonParseError error{};
  QJsonDocument doc;
  if (!text.isEmpty() && (text.startsWith('{') || text.startsWith('[')))
    doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (text.isEmpty() || error.error != QJsonParseError::NoError || !doc.isObject()) {
    logW(QStringLiteral("NativeAppCommunication: Invalid mediaPlayerEvent JSON payload"));
    return;
  }
  const QVariantMap event = doc.object().toVariantMap();
  const int type = event.value("type").toInt();
  switch (type) {
    case 256: handleMediaChanged(); break;
    case 258: handleOpening(); break;
    case 259: {
      isBufferingNotifier.setValue(true);
      indicator().startBuffering();
      const QVariant level = event.contains("buffering") ? event.value("buffering") : event.value("level");
      if (level.isValid()) indicator().updateProgress(level.toDouble());
      switches_.complete();
      break;
    }
    case 260: handlePlayingState(); break;
    case 261:
      handlePausedState();
      break;
    case 262:
      handleStoppedState();
      break;
    case 265: handleEndReached(); break;
    case 266:
      handleErrorState(event);
      saveCurrentProgress();
      break;
    case 267: handleTimeChanged(event.value("time").toLongLong()); break;
    case 268: {
      const double position = std::clamp(event.value("position").toDouble(), 0.0, 1.0);
      playbackProgressNotifier.setValue(position);
      break;
    }
    case 273: {
      const QVariant length = event.contains("length") ? event.value("length") : event.value("duration");
      if (length.toLongLong() > 0) handleDuration(length.toLongLong());
      break;
    }
    case 274: {
      // The host tells the first picture of each media in the window: a live
      // channel may buffer for seconds more before its clock moves.
      const int vouts = event.value("voutCount").toInt();
      logI(QStringLiteral("NativeAppCommunication: Vout voutCount: %1").arg(vouts));
      auto& hooks = context_.service<PlaybackHooks>();
      // A picture of the new media: what its start closed stays closed. (The
      // clock of the media before ticks on while it is switched.)
      if (vouts > 0) context_.service<StartReturn>().reopen = nullptr;
      if (vouts > 0 && hooks.firstPictureShown) hooks.firstPictureShown();
      break;
    }
    case 276:
    case 277:
    case 278: getTracksInfo(); break;
    default: logD(QStringLiteral("NativeAppCommunication: unhandled player event %1").arg(type)); break;
  }
}

// ------------------------------------------------------------------ playing state

void NativeAppCommunication::handleDuration(int64_t durationMs) { notePlaybackDuration(g(), durationMs); }

void NativeAppCommunication::handleOpening() {
  playing.setValue(false);
  isStoppedNotifier.setValue(false);
  isBufferingNotifier.setValue(true);
  updateCachedPlayingState(false);
  indicator().startBuffering();
  dismissStartup();
  mediaActivity.notifyListeners();
  playbackProgressNotifier.setValue(0.0);
}

void NativeAppCommunication::handlePlayingState() {
  playing.setValue(true);
  isStoppedNotifier.setValue(false);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(true);
  g().playbackService().savePlayingState(true);
  const bool live = g().currentLiveStream();
  if (live) {
    progress_timer_.cancel();
    startLiveTimelineTimer();
  } else {
    live_timeline_timer_.cancel();
    startProgressTimer();
  }
  dismissStartup();
  mediaActivity.notifyListeners();
  // The host sends no stream events: the tracks of new media are asked for
  // once it plays.
  if (tracks_.firstPlaying()) getTracksInfo();
  if (spinner_.waiting()) return;
  if (const int64_t resume = g().initialSeekPositionMs; resume < 1) {
    spinner_.awaitPicture();
  } else {
    spinner_.awaitResume(resume);
    initial_seek_delay_ = context_.clock().start(toolkit::Millis(100), [this] {
      if (!playing.value() || g().initialSeekPositionMs <= 0) return;
      const int64_t position = g().initialSeekPositionMs;
      g().initialSeekPositionMs = 0;
      seekToInitialPosition(position);
    });
  }
  switches_.complete();
}

void NativeAppCommunication::releaseWakeLocks() {
  const QString state = appLifecycleEvent;
  if (state != "stop" && state != "shutdown" && state != "shutdown_requested" && ports_.releaseScreenLock) {
    ports_.releaseScreenLock().then(nullptr, nullptr, [](const toolkit::FutureError& error) {
      logW(QStringLiteral("Error releasing the screen wake lock: ") + QString::fromStdString(error.message));
    });
  }
  disableNativeWakelock();
}

void NativeAppCommunication::handlePausedState() {
  playing.setValue(false);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(false);
  indicator().hide(QStringLiteral("paused_state"));
  spinner_.clearWaiting();
  g().playbackService().savePlayingState(false);
  saveCurrentProgress(true);
  live_timeline_timer_.cancel();
  releaseWakeLocks();
  progress_timer_.cancel();
  auto& hooks = context_.service<PlaybackHooks>();
  if (hooks.plexActive() && hooks.plexHandlePause) hooks.plexHandlePause();
}

void NativeAppCommunication::handleStoppedState() {
  playing.setValue(false);
  isStoppedNotifier.setValue(true);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(false);
  indicator().hide(QStringLiteral("stopped_state"));
  progress_timer_.cancel();
  spinner_.clearWaiting();
  releaseWakeLocks();
  switches_.complete();
  live_timeline_timer_.cancel();
  if (auto& hooks = context_.service<PlaybackHooks>(); hooks.plexStopKeepAlive) hooks.plexStopKeepAlive();
  saveCurrentProgress();
}

void NativeAppCommunication::handleEndReached() {
  playing.setValue(false);
  isStoppedNotifier.setValue(true);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(false);
  indicator().hide(QStringLiteral("end_reached_state"));
  progress_timer_.cancel();
  playbackProgressNotifier.setValue(1.0);
  switches_.complete();
  Globals& state = g();
  if (state.currentLiveStream()) {
    // A live stream has no end: it broke off.
    if (auto& hooks = context_.service<PlaybackHooks>(); hooks.videoRetryIfAppropriate) hooks.videoRetryIfAppropriate();
    return;
  }
  if (!played_for_media_) {
    // Ended before its clock ever moved: it failed to play. Its resume
    // position and history stay as they were, and the user is told.
    logW(QStringLiteral("_handleEndReached: ended without playing a frame; not recorded as watched"));
    displayErrorToUser(std::nullopt);
    return;
  }
  // Whatever else is known of it, an ended programme does not resume at its end.
  savePlaybackAsFinished(state.playbackService());
  const std::optional<PlaybackLaunch>& launch = currentLaunch(state);
  // Played to its end: watched, so an episode's season counts it and its
  // page offers no resume at the credits.
  if (!launch || !hasHistory(event_hooks_) || !recordLaunchProgress(event_hooks_, *launch, 0, true))
    logI(QStringLiteral("[_handleEndReached] Not clearing VOD progress (stream info unavailable or not VOD)"));
  state.playbackService().saveToPrefs();
  logI(QStringLiteral("_handleEndReached: Cleared progress for completed VOD content"));
  auto& hooks = context_.service<PlaybackHooks>();
  if (hooks.plexPlayback()) {
    // A Plex episode's next one comes from its server.
    if (hooks.plexAdvanceAtEnd) hooks.plexAdvanceAtEnd();
  } else if (hooks.showNextEpisodeDialogIfSeries) {
    hooks.showNextEpisodeDialogIfSeries();
  }
  // The offer took what it needs: the playback is over.
  endPlayback(state);
}

void NativeAppCommunication::handleErrorState(const std::optional<QVariantMap>& details) {
  spinner_.cancelLoading();
  indicator().hideBuffering(QStringLiteral("error_state_received"));
  indicator().hide(QStringLiteral("error_state_backup"));
  if (details) {
    g().setLastErrorDetails(details);
    g().appConfigService().notifyListeners();
    logW(QStringLiteral("NativeAppCommunication: Player error: ") + details->value("message").toString() +
         QStringLiteral(" (HTTP ") + details->value("httpCode").toString() + QStringLiteral(")"));
  }
  progress_timer_.cancel();
  const bool liveRetry = g().currentLiveStream() && indicator().state() == IndicatorState::retrying;
  if (liveRetry) {
    logI(QStringLiteral("Suppressing isPlaying=false during live retry"));
    isBufferingNotifier.setValue(false);
    isStoppedNotifier.setValue(false);
    updateCachedPlayingState(true);
  } else {
    playing.setValue(false);
    isStoppedNotifier.setValue(true);
    isBufferingNotifier.setValue(false);
    updateCachedPlayingState(false);
  }
  indicator().forceHide(QStringLiteral("final_error_hide"));
  switches_.complete();
  if (auto& hooks = context_.service<PlaybackHooks>(); hooks.plexStopKeepAlive) hooks.plexStopKeepAlive();
  live_timeline_timer_.cancel();
  reportFailure(details);
}

void NativeAppCommunication::reportFailure(const std::optional<QVariantMap>& details) {
  if (!g().currentLiveStream()) {
    tellFailureOnce(playbackErrorText(details));
    return;
  }
  auto act = [this, details](const StreamFailure& failure) {
    tellFailureOnce(failure.kind == StreamFailure::Kind::unknown ? playbackErrorText(details) : failure.text());
    // A channel that never showed a picture gives the user back the lists its start closed.
    auto reopen = std::exchange(context_.service<StartReturn>().reopen, nullptr);
    logI(QStringLiteral("NativeAppCommunication: failed %1 its first picture%2")
             .arg(played_for_media_ ? QStringLiteral("after") : QStringLiteral("before"))
             .arg(reopen ? QStringLiteral(", started from the guide") : QString()));
    if (reopen && !played_for_media_) reopen();
    if (!failure.retryCanHelp()) {
      logI(QStringLiteral("NativeAppCommunication: not retried, the provider has no such stream (%1)").arg(failure.httpCode));
      return;
    }
    if (auto& hooks = context_.service<PlaybackHooks>(); hooks.videoRetryIfAppropriate) hooks.videoRetryIfAppropriate();
  };
  // A Plex tuner's session ends with the error that freed the tuner, so its
  // address answers 404 although the channel is there: the retry tunes it
  // again, and only the player's own words say what happened.
  if (context_.service<PlaybackHooks>().anyPlexPlayback()) {
    act(StreamFailure{});
    return;
  }
  // A player that names the answer's status needs no probe.
  const QVariant code = details ? details->value("httpCode") : QVariant();
  if (const int status = code.isValid() && !code.isNull() ? code.toString().toInt() : 0; status > 0) {
    act(classifyStreamAnswer(status, false, false));
    return;
  }
  // The player's error, its state and its event report one failure.
  if (failure_probe_pending_) return;
  failure_probe_pending_ = true;
  const QString url = media_url_;
  // The local server's live route answers 200 at once and keeps reconnecting
  // behind it: the upstream's own answer says why the channel does not play.
  const QString upstream = g().playbackService().upstreamUrl;
  const bool localRoute = url.startsWith(QLatin1String("http://127.0.0.1"));
  const QString asked = !upstream.isEmpty() && upstream != url && localRoute ? upstream : url;
  std::weak_ptr<bool> alive = alive_;
  probeStreamFailure(asked, kFailureProbeMs).then(nullptr, [this, alive, url, act](const StreamFailure& failure) {
    if (alive.expired()) return;
    failure_probe_pending_ = false;
    // The user started something else meanwhile: this failure is over.
    if (url != media_url_) return;
    act(failure);
  });
}

void NativeAppCommunication::tellFailureOnce(const QString& text) {
  std::optional<PlaybackLaunch>& launch = currentLaunch(g());
  if (launch && launch->failureTold) {
    logI(QStringLiteral("NativeAppCommunication: failure already told: ") + text);
    return;
  }
  if (launch) launch->failureTold = true;
  QPointer<toolkit::WindowContext> window(&context_);
  QMetaObject::invokeMethod(
      this,
      [window, text] {
        // One toast of a text on screen, however often it is reported.
        if (window && window->toasts().texts().contains(text)) return;
        showToastLong(window.data(), text);
      },
      Qt::QueuedConnection);
}

void NativeAppCommunication::displayErrorToUser(const std::optional<QVariantMap>& details) {
  tellFailureOnce(playbackErrorText(details));
}

void NativeAppCommunication::handleMediaChanged() {
  // The host has the new media now: the clock of the one before, still
  // ticking while it was switched, was no picture of this one.
  played_for_media_ = false;
  tracks_.newMedia();
  if (g().currentLiveStream() && indicator().state() == IndicatorState::retrying) {
    logI(QStringLiteral("Suppressing stopped/playing change on MediaChanged during live retry"));
    isStoppedNotifier.setValue(false);
    playing.setValue(true);
    isBufferingNotifier.setValue(true);
    updateCachedPlayingState(true);
  } else {
    playing.setValue(false);
    isStoppedNotifier.setValue(true);
    isBufferingNotifier.setValue(false);
    if (!indicator().isVisible() || indicator().state() == IndicatorState::hidden)
      indicator().showLoading(QStringLiteral("Loading..."));
  }
  progress_timer_.cancel();
  playbackProgressNotifier.setValue(0.0);
  getTracksInfo();
}

void NativeAppCommunication::handleBufferingLevel(double level) {
  isBufferingNotifier.setValue(level < 100);
  dismissStartup();
  mediaActivity.notifyListeners();
  spinner_.bufferingLevel(level);
  // The host's buffering ends the media switch, as the buffering state does.
  switches_.complete();
}

void NativeAppCommunication::handleTimeChanged(int64_t timeMs) {
  auto& hooks = context_.service<PlaybackHooks>();
  if (timeMs > 0 && !played_for_media_) {
    played_for_media_ = true;
    if (hooks.firstPictureShown) hooks.firstPictureShown();
  }
  const int64_t duration = g().currentStreamTotalDurationMillis.value_or(0);
  if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(timeMs, duration > 0 ? duration : 0);
  if (duration > 0) playbackProgressNotifier.setValue(std::clamp(double(timeMs) / double(duration), 0.0, 1.0));
  spinner_.timeChanged(timeMs);
}

void NativeAppCommunication::handleTrackList(const char* which, const EncodableValue& value) {
  const std::optional<TrackPicks::Picks> picks = tracks_.received(which, value);
  if (!picks) return;
  if (picks->subtitle) {
    setFontSize();
    setSpu(*picks->subtitle);
  }
  if (picks->audio) setAudioTrack(*picks->audio);
  notifyListeners();
}

// ------------------------------------------------------------------ timers and saves

void NativeAppCommunication::startProgressTimer() {
  progress_timer_ = context_.clock().startPeriodic(kProgressInterval, [this] {
    if (g().currentLiveStream()) return;
    saveCurrentProgress();
  });
}

void NativeAppCommunication::startLiveTimelineTimer() {
  live_timeline_timer_ = context_.clock().startPeriodic(kLiveTimelineInterval, [this] {
    std::weak_ptr<bool> alive = alive_;
    getPosition().then(nullptr, [this, alive](const int64_t& position) {
      if (alive.expired() || position <= 0) return;
      auto& hooks = context_.service<PlaybackHooks>();
      if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(position, 0);
    });
  });
}

void NativeAppCommunication::stopTimers() {
  progress_timer_.cancel();
  live_timeline_timer_.cancel();
  initial_seek_delay_.cancel();
  spinner_.cancelTimers();
}

namespace {

// Whether no other start came since the playback asked about: a Stop ends
// the record, and the saved state is still that playback's.
bool stillPlaying(const Globals& state, const std::optional<PlaybackLaunch>& asked) {
  const std::optional<PlaybackLaunch>& now = currentLaunch(state);
  if (!now) return true;
  if (!asked) return false;
  return now->kind == asked->kind && now->providerName == asked->providerName && now->itemId == asked->itemId &&
         now->title == asked->title;
}

}  // namespace

Future<Done> NativeAppCommunication::saveCurrentProgress(bool onPause) {
  Globals& state = g();
  if (state.currentLiveStream() || state.playbackService().url.isEmpty()) {
    logD(QStringLiteral("_saveCurrentProgress: Skipping, not VOD or no URL."));
    return Future<Done>::ready({});
  }
  Promise<Done> done;
  std::weak_ptr<bool> alive = alive_;
  // The playback asked about: a Stop ends its record before the answers come.
  const std::optional<PlaybackLaunch> launch = currentLaunch(state);
  getPosition().then(nullptr, [this, alive, done, onPause, launch](const int64_t& position) {
    if (alive.expired()) return done.complete({});
    if (position <= 0) {
      if (onPause) logI(QStringLiteral("_saveCurrentProgressOnPause: Position is 0 or invalid, not saving"));
      return done.complete({});
    }
    // The duration decides whether the programme counts as watched; without
    // it the position is saved as it stands.
    auto withDuration = [this, alive, done, onPause, position, launch](int64_t duration) {
      if (alive.expired()) return done.complete({});
      Globals& state = g();
      PlaybackService& playback = state.playbackService();
      const bool isEpisode = launch && launch->isEpisode();
      // Paused or left in the credits: the next start begins it again.
      const bool finished = playback_rules::isWatched(position, duration, isEpisode);
      if (!stillPlaying(state, launch)) {
        // Another start came while the player answered: the saved state is
        // that start's now, and the position belongs to the one that ended.
        logI(QStringLiteral("_saveCurrentProgress: %1 ms kept for the playback that ended only").arg(position));
      } else if (onPause) {
        playback.captureFromGlobals();
        playback.positionMs = finished ? 0 : position;
        playback.wasPlaying = false;
        playback.saveToPrefs();
      } else if (finished) {
        playback.captureFromGlobals();
        savePlaybackAsFinished(playback);
      } else {
        playback.captureFromGlobals();
        playback.updatePosition(position);
      }
      std::optional<Future<Done>> written;
      if (hasHistory(event_hooks_) && launch && !launch->isLive())
        written = recordLaunchProgress(event_hooks_, *launch, position, std::nullopt);
      if (!written) logD(QStringLiteral("[_saveCurrentProgress] Not saving VOD progress (stream info unavailable or not VOD)"));
      if (!written) return done.complete({});
      written->then(
          nullptr, [done](const Done&) { done.complete({}); },
          [done](const toolkit::FutureError& error) {
            logW(QStringLiteral("Error saving progress: ") + QString::fromStdString(error.message));
            done.complete({});
          });
    };
    getDuration().then(nullptr, withDuration, [withDuration](const toolkit::FutureError&) { withDuration(0); });
  });
  return done.future();
}

}  // namespace app
