// The channel client's commands and queries; the media switch is in
// native_app_communication_media.cpp, the inbound half in
// native_app_communication_events.cpp.
#include "services/native_app_communication.h"

#include <cmath>

#include "services/buffering_indicator_model.h"
#include "services/local_vod_proxy_manager.h"
#include "services/playback_hooks.h"
#include "services/window_wake_lock.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodReply;

namespace {

namespace method = player_channel::method;

// The context's slot for the channel client. It holds a plain pointer and owns nothing; the
// client's destructor empties it.
struct NaCommRef {
  NativeAppCommunication* model = nullptr;
};

QString errorText(const toolkit::FutureError& error) { return QString::fromStdString(error.message); }

int64_t asInteger(const EncodableValue& value) {
  if (auto* i = value.get_if<int32_t>()) return *i;
  if (auto* l = value.get_if<int64_t>()) return *l;
  if (auto* d = value.get_if<double>()) return static_cast<int64_t>(*d);
  return 0;
}

// Connects the ports to the window's own services. The lambdas keep a pointer to the context and
// look the service up at each call, so nothing is fetched while the client is being built, but the
// context has to outlive the ports.
NativeAppCommunication::Ports defaultPorts(toolkit::WindowContext& context) {
  NativeAppCommunication::Ports ports;
  toolkit::WindowContext* window = &context;
  ports.prepareLiveStream = [window](int64_t id, const QString& provider, const QString& url) {
    return LocalVodProxyManager::instance(*window).prepareLiveStream(id, provider, url);
  };
  ports.prepareForPlayback = [window](const std::optional<MediaHeaders>& headers, MediaType type, const QString& url,
                                      int64_t seek) {
    return LocalVodProxyManager::instance(*window).prepareForPlayback(headers, type, url, seek);
  };
  ports.releaseMedia = [window](const QString& id) { LocalVodProxyManager::instance(*window).releaseMedia(id); };
  ports.acquireScreenLock = [window] { return window->service<WindowWakeLock>().enable(); };
  ports.releaseScreenLock = [window] { return window->service<WindowWakeLock>().disable(); };
  return ports;
}

}  // namespace

NativeAppCommunication* naCommModel(toolkit::WindowContext& context) {
  // Asks hasService first, so a window in which no client was ever set answers null.
  return context.hasService<NaCommRef>() ? context.service<NaCommRef>().model : nullptr;
}

void setNaCommModel(toolkit::WindowContext& context, NativeAppCommunication* model) {
  context.service<NaCommRef>().model = model;
}

// The constructor for normal use; the one below takes the ports as an argument, so the proxy and
// the wake lock can be replaced.
NativeAppCommunication::NativeAppCommunication(toolkit::WindowContext& context,
                                               toolkit::messaging::BinaryMessenger& messenger)
    : NativeAppCommunication(context, messenger, defaultPorts(context)) {}

// The parameter has been moved from once ports_ is set, so proxy_ is built from the member. The
// helpers get callbacks into this object instead of its state: a waiting switch comes back through
// setMedia, and the progress keeper asks for position and duration through the channel.
NativeAppCommunication::NativeAppCommunication(toolkit::WindowContext& context,
                                               toolkit::messaging::BinaryMessenger& messenger, Ports ports)
    : context_(context),
      ports_(std::move(ports)),
      channel_(messenger, player_channel::kName),
      proxy_(context, ports_.prepareLiveStream, ports_.prepareForPlayback, ports_.releaseMedia),
      switches_(context.clock(), this,
                [this](const MediaSwitchQueue::Request& next) { setMedia(next.url, next.descriptor); }),
      spinner_(context, [this] { return playing.value(); }),
      tracks_(context),
      failures_(context, this, [this] { return played_for_media_; }, [this] { return media_url_; }),
      progress_(context, event_hooks_, [this] { return getPosition(); }, [this] { return getDuration(); }) {
  channel_.set_method_call_handler(
      [this](const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result) {
        handleMessage(call, std::move(result));
      });
  // The indicator gets an empty answer when the host reports null or the call fails. getPosition
  // would turn both into 0, which reads like the start of the film.
  indicator().setPositionQuery([this] {
    Promise<std::optional<int64_t>> answer;
    invokeMethod(method::kGetPosition).then(
        nullptr, [answer](const EncodableValue& value) {
          answer.complete(value.is_null() ? std::nullopt : std::optional<int64_t>(asInteger(value)));
        },
        [answer](const toolkit::FutureError&) { answer.complete(std::nullopt); });
    return answer.future();
  });
  g().naCommIsPlayingNotifier = &playing;
  // The three labelled notifiers log every change of their value.
  struct Labelled {
    toolkit::ValueNotifier<bool>* notifier;
    const char* label;
  };
  for (const Labelled& l : {Labelled{&playing, "isPlayingNotifier"}, Labelled{&isStoppedNotifier, "isStoppedNotifier"},
                            Labelled{&onPrepareForPipNotifier, "onPrepareForPipNotifier"}}) {
    // A listener is not told the previous value, so it is kept here. The shared pointer lets the
    // lambda, whose captures are constant, update it between calls.
    auto last = std::make_shared<bool>(l.notifier->value());
    toolkit::ValueNotifier<bool>* notifier = l.notifier;
    const QString label = QString::fromLatin1(l.label);
    notifier->addListener(this, [notifier, label, last] {
      logD(QStringLiteral("[Notifier Update] '%1' changing from %2 to %3")
               .arg(label, *last ? "true" : "false", notifier->value() ? "true" : "false"));
      *last = notifier->value();
    });
  }
}

