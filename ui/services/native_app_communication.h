#pragma once
// The window's one client of the host's main channel
// (player_channel::kName): every player, view, window, wake-lock
// and multiview command goes out through it, every call of the host comes
// in through its dispatcher, and it holds the player state the UI sees
// (playing, stopped, buffering, progress) in notifiers. Every name on the
// wire is player_channel's; the dispatcher reads only the events the host
// sends.
//
// Commands never fail their callers: a failed call logs
// "NativeAppCommunication: <method> not available: <error>" and queries
// fall back to fixed values (0, false, 1.0 for the volume). What the
// playback takes beyond the channel is in classes of their own: the proxy
// step (PlaybackProxyChoice), the one switch in flight (MediaSwitchQueue),
// the spinner (PlaybackSpinner), the track choice (TrackPicks), what a
// failure tells the user (PlaybackFailureReport) and the saved position
// (PlaybackProgressSave).
//
// The host's events are read in the forms its handler sends them: maps for
// "onError", "onBuffering", "onPositionChanged" and "showToast", lists of
// track maps for "spuTracks" and "audioTracks", decimal text for
// "onTimeChanged", a JSON text for "mediaPlayerEvent".
//
// Ownership: made by the window's entry after its WindowContext, destroyed
// before it; it owns its channel (which must go before the engine's
// messenger) and borrows the context's services (globals, buffering
// indicator, hooks, toasts, navigator). The proxy and wake-lock ports
// default to the window's LocalVodProxyManager and screen-saver inhibit.
// Reachable from any widget of the window with `naCommModel(context)`.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QVariantMap>

#include "clock/clock.h"
#include "codec/standard_codec.h"
#include "future/future.h"
#include "messenger/method_channel.h"
#include "notify/broadcast_stream.h"
#include "notify/change_notifier.h"
#include "player_channel/player_channel.h"
#include "ports/shell_ports.h"
#include "services/local_proxy_media.h"
#include "services/media_switch_queue.h"
#include "services/playback_failure_report.h"
#include "services/playback_progress_save.h"
#include "services/playback_proxy_choice.h"
#include "services/playback_spinner.h"
#include "services/player_event_hooks.h"
#include "services/track_picks.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class BufferingIndicatorModel;
class Globals;

class NativeAppCommunication : public toolkit::ChangeNotifier, public ShellHost {
  Q_OBJECT
 public:
  struct Ports {
    PlaybackProxyChoice::PrepareLiveStream prepareLiveStream;
    PlaybackProxyChoice::PrepareForPlayback prepareForPlayback;
    PlaybackProxyChoice::ReleaseMedia releaseMedia;
    // The UI's own keep-awake lock of this window; true when held.
    std::function<toolkit::Future<bool>()> acquireScreenLock;
    std::function<toolkit::Future<bool>()> releaseScreenLock;
  };

  NativeAppCommunication(toolkit::WindowContext& context, toolkit::messaging::BinaryMessenger& messenger);
  NativeAppCommunication(toolkit::WindowContext& context, toolkit::messaging::BinaryMessenger& messenger,
                         Ports ports);
  ~NativeAppCommunication() override;

  // ---- state the screens watch ----
  toolkit::ValueNotifier<bool>& isPlayingNotifier = playing;
  toolkit::ValueNotifier<bool> isStoppedNotifier{true};
  toolkit::ValueNotifier<bool> onPrepareForPipNotifier{false};
  toolkit::ValueNotifier<bool> isBufferingNotifier{false};
  toolkit::ValueNotifier<double> playbackProgressNotifier{0.0};
  toolkit::ValueNotifier<bool> notInPipNotifier{true};
  toolkit::BroadcastStream<toolkit::codec::MethodCall> methodCallStream;
  bool isCurrentlyPlaying() const { return playing.value(); }
  // The lifecycle text ("resume", "pause", "stop", "shutdown", ...).
  QString appLifecycleEvent;

  // ---- start-up ----
  toolkit::Future<std::vector<uint8_t>> getDatabaseEncryptionKey();
  toolkit::Future<toolkit::codec::EncodableValue> getWindowInfo();
  toolkit::Future<bool> isWindowsDesktop();
  toolkit::Future<bool> isAndroidTV();
  toolkit::Future<toolkit::Done> setAllowPiP(bool allow);
  void togglePiP() override {}
  // What the player's events mean for the history, the shell and the
  // window's data; the window's composition sets them.
  void setEventHooks(PlayerEventHooks hooks) { event_hooks_ = std::move(hooks); }
  // Runs when the host reports that playback opened, plays or buffers.
  void setPlaybackStartedListener(std::function<void()> listener) { playback_started_ = std::move(listener); }

  // ---- player ----
  toolkit::Future<toolkit::Done> setMedia(const QString& url,
                                          const std::optional<LocalProxyMediaDescriptor>& localProxy = std::nullopt);
  void play();
  toolkit::Future<toolkit::Done> pause();
  void playPause() override;
  void stop();
  // A stop that saves no position: the item's provider is gone, so nothing
  // more is written for it.
  void stopWithoutRecording();
  bool seekTo(int64_t positionMs);
  toolkit::Future<bool> seekToInitialPosition(int64_t positionMs);
  toolkit::Future<int64_t> getPosition() override;
  toolkit::Future<int64_t> getDuration();
  toolkit::Future<bool> isPlaying();
  toolkit::Future<toolkit::Done> setVolume(double volume);
  toolkit::Future<double> getVolume();
  toolkit::Future<toolkit::Done> setUserAgent(const QString& agent);
  void setMediaTitle(const QString& title);
  void setAudioTrack(int id);
  // The audio track last chosen for the current media (by the user or the
  // automatic choice); none until one is.
  std::optional<int> chosenAudioTrack() const { return tracks_.chosenAudio(); }
  void setSpu(int id);
  void setFontSize();
  void getTracksInfo();
  toolkit::Future<toolkit::Done> updateTimeshiftState(bool inTimeshift);

