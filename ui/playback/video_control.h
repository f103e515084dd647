#pragma once
// The window's launch functions: what the user picked (a live channel, a
// channel known only by its record, a movie or an episode, or a finished
// URL) becomes a playable URL, is recorded in the window's playback and
// navigation state, goes through the core's local proxy where it can, and
// reaches the host's player as "setMedia".
//
// One instance per window (`VideoControl::of`), living as long as the
// window's context. Every screen starts playback through it; none builds a
// launch path of its own. All calls are made on the GUI thread; each
// returned future completes when the launch's last step has been handed on
// (a failed launch ends in a log line or a toast and still completes).
//
// Beside the launches it keeps the window's playback upkeep, split by concern
// over video_control_*.cpp: the 5 s position sampler that writes the watch
// history, the timeshift clock of live channels with an archive, restore at
// start, relaunch, the retry policy (at most 7 retries in a sliding 45 s, one
// relaunch pending at a time, a URL given up on stays given up until the
// user launches something) and the play/pause key. Timers run on the
// window's clock and are owned here, so they end with the window.
//
// The channel client is read through `naCommModel(context)` on every use;
// without one the host steps are skipped. The history goes through the
// window's WatchHistoryService (none without preferences).
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "clock/clock.h"
#include "future/future.h"
#include "records/channel_launch.h"
#include "records/provider_details.h"
#include "records/xchannel.h"
#include "records/xstream.h"
#include "services/local_proxy_media.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeAppCommunication;

// A guide programme as the timeshift clock reads it (seconds since the epoch).
struct TimeshiftProgramme {
  QString title;
  int64_t startSeconds = 0;
  int64_t endSeconds = 0;
};

class VideoControl {
 public:
  // The guide lookups of the timeshift clock; unset, there is no guide
  // (61-minute URLs, fixed rewinds for the programme jumps).
  struct Guide {
    std::function<toolkit::Future<std::optional<TimeshiftProgramme>>(const catalog::XChannel&, int64_t atSeconds)>
        programmeAt;
    std::function<toolkit::Future<std::optional<TimeshiftProgramme>>(const catalog::XChannel&, int64_t beforeSeconds)>
        previousProgramme;
  };

  explicit VideoControl(toolkit::WindowContext& context);
  ~VideoControl();
  VideoControl(const VideoControl&) = delete;
  VideoControl& operator=(const VideoControl&) = delete;

  static VideoControl& of(toolkit::WindowContext& context);

  // A live channel picked in a list: provider name, channel, category id.
  toolkit::Future<toolkit::Done> launchVideo(const QString& providerName, const catalog::XChannel& channel,
                                             const QString& categoryId);
  // A channel known only by its record: finds where it lives first.
  toolkit::Future<toolkit::Done> launchVideoChan(const catalog::XChannel& channel);
  // A channel as its starting place carried it: looked up where it lives
  // (by its provider when it names one), then started.
  toolkit::Future<toolkit::Done> launchChannel(const ChannelLaunch& launch);
  // A movie or an episode; `progressMs` above 0 starts there.
  toolkit::Future<toolkit::Done> launchVideoStream(const QString& providerName, const catalog::XStream& stream,
                                                   bool forceExternal = false, int64_t progressMs = 0);
  // The common last step, also for finished URLs (next episode, Plex, a
  // downloaded file).
  toolkit::Future<toolkit::Done> launchVideoURLAndPopContext(const QString& url, bool live,
                                                             const std::optional<catalog::ProviderDetails>& details);
  // A start that did not come through here (the phone's) of `url`: a
  // channel with its category goes to the recent channels at its first
  // picture as one started here does; a movie or an episode (no channel)
  // drops the channel that still waited for one.
  void noteStartedElsewhere(const QString& url, const std::optional<ChannelLaunch>& channel);
  // Once, from the home screen's start-up: restores the playback globals.
  toolkit::Future<toolkit::Done> initializeVideo();

  // The window's channel client, or null before the shell is mounted.
  NativeAppCommunication* host() const;

  // ---- launch helpers ----
  void launchExternalVlc(const QString& url, const QString& title);
  void showLoadingIndicator(const QString& text);
  void showBufferingIndicator();
  static QString getUserAgent(const QString& stored);
  const QString& lastLaunchedUrl() const { return last_launched_url_; }
  // HDHomeRun: "rtp://<local ip>:<port>" or empty; then tunes the device.
  QString setupHomeRunListenURL(const QString& url);
  toolkit::Future<toolkit::Done> launchLegacyHomerun(const QString& originUrl, const QString& listenUrl);

