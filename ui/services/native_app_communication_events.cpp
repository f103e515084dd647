// The inbound half of the channel client: the host's calls, matched by
// name, and the playing state they drive (notifiers, cached state, the
// buffering indicator, the progress timers, wake locks, progress saves).
#include <QJsonDocument>
#include <QJsonValue>

#include <utility>

#include "ports/start_return.h"
#include "records/playback_rules.h"
#include "services/application_closer.h"
#include "services/buffering_indicator_model.h"
#include "services/host_requests.h"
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

QString textOf(const EncodableValue* value) {
  if (!value) return {};
  if (auto* s = value->get_if<std::string>()) return QString::fromStdString(*s);
  return {};
}

std::optional<int64_t> integerOf(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (auto* i = value->get_if<int32_t>()) return *i;
  if (auto* l = value->get_if<int64_t>()) return *l;
  if (auto* d = value->get_if<double>()) return static_cast<int64_t>(*d);
  return std::nullopt;
}

// A stream id as text or as a number.
QString idOf(const EncodableValue* value) {
  if (!value) return {};
  if (auto n = integerOf(value)) return QString::number(*n);
  return textOf(value);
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

// The host's own report of a movie's or an episode's position.
void saveHostVodProgress(toolkit::WindowContext& context, const PlayerEventHooks& hooks, const EncodableValue& args) {
  const std::optional<int64_t> position = integerOf(member(args, "position"));
  const QString streamId = idOf(member(args, "streamId"));
  const QString provider = textOf(member(args, "providerName"));
  bool numeric = false;
  const int64_t movieId = streamId.toLongLong(&numeric);
  if (!position || !numeric || provider.isEmpty()) {
    logW(QStringLiteral("NativeAppCommunication: onVODProgress without its values, not saved: ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    return;
  }
  const std::optional<PlaybackLaunch>& launch = currentLaunch(globals(context));
  if (!hasHistory(hooks) || !launch || launch->isLive() || launch->providerName != provider ||
      launch->numericId() != std::optional<int64_t>(movieId)) {
    logI(QStringLiteral("NativeAppCommunication: onVODProgress for no movie or episode on record, not saved"));
    return;
  }
  if (!recordLaunchProgress(hooks, *launch, *position, std::nullopt))
    logI(QStringLiteral("NativeAppCommunication: onVODProgress for an episode without its season and number"));
}

void saveHostSeriesProgress(toolkit::WindowContext& context, const PlayerEventHooks& hooks,
                            const EncodableValue& args) {
  const QString seriesId = idOf(member(args, "seriesId"));
  const std::optional<int64_t> episode = integerOf(member(args, "episodeNum"));
  const std::optional<int64_t> season = integerOf(member(args, "seasonNum"));
  const std::optional<int64_t> position = integerOf(member(args, "position"));
  const QString provider = textOf(member(args, "providerName"));
  if (seriesId.isEmpty() || !episode || !season || !position || provider.isEmpty()) {
    logW(QStringLiteral("NativeAppCommunication: onSeriesProgress without its values, not saved: ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    return;
  }
  if (!hasHistory(hooks)) return;
  const std::optional<PlaybackLaunch>& launch = currentLaunch(globals(context));
  if (!launch || !launch->isEpisode() || launch->seriesId != seriesId) {
    logI(QStringLiteral("NativeAppCommunication: onSeriesProgress for no episode on record, not saved"));
    return;
  }
  const QString title = launch->seriesName.isEmpty() ? seriesId : launch->seriesName;
  hooks.recordEpisode({title, *season, *episode, provider, *position, std::nullopt, std::nullopt, std::nullopt});
}

}  // namespace

void NativeAppCommunication::dismissStartup() {
  if (playback_started_) playback_started_();
}

// ------------------------------------------------------------------ dispatcher

void NativeAppCommunication::handleMessage(const MethodCall& call, toolkit::messaging::MethodResult result) {
  // The names this host sends are spelled by player_channel; the others are
  // read for the peers that send them.
  namespace event = player_channel::event;
  methodCallStream.add(call);
  const std::string& m = call.method;
  const EncodableValue& args = call.arguments;
  if (m == "heartbeat") return result.success(true);
  if (m == event::kInitialSeekComplete) {
    logI(QStringLiteral("NativeAppCommunication: initialSeekComplete ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    if (initial_seek_confirmed_) {
      auto confirmed = std::move(initial_seek_confirmed_);
      initial_seek_confirmed_ = nullptr;
      confirmed();
    }
    return result.success();
  }
  if (m == "releaseLocalProxy") {
    const QString id = textOf(member(args, "mediaId"));
    if (!id.isEmpty()) {
      if (ports_.releaseMedia) ports_.releaseMedia(id);
      if (g().playbackService().mediaId == id) g().playbackService().mediaId.reset();
      logI(QStringLiteral("NativeAppCommunication: Released local proxy ") + id);
    }
    return result.success();
  }
  if (m == "mediaPlayerStateChanged") {
    if (auto* s = args.get_if<std::string>()) handleStateText(QString::fromStdString(*s));
    return result.success();
  }
  if (m == "mediaEvent" || m == event::kMediaPlayerEvent) {
    const auto* s = args.get_if<std::string>();
    handleMediaEvent(s ? *s : std::string(), m == event::kMediaPlayerEvent);
    return result.success();
  }
  if (m == event::kOnOpening) {
    handleOpening();
    return result.success();
  }
  if (m == event::kOnPlaying) {
    handlePlayingState();
    return result.success();
  }
  if (m == event::kOnPaused) {
    handlePausedState();
    return result.success();
  }
  if (m == event::kOnStopped) {
    handleStoppedState();
    return result.success();
  }
  if (m == event::kOnEndReached) {
    handleEndReached();
    return result.success();
  }
  if (m == event::kOnError || m == "onPlayerError") {
    std::optional<QVariantMap> details;
    if (args.is<EncodableMap>()) details = toVariant(args).toMap();
    else if (auto* s = args.get_if<std::string>()) details = QVariantMap{{"message", QString::fromStdString(*s)}};
    handleErrorState(details);
    saveCurrentProgress();
    return result.success();
  }
  if (m == event::kOnBuffering) {
    const EncodableValue* level = member(args, "level");
    std::optional<double> value = level ? asNumber(*level) : asNumber(args);
    if (value) handleBufferingLevel(*value);
    return result.success();
  }
  if (m == "onBufferingStateChanged") {
    const bool* on = args.get_if<bool>();
    dismissStartup();
    if (on && *on) {
      isBufferingNotifier.setValue(true);
      indicator().startBuffering();
    } else {
      isBufferingNotifier.setValue(false);
      indicator().hide(QStringLiteral("buffering_state_false"));
    }
    return result.success();
  }
  if (m == event::kOnMediaChanged) {
    handleMediaChanged();
    return result.success();
  }
  if (m == event::kOnPositionChanged) {
    const EncodableValue* position = member(args, "position");
    const EncodableValue* duration = member(args, "duration");
    const int64_t pos = position ? static_cast<int64_t>(asNumber(*position).value_or(0)) : 0;
    const int64_t dur = duration ? static_cast<int64_t>(asNumber(*duration).value_or(0)) : 0;
    // The host sends no length event: the duration comes with every position.
    if (dur > 0) handleDuration(dur);
    playbackProgressNotifier.setValue(dur >= 1 ? std::clamp(double(pos) / double(dur), 0.0, 1.0) : 0.0);
    auto& hooks = context_.service<PlaybackHooks>();
    if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(pos, dur);
    return result.success();
  }
  if (m == "mediaPlayerPositionChanged") {
    const EncodableValue* position = member(args, "position");
    if (position) playbackProgressNotifier.setValue(std::clamp(asNumber(*position).value_or(0), 0.0, 1.0));
    return result.success();
  }
  if (m == event::kOnTimeChanged) {
    std::optional<double> time = asNumber(args);
    if (time) handleTimeChanged(static_cast<int64_t>(*time));
    else logW(QStringLiteral("NativeAppCommunication: onTimeChanged parse failed"));
    return result.success();
  }
  if (m == "tracksInfo" || m == event::kSpuTracks || m == "spuTracksChanged" || m == event::kAudioTracks) {
    handleTrackList(m.c_str(), args);
    return result.success();
  }
  if (m == "onPause") {
    appLifecycleEvent = QStringLiteral("pause");
    lifecyclePause();
    return result.success();
  }
  if (m == "onResume") {
    appLifecycleEvent = QStringLiteral("resume");
    lifecycleResume();
    return result.success();
  }
  if (m == event::kAppEvent) {
    if (auto* s = args.get_if<std::string>()) {
      const QString type = QString::fromStdString(*s);
      if (type == "onResume") {
        appLifecycleEvent = "resume";
        lifecycleResume();
      } else if (type == "onPause") {
        appLifecycleEvent = "pause";
        lifecyclePause();
      } else if (type == "onStop") {
        appLifecycleEvent = "stop";
        saveCurrentProgress();
        progress_timer_.cancel();
      } else if (type == "onRestart") {
        appLifecycleEvent = "restart";
      } else {
        logI(QStringLiteral("NativeAppCommunication: Unknown appEvent type: ") + type);
      }
    } else {
      // The host's notices (a recovered crash) come as maps: only logged.
      logI(QStringLiteral("NativeAppCommunication: appEvent ") +
           QString::fromStdString(toolkit::codec::describe(args)));
    }
    return result.success();
  }
  if (m == "onPictureInPictureModeChanged") {
    const bool* on = args.get_if<bool>();
    notInPipNotifier.setValue(!(on && *on));
    notifyListeners();
    return result.success();
  }
  if (m == "onUserLeaveHint") {
    if (!g().currentLiveStream()) saveCurrentProgress();
    return result.success();
  }
  if (m == "onPrepareForPiP") {
    onPrepareForPipNotifier.setValue(true);
    prepareForPiP.notifyListeners();
    context_.clock().singleShot(toolkit::Millis(50), this, [this] { onPrepareForPipNotifier.setValue(false); });
    return result.success();
  }
  if (m == "shutdown") {
    appLifecycleEvent = QStringLiteral("shutdown");
    pause();
    progress_timer_.cancel();
    // The window closes only once the position is in the history: closing
    // ends the worker that writes it.
    std::weak_ptr<bool> alive = alive_;
    saveCurrentProgress().then(nullptr, [this, alive](const Done&) {
      if (alive.expired()) return;
      logI(QStringLiteral("NativeAppCommunication: shutdown - closing the application"));
      if (auto& closer = context_.service<ApplicationCloser>(); closer.close) closer.close();
    });
    return result.success();
  }
  if (m == "prepareLocalProxy") {
    return answerPrepareLocalProxy(context_, ports_.prepareForPlayback, alive_, args, std::move(result));
  }
  if (m == "onVODProgress") {
    saveHostVodProgress(context_, event_hooks_, args);
    return result.success();
  }
  if (m == "onSeriesProgress") {
    saveHostSeriesProgress(context_, event_hooks_, args);
    return result.success();
  }
  if (m == "handleMenuAction_addProvider" || m == "handleMenuAction_showAcknowledgements") {
    openAppMenuScreen(context_, m == "handleMenuAction_addProvider");
    return result.success();
  }
  if (m == "requestCurrentMediaTitle") {
    PlaybackService& playback = g().playbackService();
    QString title = playback.streamName;
    if (title.isEmpty()) title = playback.displayName();
    if (title.isEmpty() && g().currentStream) title = g().currentStream->name;
    if (title.isEmpty()) logI(QStringLiteral("NativeAppCommunication: No current media title available to send to native"));
    else setMediaTitle(title);
    return result.success();
  }
  if (m == "showReconnecting") {
    QString message = textOf(member(args, "message"));
    indicator().showReconnecting(message.isEmpty() ? QStringLiteral("Reconnecting...") : message);
    return result.success();
  }
  if (m == "hideBuffering") {
    QString reason = textOf(member(args, "reason"));
    if (reason.isEmpty()) reason = QStringLiteral("native_hide");
    if (indicator().state() == IndicatorState::seeking && reason == QLatin1String("media_change_cleanup")) {
      logI(QStringLiteral("Ignoring native hideBuffering - preserving seeking indicator for VOD resume"));
    } else {
      indicator().forceHide(reason);
      indicator().hideBuffering(reason);
    }
    isBufferingNotifier.setValue(false);
    return result.success();
  }
  if (m == event::kHideMultiViewOverlay) {
    // The host left multiview by itself: an overlay still shown goes too.
    if (event_hooks_.multiViewOn && event_hooks_.multiViewOn()) event_hooks_.setMultiView(false);
    return result.success();
  }
  if (m == event::kOnSeekableChanged) {
    logD(QStringLiteral("NativeAppCommunication: seekable ") + QString::fromStdString(toolkit::codec::describe(args)));
    return result.success();
  }
  if (m == "onMemoryPressure" || m == "playerStateChanged" ||
      m == "onCustomEvent" || m == "skipNextRestoration" || m == "onVLCError") {
    logD(QStringLiteral("NativeAppCommunication: ") + QString::fromStdString(m) + QStringLiteral(" ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    return result.success();
  }
  if (m == "updateVideoProgress" || m == "onPlaylistPositionChanged") return result.success();
  if (m == "handleMenuAction_openSettingsDrawer" || m == event::kSettingsRequested) {
    afterMenuDelay([this] {
      if (event_hooks_.openSettingsDrawer) event_hooks_.openSettingsDrawer();
    });
    return result.success();
  }
  if (m == "handleMenuAction_openListLevels") {
    afterMenuDelay([this] {
      if (event_hooks_.openListLevels) event_hooks_.openListLevels();
    });
    return result.success();
  }
  if (m == event::kAboutRequested) {
    handleAbout();
    return result.success();
  }
  if (m == event::kSearchQueryChanged || m == "handleSearchQuery") {
    const auto* s = args.get_if<std::string>();
    handleSearchQuery(s ? QString::fromStdString(*s) : QString());
    return result.success();
  }
  if (m == event::kShowToast) {
    handleToast(args);
    return result.success();
  }
  if (m == "displayDensity") {
    if (auto v = asNumber(args)) g().displayDensity = *v;
    return result.success();
  }
  if (m == event::kProviderDataRequested || m == event::kProviderDataReceived) {
    if (event_hooks_.windowData) event_hooks_.windowData(m, args);
    return result.success();
  }
  if (m == event::kShowMultiViewOverlay) {
    if (event_hooks_.multiViewOn && !event_hooks_.multiViewOn()) event_hooks_.setMultiView(true);
    return result.success();
  }
  logI(QStringLiteral("NativeAppCommunication: Received unhandled method call: ") + QString::fromStdString(m));
  result.success();
}

void NativeAppCommunication::handleStateText(const QString& state) {
  if (state == "Playing") handlePlayingState();
  else if (state == "Paused") handlePausedState();
  else if (state == "Stopped") handleStoppedState();
  else if (state == "Buffering") handleBufferingState();
  else if (state == "Opening") handleOpening();
  else if (state == "Error") {
    handleErrorState(std::nullopt);
    saveCurrentProgress();
  } else if (state == "LoudnessChanged") {
    playing.setValue(true);
    isStoppedNotifier.setValue(false);
    isBufferingNotifier.setValue(false);
    updateCachedPlayingState(true);
    indicator().hide(QStringLiteral("loudness_implies_playing"));
  } else {
    logI(QStringLiteral("NativeAppCommunication: mediaPlayerStateChanged ") + state);
  }
}

void NativeAppCommunication::handleMediaEvent(const std::string& payload, bool playerEvent) {
  const QString text = QString::fromStdString(payload).trimmed();
  const QString name = playerEvent ? QStringLiteral("mediaPlayerEvent") : QStringLiteral("mediaEvent");
  QJsonParseError error{};
  QJsonDocument doc;
  if (!text.isEmpty() && !text.startsWith("::") && (text.startsWith('{') || text.startsWith('[')))
    doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (text.isEmpty() || error.error != QJsonParseError::NoError || !doc.isObject()) {
    logW(QStringLiteral("NativeAppCommunication: Invalid %1 JSON payload").arg(name));
    return;
  }
  const QVariantMap event = doc.object().toVariantMap();
  const int type = event.value("type").toInt();
  if (!playerEvent) {
    if (type == 2) {
      const QVariant length = event.contains("length") ? event.value("length") : event.value("duration");
      if (length.toLongLong() > 0) handleDuration(length.toLongLong());
    } else if (type == 3 && g().initialSeekPositionMs > 0) {
      initial_seek_delay_ = context_.clock().start(toolkit::Millis(200), [this] {
        const int64_t position = g().initialSeekPositionMs;
        if (position <= 0) return;
        g().initialSeekPositionMs = 0;
        seekToInitialPosition(position);
      });
    } else {
      logD(QStringLiteral("NativeAppCommunication: mediaEvent type %1").arg(type));
    }
    return;
  }
  handlePlayerEventMap(type, event);
}

void NativeAppCommunication::handlePlayerEventMap(int type, const QVariantMap& event) {
  switch (type) {
    case 256: handleMediaChanged(); break;
    case 258: handleOpening(); break;
    case 259: {
      isBufferingNotifier.setValue(true);
      indicator().startBuffering();
      const QVariant level = event.contains("buffering") ? event.value("buffering") : event.value("level");
      if (level.isValid()) indicator().updateProgress(level.toDouble());
      onMediaSwitchCompleted();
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

void NativeAppCommunication::handleBufferingState() {
  isBufferingNotifier.setValue(true);
  indicator().startBuffering();
  onMediaSwitchCompleted();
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
  if (!tracks_requested_for_media_) {
    tracks_requested_for_media_ = true;
    getTracksInfo();
  }
  if (waiting_for_rendering_) return;
  if (g().initialSeekPositionMs < 1) {
    waiting_for_rendering_ = true;
    waiting_since_ = context_.clock().now();
    render_check_ = context_.clock().start(toolkit::Millis(500), [this] {
      if (!playing.value() || !waiting_for_rendering_) return;
      waiting_for_rendering_ = false;
      indicator().hide(QStringLiteral("playing_state_confirmed"));
    });
  } else {
    if (indicator().state() != IndicatorState::seeking) indicator().showSeeking();
    waiting_for_rendering_ = true;
    render_target_ = g().initialSeekPositionMs;
    waiting_since_ = context_.clock().now();
    initial_seek_delay_ = context_.clock().start(toolkit::Millis(100), [this] {
      if (!playing.value() || g().initialSeekPositionMs <= 0) return;
      const int64_t position = g().initialSeekPositionMs;
      g().initialSeekPositionMs = 0;
      seekToInitialPosition(position);
    });
    render_safety_ = context_.clock().start(toolkit::Millis(20000), [this] {
      if (!waiting_for_rendering_) return;
      logW(QStringLiteral("_handlePlayingState: Safety timeout - hiding indicator after 20s"));
      waiting_for_rendering_ = false;
      render_target_.reset();
      indicator().hide(QStringLiteral("playing_state_timeout"));
    });
  }
  onMediaSwitchCompleted();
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
  clearWaitingForRendering();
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
  clearWaitingForRendering();
  releaseWakeLocks();
  onMediaSwitchCompleted();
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
  onMediaSwitchCompleted();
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
  switch_loading_.cancel();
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
  onMediaSwitchCompleted();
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
  tracks_requested_for_media_ = false;
  audio_chosen_for_media_ = false;
  chosen_audio_track_.reset();
  subtitle_chosen_for_media_ = false;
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

bool NativeAppCommunication::shouldLogBuffering(double level) {
  const toolkit::Millis now = context_.clock().now();
  if (level > 0 && level < 100 && last_buffering_log_at_ && now - *last_buffering_log_at_ < toolkit::Millis(1000) &&
      std::abs(level - last_buffering_log_level_) < 5)
    return false;
  last_buffering_log_level_ = level;
  last_buffering_log_at_ = now;
  return true;
}

void NativeAppCommunication::handleBufferingLevel(double level) {
  const bool buffering = level < 100;
  if (shouldLogBuffering(level)) {
    logI(QStringLiteral("NativeAppCommunication: onBuffering level: %1%, isActivelyBuffering: %2")
             .arg(level)
             .arg(buffering ? "true" : "false"));
  }
  isBufferingNotifier.setValue(buffering);
  dismissStartup();
  mediaActivity.notifyListeners();
  if (buffering) indicator().updateProgress(level);
  else indicator().hide(QStringLiteral("progress_complete"));
  // The host's buffering ends the media switch, as the buffering state does.
  onMediaSwitchCompleted();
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
  if (!waiting_for_rendering_ || timeMs <= 0) return;
  bool confirmed = false;
  if (render_target_) {
    confirmed = std::llabs(timeMs - *render_target_) < 3000;
  } else if (waiting_since_) {
    confirmed = context_.clock().now() - *waiting_since_ > toolkit::Millis(200);
  }
  if (!confirmed) return;
  clearWaitingForRendering();
  render_safety_.cancel();
  logI(QStringLiteral("_handleDetailedTimeChanged: Video rendering confirmed at %1").arg(timeMs));
  indicator().hide(QStringLiteral("video_rendering_confirmed"));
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
  render_check_.cancel();
  render_safety_.cancel();
  initial_seek_delay_.cancel();
  switch_loading_.cancel();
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

void NativeAppCommunication::lifecyclePause() {
  saveCurrentProgress();
  progress_timer_.cancel();
  live_timeline_timer_.cancel();
}

void NativeAppCommunication::lifecycleResume() {
  if (!playing.value()) return;
  if (g().currentLiveStream()) startLiveTimelineTimer();
  else startProgressTimer();
}

}  // namespace app