// Cuts the ways back into this object: the channel handler, the timers and the indicator's query.
// Replies still under way test the alive_ flag through a weak pointer before they touch a member.
NativeAppCommunication::~NativeAppCommunication() {
  *alive_ = false;
  channel_.set_method_call_handler({});
  stopTimers();
  switches_.cancelTimers();
  seek_debounce_.cancel();
  // Empties the slot only if it still names this object, so a client that has been set since keeps
  // its place.
  if (naCommModel(context_) == this) setNaCommModel(context_, nullptr);
  // The check avoids asking for the indicator when the window has none; its query holds `this` and
  // has to go.
  if (context_.hasService<BufferingIndicatorModel>()) indicator().setPositionQuery({});
}

// Stops timers only. The channel handler, the slot in the context and the indicator's query stay
// until the destructor.
void NativeAppCommunication::dispose() {
  logI(QStringLiteral("[NativeAppCommunication] Disposing, cleaning up timers"));
  stopTimers();
  switches_.cancelTimers();
}

BufferingIndicatorModel& NativeAppCommunication::indicator() { return context_.service<BufferingIndicatorModel>(); }
Globals& NativeAppCommunication::g() { return globals(context_); }

// ------------------------------------------------------------------ channel helpers

Future<EncodableValue> NativeAppCommunication::invokeMethod(const QString& method, const EncodableValue& arguments) {
  Promise<EncodableValue> promise;
  const std::string name = method.toStdString();
  // Turns the three kinds of reply into one future. An error becomes "code: message", and a method
  // the host does not know fails with its name. The callback holds just the promise and the name,
  // so it does not depend on this object when the reply comes late.
  channel_.invoke_method(name, arguments, [promise, name](const MethodReply& reply) {
    switch (reply.kind) {
      case MethodReply::Kind::success: promise.complete(reply.value); return;
      case MethodReply::Kind::error: promise.fail(reply.error.code + ": " + reply.error.message); return;
      case MethodReply::Kind::not_implemented: promise.fail("MissingPluginException: " + name); return;
    }
  });
  return promise.future();
}

// For commands whose result nobody waits for: the reply's value is dropped, and a failure ends as
// a warning in the log.
void NativeAppCommunication::fireAndForget(const QString& method, const EncodableValue& arguments) {
  invokeMethod(method, arguments).then(nullptr, nullptr, [method](const toolkit::FutureError& error) {
    logW(QStringLiteral("NativeAppCommunication: ") + method + QStringLiteral(" not available: ") + errorText(error));
  });
}

// The future it returns does not fail. A call that failed, an answer of another type and a plain
// false all come out as false; only the first leaves a warning.
Future<bool> NativeAppCommunication::boolCall(const QString& method, const EncodableValue& arguments) {
  Promise<bool> answer;
  invokeMethod(method, arguments)
      .then(
          nullptr,
          [answer](const EncodableValue& value) {
            const bool* flag = value.get_if<bool>();
            answer.complete(flag && *flag);
          },
          [answer, method](const toolkit::FutureError& error) {
            logW(QStringLiteral("NativeAppCommunication: ") + method + QStringLiteral(" not available: ") +
                 errorText(error));
            answer.complete(false);
          });
  return answer.future();
}

