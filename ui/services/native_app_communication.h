#pragma once
// The window's one client of the host's main channel
// (player_channel::kName): every player, view, window, wake-lock
// and multiview command goes out through it, every call of the host comes
// in through its dispatcher, and it holds the player state the UI sees
// (playing, stopped, buffering, progress) in notifiers.
//
// Commands never fail their callers: a failed call logs
// "NativeAppCommunication: <method> not available: <error>" and queries
// fall back to fixed values (0, false, 1.0 for the volume). Media switches
// are serialised by state, not by the call: one `setMedia` is in flight
// until the host reports buffering, playing, stopped, end or error (or a
// false reply); meanwhile the newest further request waits.
//
// The host's events are read in the forms its handler sends them: maps for
// "onError", "onBuffering", "onPositionChanged" and "showToast", lists of
// track maps for "spuTracks" and "audioTracks", decimal text for
// "onTimeChanged"; the older forms (JSON texts, "mediaPlayerEvent") are read
// too.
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
#include <QVariantList>

#include "clock/clock.h"
#include "codec/standard_codec.h"
#include "future/future.h"
#include "messenger/method_channel.h"
#include "notify/broadcast_stream.h"
#include "notify/change_notifier.h"
#include "player_channel/player_channel.h"
#include "ports/shell_ports.h"
#include "services/local_proxy_media.h"
#include "services/player_event_hooks.h"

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
    std::function<toolkit::Future<std::optional<QString>>(int64_t streamId, const QString& provider,
                                                          const QString& originalUrl)>
        prepareLiveStream;
    std::function<toolkit::Future<std::optional<LocalProxyMediaDescriptor>>(
        const std::optional<MediaHeaders>& headers, MediaType type, const QString& url, int64_t initialSeekMs)>
        prepareForPlayback;
    std::function<void(const QString& mediaId)> releaseMedia;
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
  std::optional<int> chosenAudioTrack() const { return chosen_audio_track_; }
  void setSpu(int id);
  void setFontSize();
  void getTracksInfo();
  toolkit::Future<toolkit::Done> updateTimeshiftState(bool inTimeshift);
  void clearWaitingForRendering();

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
  bool mediaSwitchInFlight() const { return switch_in_flight_; }
  std::optional<QString> queuedUrl() const;

  void dispose();

 private:
  struct QueuedMedia {
    QString url;
    std::optional<LocalProxyMediaDescriptor> descriptor;
  };

  toolkit::Future<toolkit::codec::EncodableValue> invokeMethod(const QString& method,
                                                               const toolkit::codec::EncodableValue& arguments = {});
  void fireAndForget(const QString& method, const toolkit::codec::EncodableValue& arguments = {});
  toolkit::Future<bool> boolCall(const QString& method, const toolkit::codec::EncodableValue& arguments = {});
  BufferingIndicatorModel& indicator();
  Globals& g();

  // setMedia's steps.
  void continueSetMedia(const QString& url, std::optional<LocalProxyMediaDescriptor> descriptor,
                        QString effectiveUrl, std::optional<QString> previousMediaId);
  void startSwitch(const QString& url, const std::optional<LocalProxyMediaDescriptor>& descriptor,
                   const QString& effectiveUrl, const std::optional<QString>& previousMediaId);
  void onMediaSwitchCompleted();
  void runDebouncedSeek();
  void updateCachedPlayingState(bool playing);

  // Inbound (the dispatcher and the player state).
  void handleMessage(const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result);
  void handleStateText(const QString& state);
  void handleMediaEvent(const std::string& payload, bool playerEvent);
  void handlePlayerEventMap(int type, const QVariantMap& event);
  void handleOpening();
  void handleBufferingState();
  void handlePlayingState();
  void handlePausedState();
  void handleStoppedState();
  void handleEndReached();
  void handleErrorState(const std::optional<QVariantMap>& details);
  void handleMediaChanged();
  void handleBufferingLevel(double level);
  void handleTimeChanged(int64_t timeMs);
  void handleDuration(int64_t durationMs);
  bool shouldLogBuffering(double level);
  void displayErrorToUser(const std::optional<QVariantMap>& details);
  // A start that failed: a live stream's cause is asked for and told once,
  // and retried only where a retry can help; a movie's error is told once.
  void reportFailure(const std::optional<QVariantMap>& details);
  void tellFailureOnce(const QString& text);
  void releaseWakeLocks();
  void startProgressTimer();
  void startLiveTimelineTimer();
  void stopTimers();
  toolkit::Future<toolkit::Done> saveCurrentProgress(bool onPause = false);
  void lifecyclePause();
  void lifecycleResume();
  void dismissStartup();

  // Tracks.
  void handleTrackList(const char* which, const toolkit::codec::EncodableValue& value);
  void autoSelectAudio(const QVariantList& tracks);
  void autoSelectSubtitle(const QVariantList& tracks);
  void autoSelectOncePerMedia(const QVariantList& tracks, bool audio, bool subtitle);

  // Host shell requests.
  void handleSearchQuery(const QString& text);
  void handleAbout();
  void handleToast(const toolkit::codec::EncodableValue& value);
  void afterMenuDelay(std::function<void()> action);

  toolkit::WindowContext& context_;
  Ports ports_;
  PlayerEventHooks event_hooks_;
  toolkit::messaging::MethodChannel channel_;
  std::function<void()> playback_started_;
  std::optional<bool> windows_desktop_;

  std::optional<bool> cached_is_playing_;
  toolkit::Millis cached_is_playing_at_{0};
  bool switch_in_flight_ = false;
  std::optional<QString> in_flight_url_;
  toolkit::Millis in_flight_started_at_{0};
  std::optional<QueuedMedia> queued_;
  toolkit::Timer slow_switch_timer_;
  std::optional<int64_t> pending_seek_;
  toolkit::Timer seek_debounce_;
  bool waiting_for_rendering_ = false;
  std::optional<int64_t> render_target_;
  std::optional<toolkit::Millis> waiting_since_;
  toolkit::Timer progress_timer_;
  toolkit::Timer live_timeline_timer_;
  toolkit::Timer render_check_;
  toolkit::Timer render_safety_;
  toolkit::Timer initial_seek_delay_;
  // The loading look a media switch shows 50 ms later; a failure first
  // cancels it (else it would outlast a retry policy that gave up).
  toolkit::Timer switch_loading_;
  std::optional<toolkit::Millis> last_buffering_log_at_;
  double last_buffering_log_level_ = 0;
  // Set by a media change, so the first Playing of the new media asks for
  // its tracks and the first report of them chooses once.
  bool tracks_requested_for_media_ = false;
  // The player's clock passed 0 for the current media: it showed something.
  // A VOD that ends without it failed to play and was not watched.
  bool played_for_media_ = false;
  // A failure's cause is being asked for: the same failure's other reports wait.
  bool failure_probe_pending_ = false;
  // A Stop hid the video view; the next media shows it again.
  bool view_hidden_by_stop_ = false;
  bool audio_chosen_for_media_ = false;
  std::optional<int> chosen_audio_track_;
  bool subtitle_chosen_for_media_ = false;
  std::function<void()> initial_seek_confirmed_;
  QString media_url_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's channel client, or null before the entry made it.
NativeAppCommunication* naCommModel(toolkit::WindowContext& context);
// Set by the window's entry (and by tests' host ends).
void setNaCommModel(toolkit::WindowContext& context, NativeAppCommunication* model);

}  // namespace app