  // ---- view and window ----
  void showVexelView();
  void resizeVLCFull();
  void resizeVLCSmall(double x, int width, int height);
  toolkit::Future<toolkit::Done> toggleFullscreen();
  toolkit::Future<bool> enableNativeWakelock();
  toolkit::Future<bool> disableNativeWakelock();
  // The UI's own keep-awake lock of this window (fails without one).
  toolkit::Future<bool> acquireScreenLock();

  // ---- multiview ----
  toolkit::Future<bool> enableMultiView();
  toolkit::Future<bool> disableMultiView();
  toolkit::Future<bool> mvAddStream(const QString& name, const QString& url);
  toolkit::Future<bool> mvReplaceActive(const QString& name, const QString& url);
  toolkit::Future<bool> mvSetActiveIndex(int index);
  toolkit::Future<bool> mvSwapTiles(int from, int to);
  toolkit::Future<bool> mvRemoveActive();
  toolkit::Future<bool> mvExitFullscreen();
  toolkit::Future<bool> mvEnterFullscreen();
  toolkit::Future<bool> mvSetStreamVolume(int index);

  // ---- the shell's port ----
  void invoke(const QString& method, const toolkit::codec::EncodableValue& arguments = {}) override;
  toolkit::Future<toolkit::Done> call(const QString& method,
                                      const toolkit::codec::EncodableValue& arguments = {}) override;
  // Stops the player and drops a media switch still queued (the reset's
  // last step); saves no progress.
  void clearMedia() override;

  // The address last handed to the player (queued behind a switch in
  // flight, or sent); empty before the first media.
  const QString& mediaUrl() const { return media_url_; }
  // The media switch in flight (tests and diagnostics).
  bool mediaSwitchInFlight() const { return switches_.inFlight(); }
  std::optional<QString> queuedUrl() const { return switches_.queuedUrl(); }

  void dispose();

 private:
  void stopPlayback(bool saveProgress);
  toolkit::Future<toolkit::codec::EncodableValue> invokeMethod(const QString& method,
                                                               const toolkit::codec::EncodableValue& arguments = {});
  void fireAndForget(const QString& method, const toolkit::codec::EncodableValue& arguments = {});
  toolkit::Future<bool> boolCall(const QString& method, const toolkit::codec::EncodableValue& arguments = {});
  BufferingIndicatorModel& indicator();
  Globals& g();

  // setMedia's steps.
  void switchTo(const PlaybackRoute& route, const std::optional<QString>& previousMediaId);
  void sendMedia(const PlaybackRoute& route, const std::optional<QString>& previousMediaId);
  void runDebouncedSeek();
  void updateCachedPlayingState(bool playing);

  // Inbound (the dispatcher and the player state).
  void handleMessage(const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result);
  void handlePlayerEvent(const std::string& payload);
  void handleOpening();
  void handlePlayingState();
  void handlePausedState();
  void handleStoppedState();
  void handleEndReached();
  void handleErrorState(const std::optional<QVariantMap>& details);
  void handleMediaChanged();
  void handleBufferingLevel(double level);
  void handleTimeChanged(int64_t timeMs);
  void handleDuration(int64_t durationMs);
  void handleTrackList(const char* which, const toolkit::codec::EncodableValue& value);
  void releaseWakeLocks();
  void startProgressTimer();
  void startLiveTimelineTimer();
  void stopTimers();
  toolkit::Future<toolkit::Done> saveCurrentProgress(bool onPause = false);
  void dismissStartup();
  void afterMenuDelay(std::function<void()> action);

  toolkit::WindowContext& context_;
  Ports ports_;
  PlayerEventHooks event_hooks_;
  toolkit::messaging::MethodChannel channel_;
  PlaybackProxyChoice proxy_;
  MediaSwitchQueue switches_;
  PlaybackSpinner spinner_;
  TrackPicks tracks_;
  PlaybackFailureReport failures_;
  PlaybackProgressSave progress_;
  std::function<void()> playback_started_;
  std::optional<bool> windows_desktop_;

  std::optional<bool> cached_is_playing_;
  toolkit::Millis cached_is_playing_at_{0};
  std::optional<int64_t> pending_seek_;
  toolkit::Timer seek_debounce_;
  toolkit::Timer progress_timer_;
  toolkit::Timer live_timeline_timer_;
  toolkit::Timer initial_seek_delay_;
  // The player's clock passed 0 for the current media: it showed something.
  // A VOD that ends without it failed to play and was not watched.
  bool played_for_media_ = false;
  std::function<void()> initial_seek_confirmed_;
  QString media_url_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's channel client, or null before the entry made it.
NativeAppCommunication* naCommModel(toolkit::WindowContext& context);
// Set by the window's entry (and by tests' host ends).
void setNaCommModel(toolkit::WindowContext& context, NativeAppCommunication* model);

}  // namespace app
