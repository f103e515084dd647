// The inbound half of the channel client: the host's events, matched by
// their player_channel names, and the playing state they drive (notifiers,
// cached state, the spinner, the progress timers, wake locks, progress saves).
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include "ports/start_return.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "services/player_event_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/codec_variant.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodCall;

namespace {

// The host's menu closes before the screen it asked for opens.
constexpr toolkit::Millis kMenuDelay{100};
// While something other than a live stream plays, a lost session costs at most about this much of
// the resume position, since the periodic timer saves it at this interval.
constexpr toolkit::Millis kShortToast{2000};
constexpr toolkit::Millis kLongToast{5000};
constexpr toolkit::Millis kProgressInterval{15000};
constexpr toolkit::Millis kLiveTimelineInterval{5000};

// Reads a number in whichever form the codec delivered it: either integer width, a double, or text
// such as " 1500 ", which is trimmed and gives 1500.0. Text that does not parse, and values of
// other types such as bool, give nullopt, so a caller can tell "no number" from a real 0.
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

// Returns null both when the value is no map and when the key is absent, so callers can pass the
// raw arguments unchecked. The pointer leads into the value passed in and must not outlive it.
const EncodableValue* member(const EncodableValue& value, const char* key) {
  const auto* map = value.get_if<EncodableMap>();
  return map ? map->find(key) : nullptr;
}

// "showToast" {"message", "short"}: short unless "short" is "false".
void showHostToast(toolkit::WindowContext& context, const EncodableValue& value) {
  const auto* map = value.get_if<EncodableMap>();
  if (!map) return;
  const EncodableValue* message = map->find("message");
  const auto* text = message ? message->get_if<std::string>() : nullptr;
  // A toast without text is dropped before it is logged or shown.
  if (!text || text->empty()) return;
  const EncodableValue* shortFlag = map->find("short");
  const auto* flag = shortFlag ? shortFlag->get_if<std::string>() : nullptr;
  // Only a text flag counts: "true" gives 2 seconds and other text gives 5, while a missing flag
  // or one of another type leaves the toast short.
  const bool isShort = !flag || *flag == "true";
  const QString shown = QString::fromStdString(*text);
  logI(QStringLiteral("NativeAppCommunication: showToast: ") + shown);
  context.toasts().show(shown, isShort ? kShortToast : kLongToast);
}

}  // namespace

// Opening, playing and every usable buffering level end here, so the listener can run many times
// for one media and must tolerate that. Without a listener it does nothing.
void NativeAppCommunication::dismissStartup() {
  if (playback_started_) playback_started_();
}

void NativeAppCommunication::afterMenuDelay(std::function<void()> action) {
  context_.clock().singleShot(kMenuDelay, this, std::move(action));
}

// ------------------------------------------------------------------ dispatcher