void NativeAppCommunication::invoke(const QString& method, const EncodableValue& arguments) {
  fireAndForget(method, arguments);
}

// Completes when the host has replied, even with an error. Callers can use it to keep an order of
// steps but do not learn whether the command worked.
Future<Done> NativeAppCommunication::call(const QString& method, const EncodableValue& arguments) {
  Promise<Done> done;
  invokeMethod(method, arguments)
      .then(nullptr, [done](const EncodableValue&) { done.complete({}); },
            [done, method](const toolkit::FutureError& error) {
              logW(QStringLiteral("NativeAppCommunication: ") + method + QStringLiteral(" not available: ") +
                   errorText(error));
              done.complete({});
            });
  return done.future();
}

// ------------------------------------------------------------------ start-up

Future<std::vector<uint8_t>> NativeAppCommunication::getDatabaseEncryptionKey() {
  Promise<std::vector<uint8_t>> promise;
  invokeMethod(method::kGetDatabaseEncryptionKey)
      .then(
          nullptr,
          [promise](const EncodableValue& value) {
            // There is no fallback value here, unlike in the player queries: an answer of another
            // type and a failed call both reach the caller as a failure, so nobody goes on with an
            // empty key.
            if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
              promise.complete(*bytes);
            } else {
              promise.fail("the host answered no key bytes");
            }
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

Future<EncodableValue> NativeAppCommunication::getWindowInfo() { return invokeMethod(method::kGetWindowInfo); }

// Answers true without asking the host. The optional only makes sure that the log line is written
// once, on the first call.
Future<bool> NativeAppCommunication::isWindowsDesktop() {
  if (!windows_desktop_) {
    windows_desktop_ = true;
    logI(QStringLiteral("Platform detection: Linux desktop (cached for future calls)"));
  }
  return Future<bool>::ready(*windows_desktop_);
}

Future<bool> NativeAppCommunication::isAndroidTV() { return Future<bool>::ready(false); }

Future<Done> NativeAppCommunication::setAllowPiP(bool) {
  logI(QStringLiteral("NativeAppCommunication: setAllowPiP skipped (no picture-in-picture on the Linux desktop)"));
  return Future<Done>::ready({});
}

// ------------------------------------------------------------------ player commands

void NativeAppCommunication::updateCachedPlayingState(bool value) {
  // The time is stored with the value because isPlaying trusts it for a limited time only.
  cached_is_playing_ = value;
  cached_is_playing_at_ = context_.clock().now();
}

// Without an address there is nothing to play, and the call ends before any state changes.
void NativeAppCommunication::play() {
  PlaybackService& playback = g().playbackService();
  if (playback.url.isEmpty()) {
    logI(QStringLiteral("NativeAppCommunication: Ignoring play() - currentUrl is empty"));
    return;
  }
  // A film that was stopped has to resume where it was: its last position, say 90000 ms, becomes
  // the initial seek before the command goes out. A seek that is already set wins, and live
  // streams are left out.
  if (isStoppedNotifier.value() && playback.isVod() && playback.positionMs > 0 && g().initialSeekPositionMs == 0)
    g().initialSeekPositionMs = playback.positionMs;
  fireAndForget(method::kPlay);
  isStoppedNotifier.setValue(false);
  // Assumes that the host will follow, so that an isPlaying call right afterwards does not depend
  // on how quickly it does.
  updateCachedPlayingState(true);
}

void NativeAppCommunication::playPause() {
  PlaybackService& playback = g().playbackService();
  // Only an empty address together with a stopped player is refused; unlike play(), a player that
  // is not stopped can still be toggled without an address.
  if (playback.url.isEmpty() && isStoppedNotifier.value()) {
    logI(QStringLiteral("NativeAppCommunication: Ignoring playPause() - currentUrl is empty and player is stopped"));
    return;
  }
  // The same resume rule as in play(), needed here because the toggle can also start a stopped
  // film again.
  if (isStoppedNotifier.value() && !playback.url.isEmpty() && playback.isVod() && playback.positionMs > 0 &&
      g().initialSeekPositionMs == 0)
    g().initialSeekPositionMs = playback.positionMs;
  // Just the stopped flag is updated below. Whether the toggle ended in playing or in pause is not
  // assumed here, so the cached state stays as it is.
  fireAndForget(method::kPlayPause);
  if (isStoppedNotifier.value()) isStoppedNotifier.setValue(false);
}

// The returned future is ready at once and says nothing about the host; the cached state already
// reads false by then.
Future<Done> NativeAppCommunication::pause() {
  updateCachedPlayingState(false);
  fireAndForget(method::kPause);
  return Future<Done>::ready({});
}

void NativeAppCommunication::stop() { stopPlayback(true); }

void NativeAppCommunication::stopWithoutRecording() { stopPlayback(false); }

// Ends the playback record in one of three ways: at once without saving, after the save for a
// film, or at once for a live stream, for which no position is saved. The stop command and the
// notifiers below do not wait for the save.
void NativeAppCommunication::stopPlayback(bool saveProgress) {
  if (!saveProgress) {
    endPlayback(g());
  } else if (!g().currentLiveStream()) {
    // The last position is saved as the stopped item's, then its record ends.
    const std::optional<PlaybackLaunch> stopped = currentLaunch(g());
    // The save may finish after this object is gone; the weak pointer is tested before g() is
    // used.
    std::weak_ptr<bool> alive = alive_;
    auto end = [this, alive, stopped] {
      // Ends the record of the item noted at the stop, not of whatever is current when the save
      // finishes, since the user may have started something else by then.
      if (!alive.expired() && stopped) endPlaybackOf(g(), *stopped);
    };
    saveCurrentProgress().then(
        nullptr, [end](const Done&) { end(); },
        [end](const toolkit::FutureError& error) {
          // A failed save still ends the record; otherwise the stopped item would stay the current
          // one.
          logW(QStringLiteral("Error saving progress on stop: ") + errorText(error));
          end();
        });
  } else {
    endPlayback(g());
  }
  // The hook is optional and is called only if one is set.
  if (auto& hooks = context_.service<PlaybackHooks>(); hooks.playbackStopped) hooks.playbackStopped();
  // The host darkens the stopped player's picture itself; the UI layer stays
  // shown, since it holds the keys and whatever page the user returns to.
  fireAndForget(method::kStop);
  // Listeners see the stopped state at once, without waiting for the host's answer.
  isStoppedNotifier.setValue(true);
  playing.setValue(false);
  updateCachedPlayingState(false);
}

// Never fails: null, an unexpected type and a failed call all give 0.
Future<int64_t> NativeAppCommunication::getPosition() {
  Promise<int64_t> answer;
  invokeMethod(method::kGetPosition).then(nullptr, [answer](const EncodableValue& v) { answer.complete(asInteger(v)); },
                                   [answer](const toolkit::FutureError&) { answer.complete(0); });
  return answer.future();
}

// As with the position, 0 also stands for an unknown length, so callers should not divide by it
// unchecked.
Future<int64_t> NativeAppCommunication::getDuration() {
  Promise<int64_t> answer;
  invokeMethod(method::kGetDuration).then(nullptr, [answer](const EncodableValue& v) { answer.complete(asInteger(v)); },
                                   [answer](const toolkit::FutureError&) { answer.complete(0); });
  return answer.future();
}

Future<bool> NativeAppCommunication::isPlaying() {
  // A cached value younger than 2000 ms is answered without a call to the host. At exactly 2000 ms
  // the host is asked again.
  if (cached_is_playing_ && context_.clock().now() - cached_is_playing_at_ < toolkit::Millis(2000))
    return Future<bool>::ready(*cached_is_playing_);
  Promise<bool> answer;
  std::weak_ptr<bool> alive = alive_;
  invokeMethod(method::kIsPlaying)
      .then(
          nullptr,
          [this, alive, answer](const EncodableValue& value) {
            const bool* flag = value.get_if<bool>();
            const bool result = flag && *flag;
            // The caller gets the answer either way; only the writes to the cache and the notifier
            // are left out once this object is gone.
            if (!alive.expired()) {
              updateCachedPlayingState(result);
              playing.setValue(result);
            }
            answer.complete(result);
          },
          [this, alive, answer](const toolkit::FutureError& error) {
            logW(QStringLiteral("NativeAppCommunication: Error getting isPlaying state: ") + errorText(error));
            // Falls back to the last known state, however old it is, and to false without one. The
            // alive test has to stand first, because the cache is a member and may no longer
            // exist.
            answer.complete(!alive.expired() && cached_is_playing_ ? *cached_is_playing_ : false);
          });
  return answer.future();
}

Future<Done> NativeAppCommunication::setVolume(double volume) {
  // The host takes percent. Rounding matters: 0.29 * 100 is slightly below 29 in floating point
  // and would be cut to 28, while lround gives 29.
  return call(method::kSetVolume, EncodableMap{{"level", int32_t(std::lround(volume * 100))}});
}

Future<double> NativeAppCommunication::getVolume() {
  Promise<double> answer;
  invokeMethod(method::kGetVolume)
      .then(
          nullptr,
          [answer](const EncodableValue& value) {
            // The reverse of setVolume: 29 becomes 0.29. A null answer counts as full volume, as
            // does a failed call below.
            answer.complete(value.is_null() ? 1.0 : static_cast<double>(asInteger(value)) / 100.0);
          },
          [answer](const toolkit::FutureError&) { answer.complete(1.0); });
  return answer.future();
}

// Completes after a failure too, which is only logged, so a caller that waits before opening a
// media is not held up.
Future<Done> NativeAppCommunication::setUserAgent(const QString& agent) {
  Promise<Done> done;
  invokeMethod(method::kSetUserAgent, EncodableMap{{"UA", agent.toStdString()}})
      .then(
          nullptr,
          [done, agent](const EncodableValue&) {
            logI(QStringLiteral("setUserAgent: Set user agent to: ") + agent);
            done.complete({});
          },
          [done](const toolkit::FutureError& error) {
            logW(QStringLiteral("setUserAgent: Error setting user agent: ") + errorText(error));
            done.complete({});
          });
  return done.future();
}

void NativeAppCommunication::setMediaTitle(const QString& title) {
  fireAndForget(method::kSetMediaTitle, EncodableMap{{"title", title.toStdString()}});
}
// A pick (automatic or the user's) stands for the rest of this media.
void NativeAppCommunication::setAudioTrack(int id) {
  // The track helper learns of the pick before the command is sent. The automatic selection comes
  // through here as well, so both kinds count as made.
  tracks_.audioPicked(id);
  fireAndForget(method::kSetAudioTrack, EncodableMap{{"index", int32_t{id}}});
}
void NativeAppCommunication::setSpu(int id) {
  // Unlike the audio pick, only the fact that a choice was made is noted, not which one.
  tracks_.subtitlePicked();
  fireAndForget(method::kSetSpu, EncodableMap{{"index", int32_t{id}}});
}
void NativeAppCommunication::setFontSize() { fireAndForget(method::kSetFontSize, EncodableMap{{"size", int32_t{20}}}); }
// The reply itself is dropped; only a failure shows, as a warning.
void NativeAppCommunication::getTracksInfo() { fireAndForget(method::kGetTracksInfo); }

Future<Done> NativeAppCommunication::updateTimeshiftState(bool inTimeshift) {
  return call(method::kUpdateTimeshiftState, EncodableMap{{"inTimeshiftMode", inTimeshift}});
}

// ------------------------------------------------------------------ view, window, wake lock

void NativeAppCommunication::showVexelView() { fireAndForget(method::kShowVexelView); }

// Sizes the picture to the whole window and then puts it behind the interface. resizeVLCSmall does
// the opposite and brings the small picture to the front.
void NativeAppCommunication::resizeVLCFull() {
  fireAndForget(method::kResizeVLCFull);
  fireAndForget(method::kVlcViewBack);
}

void NativeAppCommunication::resizeVLCSmall(double x, int width, int height) {
  // The picture is placed at the top edge: x is free, while y is fixed at 0. Position values go
  // out as floating point numbers and sizes as 32-bit integers.
  fireAndForget(method::kResizeVLC,
                EncodableMap{{"x", x}, {"y", 0.0}, {"width", int32_t{width}}, {"height", int32_t{height}}});
  fireAndForget(method::kVlcViewFront);
}

Future<Done> NativeAppCommunication::toggleFullscreen() { return call(method::kToggleFullscreen); }

// Asks the host over the channel, whereas acquireScreenLock below uses the window's own port.
Future<bool> NativeAppCommunication::enableNativeWakelock() {
  Promise<bool> answer;
  invokeMethod(method::kEnableNativeWakelock)
      .then(
          nullptr,
          [answer](const EncodableValue& value) {
            const bool* flag = value.get_if<bool>();
            // The log keeps apart what the result merges: an answer that is no bool is written as
            // null, while the caller sees false in both cases.
            logI(QStringLiteral("Native wakelock enabled: ") +
                 (flag ? (*flag ? QStringLiteral("true") : QStringLiteral("false"))
                       : QStringLiteral("null (treated as false)")));
            answer.complete(flag && *flag);
          },
          [answer](const toolkit::FutureError& error) {
            logW(QStringLiteral("Error enabling native wakelock: ") + errorText(error));
            answer.complete(false);
          });
  return answer.future();
}

// Mirrors enableNativeWakelock: true only if the host answered true, and a failed call is logged
// and gives false.
Future<bool> NativeAppCommunication::disableNativeWakelock() {
  Promise<bool> answer;
  invokeMethod(method::kDisableNativeWakelock)
      .then(
          nullptr,
          [answer](const EncodableValue& value) {
            const bool* flag = value.get_if<bool>();
            logI(QStringLiteral("Native wakelock disabled: ") +
                 (flag ? (*flag ? QStringLiteral("true") : QStringLiteral("false"))
                       : QStringLiteral("null (treated as false)")));
            answer.complete(flag && *flag);
          },
          [answer](const toolkit::FutureError& error) {
            logW(QStringLiteral("Error disabling native wakelock: ") + errorText(error));
            answer.complete(false);
          });
  return answer.future();
}

Future<bool> NativeAppCommunication::acquireScreenLock() {
  // Calling an empty std::function would throw, so a client built without this port answers with a
  // failed future instead.
  if (!ports_.acquireScreenLock) return Future<bool>::failed({toolkit::FutureError::Kind::Failed, "no wake lock"});
  return ports_.acquireScreenLock();
}

// ------------------------------------------------------------------ multiview

Future<bool> NativeAppCommunication::enableMultiView() { return boolCall(method::kEnableMultiView); }
// The multiview commands go through boolCall, so false means either that the host refused or that
// the call failed; the log tells the two apart.
Future<bool> NativeAppCommunication::disableMultiView() { return boolCall(method::kDisableMultiView); }
// The parameters are name first, then address. Both are QString, so swapping them would compile;
// the map sends each under its own key.
Future<bool> NativeAppCommunication::mvAddStream(const QString& name, const QString& url) {
  return boolCall(method::kMvAddStream, EncodableMap{{"url", url.toStdString()}, {"name", name.toStdString()}});
}
Future<bool> NativeAppCommunication::mvReplaceActive(const QString& name, const QString& url) {
  return boolCall(method::kMvReplaceActive, EncodableMap{{"url", url.toStdString()}, {"name", name.toStdString()}});
}
Future<bool> NativeAppCommunication::mvSetActiveIndex(int index) {
  return boolCall(method::kMvSetActiveIndex, EncodableMap{{"index", int32_t{index}}});
}
// Sends the two tile positions unchecked; judging whether they exist is left to the host.
Future<bool> NativeAppCommunication::mvSwapTiles(int from, int to) {
  return boolCall(method::kMvSwapTiles, EncodableMap{{"from", int32_t{from}}, {"to", int32_t{to}}});
}
Future<bool> NativeAppCommunication::mvRemoveActive() { return boolCall(method::kMvRemoveActive); }
Future<bool> NativeAppCommunication::mvExitFullscreen() { return boolCall(method::kMvExitFullscreen); }
Future<bool> NativeAppCommunication::mvEnterFullscreen() { return boolCall(method::kMvEnterFullscreen); }
// Only the index varies: the volume that goes out is the constant 0.0.
Future<bool> NativeAppCommunication::mvSetStreamVolume(int index) {
  return boolCall(method::kMvSetStreamVolume, EncodableMap{{"index", int32_t{index}}, {"volume", 0.0}});
}

}  // namespace app