  // ---- position tracking ----
  void startPositionTracking();
  void stopPositionTracking();
  bool positionTrackingActive() const;
  // One tick of the sampler (the timer's work; tests call it directly).
  toolkit::Future<toolkit::Done> samplePosition();
  toolkit::Future<toolkit::Done> trackVideoPosition(int64_t positionMs);

  // ---- timeshift ----
  void setGuide(Guide guide) { guide_ = std::move(guide); }
  void startTimeshiftMode(const catalog::XChannel& channel);
  toolkit::Future<toolkit::Done> exitTimeshiftMode();
  toolkit::Future<QString> generateTimeshiftURL(const catalog::ProviderDetails& details,
                                                const catalog::XChannel& channel, const QDateTime& target);
  toolkit::Future<toolkit::Done> seekToTimeshiftTime(QDateTime target, const catalog::XChannel& channel,
                                                     const catalog::ProviderDetails& details);
  // A move to a time the user picked (the scrubber, the programme history):
  // the clamped target becomes the timeshift time and its distance behind
  // live before the seek, as the percentage jump records them, and the
  // per-minute URL update keeps that distance afterwards.
  toolkit::Future<toolkit::Done> moveToTimeshiftTime(const QDateTime& target, const catalog::XChannel& channel,
                                                     const catalog::ProviderDetails& details);
  void rewindTimeshift(int seconds, const catalog::XChannel& channel, const catalog::ProviderDetails& details);
  void fastForwardTimeshift(const catalog::XChannel& channel, const catalog::ProviderDetails& details);
  toolkit::Future<toolkit::Done> jumpToTimeshiftPosition(const catalog::XChannel& channel,
                                                         const catalog::ProviderDetails& details, double fraction);
  toolkit::Future<toolkit::Done> jumpToCurrentProgramStart(const catalog::XChannel& channel,
                                                           const catalog::ProviderDetails& details);
  toolkit::Future<toolkit::Done> jumpToPreviousProgramStart(const catalog::XChannel& channel,
                                                            const catalog::ProviderDetails& details);
  QString getCurrentTimeshiftPositionString() const;
  int64_t getCurrentTimeshiftPositionSeconds() const;
  toolkit::Future<QString> getCurrentProgramInfo(const catalog::XChannel& channel);
  void cancelPendingTimeshiftSeek();
  bool timeshiftModeActive() const { return ts_.active; }
  std::optional<QDateTime> timeshiftPositionTime() const { return ts_.positionTime; }
  int64_t timeshiftOffsetSeconds() const { return ts_.offsetSeconds; }
  bool timeshiftUrlTimerActive() const;

  // ---- restore, relaunch, retry, transport ----
  toolkit::Future<bool> restoreSavedPlayback();
  // The window's restore at start, run once: the playback globals
  // (`initializeVideo`), then `restoreSavedPlayback`. The start-up begins it
  // as soon as the saved state, the providers and the stores are there,
  // beside the rest of the start-up and the home shell; the home shell joins
  // it, or begins it when the start-up did not. Every call answers the same
  // future: whether a playback was started.
  toolkit::Future<bool> restoreAtStart();
  bool restoreAtStartBegun() const { return restore_at_start_.has_value(); }
  // True, once, after a launch reached the host while the window had no home
  // shell to show the video in (a restore at start can); the shell shows it
  // when it comes.
  bool takeVideoLeftForShell();
  toolkit::Future<toolkit::Done> relaunchLastVideoURL(int retryNumber = 0);
  void videoRetryIfAppropriate();
  void resetBufferingIndicator();
  toolkit::Future<toolkit::Done> playPause();
  toolkit::Future<toolkit::Done> pause();
  bool retryPending() const;

  // ---- multiview ----
  // The picked channel of a pending multiview pick: adds or replaces a tile.
  toolkit::Future<bool> handleMultiViewSelection(const QString& url, const catalog::XChannel& channel);