void NativeAppCommunication::handleMessage(const MethodCall& call, toolkit::messaging::MethodResult result) {
  namespace event = player_channel::event;
  // Added ahead of the name matching, so the stream also carries calls that the chain below does
  // not know.
  methodCallStream.add(call);
  const std::string& m = call.method;
  const EncodableValue& args = call.arguments;
  if (m == event::kInitialSeekComplete) {
    logI(QStringLiteral("NativeAppCommunication: initialSeekComplete ") +
         QString::fromStdString(toolkit::codec::describe(args)));
    // The slot is emptied before the callback runs, so a repeated event finds nothing to call, and
    // a callback that stores a new confirmation does not have it wiped afterwards.
    if (auto confirmed = std::exchange(initial_seek_confirmed_, nullptr)) confirmed();
  } else if (m == event::kMediaPlayerEvent) {
    // Arguments that are not text become an empty payload, which handlePlayerEvent logs and
    // rejects.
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
    // A bare text is wrapped as {"message": text}, so the error handler reads one shape. Any other
    // argument leaves the details empty, and the last error kept in the globals then stays as it
    // was.
    if (args.is<EncodableMap>()) details = toVariant(args).toMap();
    else if (auto* s = args.get_if<std::string>()) details = QVariantMap{{"message", QString::fromStdString(*s)}};
    handleErrorState(details);
    saveCurrentProgress();
  } else if (m == event::kOnBuffering) {
    const EncodableValue* level = member(args, "level");
    // Accepts {"level": 42.5} as well as a bare 42.5. When no number can be read, the event is
    // dropped whole, so it neither changes the buffering state nor ends a media switch.
    if (std::optional<double> value = level ? asNumber(*level) : asNumber(args)) handleBufferingLevel(*value);
  } else if (m == event::kOnMediaChanged) {
    handleMediaChanged();
  } else if (m == event::kOnPositionChanged) {
    const EncodableValue* position = member(args, "position");
    const EncodableValue* duration = member(args, "duration");
    // A missing or unreadable position or duration counts as 0 rather than dropping the event.
    const int64_t pos = position ? static_cast<int64_t>(asNumber(*position).value_or(0)) : 0;
    const int64_t dur = duration ? static_cast<int64_t>(asNumber(*duration).value_or(0)) : 0;
    // The host sends no length event: the duration comes with every position.
    if (dur > 0) handleDuration(dur);
    // The test on the duration avoids a division by zero and shows 0.0 while the length is
    // unknown. A position of 30000 in 120000 gives 0.25, and one past the end is held at 1.0. This
    // event does not mark the media as played; only handleTimeChanged does.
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
    // The overlay is switched only when its state differs, so a repeated notice has no effect.
    // Hooks that provide multiViewOn must provide setMultiView as well, because only the former is
    // tested.
    if (event_hooks_.multiViewOn && !event_hooks_.multiViewOn()) event_hooks_.setMultiView(true);
  } else if (m == event::kHideMultiViewOverlay) {
    // The host left multiview by itself: an overlay still shown goes too.
    if (event_hooks_.multiViewOn && event_hooks_.multiViewOn()) event_hooks_.setMultiView(false);
  } else if (m == event::kProviderDataRequested || m == event::kProviderDataReceived) {
    // Both events share one hook, which gets the method name to tell them apart.
    if (event_hooks_.windowData) event_hooks_.windowData(m, args);
  } else if (m == event::kSearchQueryChanged) {
    const auto* s = args.get_if<std::string>();
    // An argument that is not text is passed on as an empty search instead of being ignored.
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
  // Every call is answered with success once its branch has run, including unknown names and
  // payloads that were rejected. The host therefore cannot learn from the reply whether an event
  // was understood.
  result.success();
}

// A JSON text {"type": the playback library's event number, ...}.
void NativeAppCommunication::handlePlayerEvent(const std::string& payload) {
  const QString text = QString::fromStdString(payload).trimmed();
  QJsonParseError error{};
  QJsonDocument doc;
  // Text that does not start like JSON is not parsed at all: the document stays empty and the
  // error stays NoError, so it is the isObject() test below that turns it away. An array gets
  // through this check but fails that same test.
  if (!text.isEmpty() && (text.startsWith('{') || text.startsWith('[')))
    doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (text.isEmpty() || error.error != QJsonParseError::NoError || !doc.isObject()) {
    logW(QStringLiteral("NativeAppCommunication: Invalid mediaPlayerEvent JSON payload"));
    return;
  }
  const QVariantMap event = doc.object().toVariantMap();
  // A missing or non-numeric type becomes 0, which matches no case and is only logged.
  const int type = event.value("type").toInt();
  switch (type) {
    case 256: handleMediaChanged(); break;
    case 258: handleOpening(); break;
    case 259: {
      isBufferingNotifier.setValue(true);
      indicator().startBuffering();
      // "buffering" wins when both keys are present, and with neither the indicator keeps its
      // progress. The notifier is set to true whatever the level, unlike in handleBufferingLevel,
      // which clears it at 100.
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
      // The whole event serves as the error details, so "message" and "httpCode" are read straight
      // from this JSON. The save follows here because handleErrorState does not save by itself;
      // the onError branch does the same.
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
      // A length of zero or less, or none at all, is skipped so that it does not overwrite a
      // duration already known.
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
      // handleTimeChanged calls the same hook when the clock first passes 0, and this event can
      // repeat, so the hook must cope with more than one call per media.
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

// Puts the UI into "buffering, neither playing nor stopped" and resets the progress bar. It does
// not complete the media switch; that is left to the later buffering, playing, stopped, end or
// error events.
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

// Besides publishing the state, this chooses the timer that fits the stream, asks for the tracks
// of new media and arranges the resume seek. It can run several times for one media, so the
// one-time steps have guards of their own.
void NativeAppCommunication::handlePlayingState() {
  playing.setValue(true);
  isStoppedNotifier.setValue(false);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(true);
  g().playbackService().savePlayingState(true);
  const bool live = g().currentLiveStream();
  // Only one of the two timers should run: live streams have their timeline polled, other media
  // have their position saved. The opposite timer is cancelled in case the kind of stream changed
  // since the last playing state.
  if (live) {
    progress_timer_.cancel();
    startLiveTimelineTimer();
  } else {
    live_timeline_timer_.cancel();
    startProgressTimer();
  }
  dismissStartup();
  mediaActivity.notifyListeners();
  // The tracks of new media are asked for once it plays (and again on each
  // stream the host reports added or removed).
  if (tracks_.firstPlaying()) getTracksInfo();
  // While the spinner is already waiting, a further playing event stops here. Otherwise it would
  // set up the wait again and restart the 100 ms delay before the resume seek. Pause and stop
  // clear the waiting state, so the next start passes this point.
  if (spinner_.waiting()) return;
  // A resume position below 1 means starting from the beginning. With 90000 the spinner waits for
  // that position, and 100 ms later the seek to 90000 is sent.
  if (const int64_t resume = g().initialSeekPositionMs; resume < 1) {
    spinner_.awaitPicture();
  } else {
    spinner_.awaitResume(resume);
    initial_seek_delay_ = context_.clock().start(toolkit::Millis(100), [this] {
      // The state is checked again because 100 ms have passed. If playback paused or stopped
      // meanwhile, the position is left in the globals, so the next playing state can still resume
      // from it.
      if (!playing.value() || g().initialSeekPositionMs <= 0) return;
      const int64_t position = g().initialSeekPositionMs;
      // Cleared before the seek, so a later playing event does not jump back to the same position.
      g().initialSeekPositionMs = 0;
      seekToInitialPosition(position);
    });
  }
  switches_.complete();
}

void NativeAppCommunication::releaseWakeLocks() {
  const QString state = appLifecycleEvent;
  // During these lifecycle states the UI's own lock is left alone, and the same holds when no
  // release port is set. The native wake lock below is released in every case. A failed release is
  // only logged.
  if (state != "stop" && state != "shutdown" && state != "shutdown_requested" && ports_.releaseScreenLock) {
    ports_.releaseScreenLock().then(nullptr, nullptr, [](const toolkit::FutureError& error) {
      logW(QStringLiteral("Error releasing the screen wake lock: ") + QString::fromStdString(error.message));
    });
  }
  disableNativeWakelock();
}

// Leaves isStoppedNotifier and the progress value untouched, since paused media keeps its place,
// and does not complete a media switch. The save is flagged as a pause, unlike the periodic and
// stop saves.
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

// Ends whatever was running for the media: both periodic timers, the spinner's wait, the wake
// locks and a switch in flight. The position is saved last, and the progress value keeps its last
// reading.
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

// The shared reset comes first, then one of three outcomes: a live stream goes to the retry hook,
// media whose clock never moved is reported as a failure, and anything else is saved as played
// through, may offer a next item and is closed. The first two return early, so endPlayback runs
// only for the third.
void NativeAppCommunication::handleEndReached() {
  playing.setValue(false);
  isStoppedNotifier.setValue(true);
  isBufferingNotifier.setValue(false);
  updateCachedPlayingState(false);
  indicator().hide(QStringLiteral("end_reached_state"));
  progress_timer_.cancel();
  playbackProgressNotifier.setValue(1.0);
  // Completed ahead of the branches, so the early returns below cannot leave the switch marked as
  // in flight.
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
    // The host sent no error with this end, so there are no details to give.
    failures_.tell(std::nullopt);
    return;
  }
  progress_.savePlayedThrough();
  auto& hooks = context_.service<PlaybackHooks>();
  // Plex playback does not fall through to the series dialog, even when no advance hook is set.
  if (hooks.plexPlayback()) {
    // A Plex episode's next one comes from its server.
    if (hooks.plexAdvanceAtEnd) hooks.plexAdvanceAtEnd();
  } else if (hooks.showNextEpisodeDialogIfSeries) {
    hooks.showNextEpisodeDialogIfSeries();
  }
  // The offer took what it needs: the playback is over.
  endPlayback(state);
}

// Handles both error events. Without details it still resets the playing state and reports the
// failure, but leaves the stored last error unchanged. Saving the position is up to the caller.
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
  // The indicator's state is read after the two hides above and before forceHide below. Moving
  // this line across any of them may change which branch is taken.
  const bool liveRetry = g().currentLiveStream() && indicator().state() == IndicatorState::retrying;
  if (liveRetry) {
    logI(QStringLiteral("Suppressing isPlaying=false during live retry"));
    isBufferingNotifier.setValue(false);
    isStoppedNotifier.setValue(false);
    // During a live retry the playing notifier keeps its value and the cached state is set to
    // true, so the screens do not fall back to "stopped" between attempts.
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
  failures_.report(details);
}

// Clears what belonged to the previous media: the played mark, the track choice, the save timer
// and the progress value. Tracks are asked for here and again when the media first plays.
void NativeAppCommunication::handleMediaChanged() {
  // The host has the new media now: the clock of the one before, still
  // ticking while it was switched, was no picture of this one.
  played_for_media_ = false;
  tracks_.newMedia();
  if (g().currentLiveStream() && indicator().state() == IndicatorState::retrying) {
    logI(QStringLiteral("Suppressing stopped/playing change on MediaChanged during live retry"));
    isStoppedNotifier.setValue(false);
    // A retry reopens the same channel for the viewer, so it stays "playing" and shows as
    // buffering instead of passing through "stopped".
    playing.setValue(true);
    isBufferingNotifier.setValue(true);
    updateCachedPlayingState(true);
  } else {
    playing.setValue(false);
    isStoppedNotifier.setValue(true);
    isBufferingNotifier.setValue(false);
    // Loading is shown only when nothing else is on display, so an indicator already visible keeps
    // its message.
    if (!indicator().isVisible() || indicator().state() == IndicatorState::hidden)
      indicator().showLoading(QStringLiteral("Loading..."));
  }
  progress_timer_.cancel();
  playbackProgressNotifier.setValue(0.0);
  getTracksInfo();
}

void NativeAppCommunication::handleBufferingLevel(double level) {
  // 100 means the buffer is full: 99.5 still counts as buffering, 100 does not.
  isBufferingNotifier.setValue(level < 100);
  dismissStartup();
  mediaActivity.notifyListeners();
  spinner_.bufferingLevel(level);
  // The host's buffering ends the media switch, as the buffering state does.
  switches_.complete();
}

// The clock drives three things: the played mark that handleEndReached relies on, the progress
// value and the spinner.
void NativeAppCommunication::handleTimeChanged(int64_t timeMs) {
  auto& hooks = context_.service<PlaybackHooks>();
  // A time of 0 does not count as playing. The mark is set once and cleared by handleMediaChanged,
  // so from here the first-picture hook fires once per media.
  if (timeMs > 0 && !played_for_media_) {
    played_for_media_ = true;
    if (hooks.firstPictureShown) hooks.firstPictureShown();
  }
  const int64_t duration = g().currentStreamTotalDurationMillis.value_or(0);
  if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(timeMs, duration > 0 ? duration : 0);
  // With a known duration, 45000 of 180000 gives 0.25. Without one the last progress value stays,
  // and the Plex hook above is given 0 as the duration.
  if (duration > 0) playbackProgressNotifier.setValue(std::clamp(double(timeMs) / double(duration), 0.0, 1.0));
  spinner_.timeChanged(timeMs);
}

// TrackPicks decides what to select from the list, and this only applies the result. An empty
// result changes nothing and wakes no listener; otherwise listeners are notified even when neither
// a subtitle nor an audio track was picked.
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
    // The timer starts only for media that is not live, but the current stream can change while it
    // runs, so each tick checks again before saving.
    if (g().currentLiveStream()) return;
    saveCurrentProgress();
  });
}

void NativeAppCommunication::startLiveTimelineTimer() {
  live_timeline_timer_ = context_.clock().startPeriodic(kLiveTimelineInterval, [this] {
    // The answer to getPosition can arrive after this object is gone. The weak pointer expires
    // with alive_, and it must be tested before anything reached through this is touched.
    std::weak_ptr<bool> alive = alive_;
    getPosition().then(nullptr, [this, alive](const int64_t& position) {
      // Zero is also what a failed position query falls back to, so it is not passed on as a real
      // position.
      if (alive.expired() || position <= 0) return;
      auto& hooks = context_.service<PlaybackHooks>();
      // A live stream has no total length, hence the duration of 0.
      if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(position, 0);
    });
  });
}

// This also cancels the delayed resume seek, which the pause and stop handlers leave to the check
// inside its callback. The seek debounce is not touched here.
void NativeAppCommunication::stopTimers() {
  progress_timer_.cancel();
  live_timeline_timer_.cancel();
  initial_seek_delay_.cancel();
  spinner_.cancelTimers();
}

Future<Done> NativeAppCommunication::saveCurrentProgress(bool onPause) { return progress_.save(onPause); }

}  // namespace app