 private:
  struct TimeshiftState {
    bool active = false;
    std::optional<QDateTime> positionTime;
    int64_t offsetSeconds = 0;
    toolkit::Timer urlTimer;
    std::optional<catalog::XChannel> timerChannel;
    std::optional<catalog::ProviderDetails> timerDetails;
    // The debounced seek.
    bool pending = false;
    std::optional<QDateTime> pendingExact, pendingAligned;
    std::optional<catalog::XChannel> pendingChannel;
    std::optional<catalog::ProviderDetails> pendingDetails;
    toolkit::Timer debounce;
    bool seekInProgress = false;
  };

  void stopWhatPlaysFrom(const QStringList& removedProviders);
  bool playerReadsLiveSession(int64_t providerId, int64_t streamId) const;
  QDateTime clampedToArchive(QDateTime target, const catalog::XChannel& channel, const char* caller) const;
  std::optional<catalog::ProviderDetails> providerDetailsOf(const QString& name) const;
  std::optional<ChannelLaunch> savedChannel() const;
  // The launch of a channel whose provider is known (`launchVideo`'s steps).
  toolkit::Future<toolkit::Done> startChannel(const ChannelLaunch& launch);
  bool isOwnProxyUrl(const QString& url, bool live) const;
  bool isKnownUpstream(const QString& url) const;
  bool multiViewShown() const;
  void closeSheetAndDrawers(bool logMissing, const char* caller);
  void recordChannelHistory(const QString& providerName, const catalog::XChannel& channel, const QString& categoryId);
  void applyCategoryName(const QString& providerName, const QString& categoryId);
  toolkit::Future<toolkit::Done> continueLaunch(const QString& url, bool live,
                                                const std::optional<catalog::ProviderDetails>& details);
  // The second half of relaunchLastVideoURL: the Plex fall-back, then the player.
  toolkit::Future<toolkit::Done> relaunchCurrentUrl(bool wasLive, int retryNumber);
  toolkit::Future<toolkit::Done> handToHost(const QString& url, bool live,
                                            std::optional<LocalProxyMediaDescriptor> descriptor);
  void performInitialSeek(std::shared_ptr<toolkit::Promise<toolkit::Done>> finished, int attempt);
  // Closes the shell's drawers and sheet and shows the video, or leaves that
  // to the shell when there is none yet.
  void showVideoInShell();
  toolkit::Future<toolkit::Done> updateWatchHistory(int64_t positionMs, bool watched, bool asSeries);
  toolkit::Future<toolkit::Done> sampleWithDuration(int64_t positionMs, int64_t durationMs);
  void scheduleDebouncedTimeshiftSeek(const QDateTime& exact, const catalog::ProviderDetails& details,
                                      const QDateTime& aligned, const catalog::XChannel& channel);
  void flushPendingTimeshiftSeek();
  void startTimeshiftUrlUpdateTimer(const catalog::XChannel& channel, const catalog::ProviderDetails& details);
  void stopTimeshiftUrlUpdateTimer();
  void updateTimeshiftUrl();
  toolkit::Future<toolkit::Done> jumpToProgrammeStart(const catalog::XChannel& channel,
                                                      const catalog::ProviderDetails& details,
                                                      const TimeshiftProgramme& programme, const char* caller);
  toolkit::Future<std::optional<TimeshiftProgramme>> programmeAt(const catalog::XChannel& channel,
                                                                 int64_t atSeconds);
  QDateTime now() const;
  int64_t nowMs() const;

  toolkit::WindowContext& context_;
  QString last_launched_url_;
  // The URL the retry policy gave up on; cleared by the next launch.
  QString gave_up_url_;
  toolkit::Timer position_timer_;
  std::optional<int64_t> last_tracked_position_;
  toolkit::Timer retry_timer_;
  // Device id to the tuner this window last tuned on it.
  std::map<QString, int32_t> homerun_tuners_;
  TimeshiftState ts_;
  Guide guide_;
  std::optional<toolkit::Future<bool>> restore_at_start_;
  // The channel started last, written to the recent channels once it shows
  // its first picture (a dead channel is never "watched").
  struct PendingChannelHistory {
    QString url;
    QString providerName;
    catalog::XChannel channel;
    QString categoryId;
  };
  std::optional<PendingChannelHistory> pending_channel_history_;
  bool video_left_for_shell_ = false;
  std::unique_ptr<QObject> guard_;
};

}  // namespace app
