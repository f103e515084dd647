// Timeshift: the clock of a live channel watched behind real time, its URL
// and its moves. Through the local proxy a move is a seek of the proxy's live
// session; a provider the core has no id for, or a player not reading that
// session, plays the timeshift URL.
#include <cmath>

#include <QUrl>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "records/playback_rules.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "zenthra/vod_proxy.h"

namespace app {

using namespace video_control_steps;

namespace {

// Each step restarts this wait, so rewinds at 0, 50, 100, 150 and 200 ms lead to a single seek at
// 500 ms.
constexpr toolkit::Millis kSeekDebounce{300};
constexpr toolkit::Millis kUrlRefresh{60000};

QString timeText(const QDateTime& time) { return time.toString(Qt::ISODate); }

}  // namespace

// A guide without this callback answers at once with no programme, so callers handle "no guide"
// and "nothing on air then" the same way.
Future<std::optional<TimeshiftProgramme>> VideoControl::programmeAt(const catalog::XChannel& channel,
                                                                    int64_t atSeconds) {
  if (!guide_.programmeAt) return Future<std::optional<TimeshiftProgramme>>::ready(std::nullopt);
  return guide_.programmeAt(channel, atSeconds);
}

// Switches the mode on with the clock at live and tells the host, without moving the player. It
// overwrites the position and the offset, so any earlier values are lost. A missing host does not
// stop the mode from starting.
void VideoControl::startTimeshiftMode(const catalog::XChannel& channel) {
  ts_.active = true;
  globals(context_).setCurrentIsTimeshifting(true);
  ts_.positionTime = now();
  ts_.offsetSeconds = 0;
  if (auto* client = host()) client->updateTimeshiftState(true);
  logI(QStringLiteral("startTimeshiftMode: Started timeshift mode for ") + channel.name +
       QStringLiteral(", max duration: %1 days").arg(channel.tvArchiveDuration));
}

// Returns to live: the timeshift state is cleared first, then the host is told, and then the
// channel is relaunched. The playing channel's record is tried first, then the history, then the
// last URL. The future completes when that relaunch ends, even if it failed; outside timeshift
// nothing happens and it is complete at once.
Future<Done> VideoControl::exitTimeshiftMode() {
  if (!ts_.active) return done();
  // Has to go before the mode is switched off: a debounced seek firing later would reach
  // seekToTimeshiftTime, which starts the mode again when it finds it off.
  cancelPendingTimeshiftSeek();
  stopTimeshiftUrlUpdateTimer();
  ts_.active = false;
  auto& g = globals(context_);
  g.setCurrentIsTimeshifting(false);
  ts_.positionTime.reset();
  ts_.offsetSeconds = 0;
  ts_.timerChannel.reset();
  ts_.timerDetails.reset();
  Promise<Done> finished;
  auto* client = host();
  // With no host a ready step takes its place, so the relaunch below still runs.
  auto told = client ? client->updateTimeshiftState(false) : done();
  afterward(told, guard_.get(), [this, finished] {
    auto& state = globals(context_);
    // The state is read afresh because playback may have changed while the host was being told.
    // With no URL, or with something other than live playing, there is nothing to relaunch, yet
    // the future must still complete for whoever waits on it.
    if (state.currentUrl().isEmpty() || !state.currentLiveStream()) return finished.complete(Done{});
    // The playing channel's own record names its provider; the history by
    // stream id alone may hold another provider's channel of that id.
    if (state.currentChannel && state.currentChannel->channel.streamId == state.currentStreamId) {
      logI(QStringLiteral("exitTimeshiftMode: Relaunching channel ") + state.currentChannel->channel.name +
           QStringLiteral(" in live mode"));
      const ChannelLaunch again = *state.currentChannel;
      return forward(startChannel(again), guard_.get(), finished);
    }
    const auto& history = state.channelHistory;
    const catalog::XChannelHistory* found = nullptr;
    // Searched from the back, so when the id occurs more than once the entry nearest the end wins.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (it->channel.streamId == state.currentStreamId) {
        found = &*it;
        break;
      }
    }
    if (found) {
      // Provider and category are filled in separately: an entry lacking just one of them takes
      // only that one from the current playback.
      const QString provider = !found->providerName.isEmpty() ? found->providerName : state.currentProviderName();
      const QString category = !found->categoryIndex.isEmpty() ? found->categoryIndex : state.currentCategoryIndex();
      logI(QStringLiteral("exitTimeshiftMode: Relaunching channel ") + found->channel.name +
           QStringLiteral(" in live mode"));
      forward(launchVideo(provider, found->channel, category), guard_.get(), finished);
    } else {
      logI(QStringLiteral("exitTimeshiftMode: Could not find current channel, using fallback relaunch"));
      forward(relaunchLastVideoURL(), guard_.get(), finished);
    }
  });
  return finished.future();
}

// Asks the guide which programme covers the target, because its span sets the duration written
// into the URL. A failed lookup counts as no programme, so a guide error does not keep the URL
// from being built.
Future<QString> VideoControl::generateTimeshiftURL(const catalog::ProviderDetails& details,
                                                   const catalog::XChannel& channel, const QDateTime& target) {
  Promise<QString> url;
  // Captures copies, since the lookup may answer after the caller's references are gone.
  auto build = [details, channel, target, url](std::optional<TimeshiftProgramme> programme) {
    std::optional<std::pair<int64_t, int64_t>> span;
    if (programme) span = std::make_pair(programme->startSeconds, programme->endSeconds);
    url.complete(playback_rules::timeshiftUrl(details, channel, target,
                                              playback_rules::timeshiftDurationMinutes(span)));
  };
  programmeAt(channel, target.toSecsSinceEpoch())
      .then(
          guard_.get(), [build](const std::optional<TimeshiftProgramme>& programme) { build(programme); },
          [build](const toolkit::FutureError&) { build(std::nullopt); });
  return url.future();
}

// Limits a target to the span from tvArchiveDuration days ago up to now. With 3 days of archive, a
// target 4 days back becomes exactly 3 days back, and one 10 s ahead becomes now. With 0 days both
// limits meet and the result is now. `caller` serves only the log line.
QDateTime VideoControl::clampedToArchive(QDateTime target, const catalog::XChannel& channel,
                                         const char* caller) const {
  const QDateTime current = now();
  const QDateTime earliest = current.addDays(-channel.tvArchiveDuration);
  if (target < earliest) {
    target = earliest;
    logI(QString::fromLatin1(caller) + QStringLiteral(": Target time too early, clamping to ") + timeText(target));
  }
  if (target > current) {
    target = current;
    logI(QString::fromLatin1(caller) + QStringLiteral(": Target time in future, clamping to ") + timeText(target));
  }
  return target;
}

// Moves to a given time at once, without the debounce that the rewind and forward steps go
// through. The clock is set before the seek runs, and a seek error is passed on to the caller's
// future.
Future<Done> VideoControl::moveToTimeshiftTime(const QDateTime& requested, const catalog::XChannel& channel,
                                               const catalog::ProviderDetails& details) {
  // A step still waiting in the debounce would otherwise fire after this move and take the player
  // somewhere else.
  cancelPendingTimeshiftSeek();
  const QDateTime target = clampedToArchive(requested, channel, "moveToTimeshiftTime");
  // Started first: the start puts the clock at live.
  if (!ts_.active) startTimeshiftMode(channel);
  ts_.positionTime = target;
  ts_.offsetSeconds = target.secsTo(now());
  Promise<Done> finished;
  seekToTimeshiftTime(target, channel, details)
      .then(
          guard_.get(),
          [this, channel, details, finished](const Done&) {
            // The mode may have been left while the seek ran; the refresh timer must not start
            // again then.
            if (ts_.active) startTimeshiftUrlUpdateTimer(channel, details);
            finished.complete(Done{});
          },
          [finished](const toolkit::FutureError& e) { finished.fail(e); });
  return finished.future();
}

// The point where the moves meet: clamps the target, builds its URL, then either seeks the proxy's
// live session or plays the URL. The session is used only if there is a current stream, a positive
// provider id, a proxy, and a player reading that session; failing one of these, the URL is
// played. Apart from starting the mode when it is off, it leaves the clock to its callers.
Future<Done> VideoControl::seekToTimeshiftTime(QDateTime target, const catalog::XChannel& channel,
                                               const catalog::ProviderDetails& details) {
  cancelPendingTimeshiftSeek();
  target = clampedToArchive(target, channel, "seekToTimeshiftTime");
  if (!ts_.active) startTimeshiftMode(channel);
  Promise<Done> finished;
  generateTimeshiftURL(details, channel, target)
      .then(guard_.get(), [this, target, details, finished](const QString& url) {
        auto& g = globals(context_);
        // The fallback for each case the proxy cannot serve. It completes the future without a
        // host too, and also when setMedia fails, so callers are not left waiting.
        auto playUrl = [this, url, target, finished] {
          if (auto* client = host()) {
            forward(client->setMedia(url), guard_.get(), finished);
          } else {
            finished.complete(Done{});
          }
          logI(QStringLiteral("seekToTimeshiftTime: Seeked to timeshift time: ") + timeText(target));
        };
        // Without a current stream there is no id by which to address the proxy's session.
        if (!g.currentStream) return playUrl();
        bool numeric = false;
        // An id that is not a number goes on as 0, so the session check below looks for a player
        // path ending in "/0".
        const int64_t streamId = g.currentStream->streamId.toLongLong(&numeric);
        auto& proxy = LocalVodProxyManager::instance(context_);
        // The core's seek by time finds the provider by its database id.
        proxy.resolveProviderId(details.name)
            .then(
                guard_.get(),
                [this, &proxy, numeric, streamId, details, target, finished, playUrl](const int64_t& id) {
                  if (id <= 0 || !proxy.proxy()) return playUrl();
                  // The seek moves the proxy's live session; the picture
                  // follows only when the player reads that session. One
                  // handed the channel's own address (as a retry's relaunch
                  // does) would go on showing live: it gets the archive.
                  if (!playerReadsLiveSession(id, numeric ? streamId : 0)) {
                    logI(QStringLiteral("seekToTimeshiftTime: The player is not on the proxy's live session, "
                                        "playing the timeshift URL"));
                    return playUrl();
                  }
                  logI(QStringLiteral("seekToTimeshiftTime: Using seamless native iptvSeekTs for timeshift"));
                  // The proxy takes whole seconds since the epoch. `forward` completes the future
                  // whatever the outcome, so a failed proxy seek does not reach the caller as an
                  // error.
                  forward(proxy.seekLiveStreamTs(numeric ? streamId : 0, details.name, target.toSecsSinceEpoch()),
                          guard_.get(), finished);
                  logI(QStringLiteral("seekToTimeshiftTime: Seeked to timeshift time: ") + timeText(target));
                },
                [playUrl](const toolkit::FutureError&) { playUrl(); });
      });
  return finished.future();
}

bool VideoControl::playerReadsLiveSession(int64_t providerId, int64_t streamId) const {
  auto* client = host();
  auto proxy = LocalVodProxyManager::instance(context_).proxy();
  if (!client || !proxy || proxy->isDisposed()) return false;
  const QUrl playing(client->mediaUrl());
  const QUrl server(proxy->url());
  return playing.host() == QLatin1String("127.0.0.1") && playing.port() == server.port() &&
         playing.path() == QStringLiteral("/live/%1/%2").arg(providerId).arg(streamId);
}

// Holds just the latest step and restarts the wait. Dropping earlier steps loses nothing, because
// the callers have already moved the clock and each new step starts from there: five rewinds of 30
// s leave one pending seek 150 s back. `exact` is the clock's place, `aligned` the minute-rounded
// one the seek goes to.
void VideoControl::scheduleDebouncedTimeshiftSeek(const QDateTime& exact, const catalog::ProviderDetails& details,
                                                  const QDateTime& aligned, const catalog::XChannel& channel) {
  ts_.pendingExact = exact;
  ts_.pendingAligned = aligned;
  ts_.pendingDetails = details;
  ts_.pendingChannel = channel;
  ts_.pending = true;
  ts_.debounce.cancel();
  ts_.debounce = context_.clock().start(kSeekDebounce, [this] { flushPendingTimeshiftSeek(); });
}

// Runs the pending seek, one at a time. It is called by the debounce and again by the end of a
// running seek, which picks up a step that came in meanwhile.
void VideoControl::flushPendingTimeshiftSeek() {
  // The pending step is kept, not dropped: the handlers below start it once the running seek ends.
  if (ts_.seekInProgress) {
    logI(QStringLiteral("_flushPendingTimeshiftSeek: Seek already in progress, skipping"));
    return;
  }
  // When a finished seek calls this, the debounce may still be counting; the step is taken now
  // instead.
  ts_.debounce.cancel();
  if (!ts_.pending || !ts_.pendingChannel || !ts_.pendingDetails || !ts_.pendingAligned) return;
  // Both handlers below must clear this flag, or every later flush would stop at the check above.
  ts_.seekInProgress = true;
  // Copied out and cleared before the seek starts. seekToTimeshiftTime cancels whatever is
  // pending, and a step taken during the seek must be recognisable as a new one.
  const QDateTime exact = *ts_.pendingExact;
  const QDateTime aligned = *ts_.pendingAligned;
  const catalog::XChannel channel = *ts_.pendingChannel;
  const catalog::ProviderDetails details = *ts_.pendingDetails;
  ts_.pending = false;
  ts_.pendingExact.reset();
  ts_.pendingAligned.reset();
  ts_.pendingChannel.reset();
  ts_.pendingDetails.reset();
  // A step taken while the seek runs moves the clock on from here: the
  // seek's end must not put it back, or that step is lost.
  const std::optional<QDateTime> before = ts_.positionTime;
  seekToTimeshiftTime(aligned, channel, details)
      .then(
          guard_.get(),
          [this, channel, details, exact, before](const Done&) {
            startTimeshiftUrlUpdateTimer(channel, details);
            // If one 30 s rewind is being sought and two more are pressed, the clock already
            // stands 90 s back. It then differs from `before` and is left there, not returned to
            // 30 s.
            if (ts_.positionTime == before) ts_.positionTime = exact;
            // Cleared before the next flush, which would otherwise return at once.
            ts_.seekInProgress = false;
            if (ts_.pending) flushPendingTimeshiftSeek();
          },
          [this](const toolkit::FutureError& e) {
            logE(QStringLiteral("_flushPendingTimeshiftSeek: Error performing debounced seek: ") +
                 QString::fromStdString(e.message));
            // A failed seek leaves the clock where the user put it and does not block the next
            // step.
            ts_.seekInProgress = false;
            if (ts_.pending) flushPendingTimeshiftSeek();
          });
}

// Moves the clock at once, so the displayed position follows each press, and leaves the seek to
// the debounce. From live at 12:00:00, two quick rewinds of 30 s give 11:59:30 and then 11:59:00,
// with an offset of 60. The first rewind also starts the mode.
void VideoControl::rewindTimeshift(int seconds, const catalog::XChannel& channel,
                                   const catalog::ProviderDetails& details) {
  if (!channel.hasCatchUp()) {
    logI(QStringLiteral("rewindTimeshift: Channel does not support timeshift"));
    return;
  }
  if (!ts_.active) startTimeshiftMode(channel);
  const QDateTime current = now();
  if (!ts_.positionTime) ts_.positionTime = current;
  const QDateTime exact = ts_.positionTime->addSecs(-seconds);
  const QDateTime aligned = playback_rules::roundToMinuteBoundary(exact);
  ts_.offsetSeconds = exact.secsTo(current);
  ts_.positionTime = exact;
  scheduleDebouncedTimeshiftSeek(exact, details, aligned, channel);
}

// Goes forward by a fixed 30 s and only from within timeshift. Reaching live does not end the
// mode; the clock just stays at the live position.
void VideoControl::fastForwardTimeshift(const catalog::XChannel& channel, const catalog::ProviderDetails& details) {
  if (!channel.hasCatchUp()) {
    logI(QStringLiteral("fastForwardTimeshift: Channel does not support timeshift"));
    return;
  }
  if (!ts_.active || !ts_.positionTime) {
    logI(QStringLiteral("fastForwardTimeshift: Not in timeshift mode"));
    return;
  }
  const QDateTime current = now();
  QDateTime exact = ts_.positionTime->addSecs(30);
  QDateTime aligned = playback_rules::roundToMinuteBoundary(exact);
  ts_.offsetSeconds = exact.secsTo(current);
  // A negative offset means the step went past live. From 20 s behind, 30 s forward gives -10, so
  // the offset becomes 0 and both times are taken from now.
  if (ts_.offsetSeconds < 0) {
    ts_.offsetSeconds = 0;
    exact = current;
    aligned = playback_rules::roundToMinuteBoundary(current);
    logI(QStringLiteral("fastForwardTimeshift: Clamped to live position"));
  }
  ts_.positionTime = exact;
  scheduleDebouncedTimeshiftSeek(exact, details, aligned, channel);
}

// Maps a fraction of the archive window to a time: 0 is the oldest moment, 1 is live. With 3 days,
// or 259200 s, 0.5 lands 129600 s (36 hours) back. It seeks without the debounce.
Future<Done> VideoControl::jumpToTimeshiftPosition(const catalog::XChannel& channel,
                                                   const catalog::ProviderDetails& details, double fraction) {
  if (!channel.hasCatchUp()) {
    logI(QStringLiteral("jumpToTimeshiftPosition: Channel does not support timeshift"));
    return done();
  }
  fraction = std::clamp(fraction, 0.0, 1.0);
  const QDateTime current = now();
  const QDateTime windowStart = current.addDays(-channel.tvArchiveDuration);
  const int64_t length = windowStart.secsTo(current);
  const QDateTime exact = windowStart.addSecs(std::llround(static_cast<double>(length) * fraction));
  const QDateTime aligned = playback_rules::roundToMinuteBoundary(exact);
  ts_.offsetSeconds = exact.secsTo(current);
  ts_.positionTime = exact;
  Promise<Done> finished;
  // `afterward` runs on failure too, so the timer starts and the future completes even if the seek
  // did not succeed.
  afterward(seekToTimeshiftTime(aligned, channel, details), guard_.get(), [this, channel, details, finished] {
    startTimeshiftUrlUpdateTimer(channel, details);
    finished.complete(Done{});
  });
  return finished.future();
}

// The common last part of both programme jumps. The clock takes the exact start while the seek
// takes the minute-rounded one. `caller` is kept as a bare pointer until the seek ends, so it must
// be a string that lives that long, such as a literal.
Future<Done> VideoControl::jumpToProgrammeStart(const catalog::XChannel& channel,
                                                const catalog::ProviderDetails& details,
                                                const TimeshiftProgramme& programme, const char* caller) {
  const QDateTime start = QDateTime::fromSecsSinceEpoch(programme.startSeconds);
  ts_.offsetSeconds = start.secsTo(now());
  ts_.positionTime = start;
  Promise<Done> finished;
  afterward(seekToTimeshiftTime(playback_rules::roundToMinuteBoundary(start), channel, details), guard_.get(),
            [this, channel, details, finished, title = programme.title, caller] {
              logI(QString::fromLatin1(caller) + QStringLiteral(": Jumped to start of ") + title);
              startTimeshiftUrlUpdateTimer(channel, details);
              finished.complete(Done{});
            });
  return finished.future();
}

// Looks up the programme on air now in real time, not the one at the watched position, and jumps
// to its start.
Future<Done> VideoControl::jumpToCurrentProgramStart(const catalog::XChannel& channel,
                                                     const catalog::ProviderDetails& details) {
  if (!channel.hasCatchUp()) {
    logI(QStringLiteral("jumpToCurrentProgramStart: Channel does not support timeshift"));
    return done();
  }
  Promise<Done> finished;
  // Without a programme this goes back half an hour from the clock's position. The future
  // completes once that rewind is scheduled, before its debounced seek has run.
  auto fallback = [this, channel, details, finished] {
    logI(QStringLiteral("jumpToCurrentProgramStart: No EPG data available, using fallback"));
    rewindTimeshift(1800, channel, details);
    finished.complete(Done{});
  };
  programmeAt(channel, now().toSecsSinceEpoch())
      .then(
          guard_.get(),
          [this, channel, details, finished, fallback](const std::optional<TimeshiftProgramme>& programme) {
            if (!programme) return fallback();
            forward(jumpToProgrammeStart(channel, details, *programme, "jumpToCurrentProgramStart"), guard_.get(),
                    finished);
          },
          [fallback](const toolkit::FutureError&) { fallback(); });
  return finished.future();
}

// Asks the guide for the programme before the one of real time, and goes back an hour when there
// is none, when the lookup fails or when its start is out of the archive's reach.
Future<Done> VideoControl::jumpToPreviousProgramStart(const catalog::XChannel& channel,
                                                      const catalog::ProviderDetails& details) {
  if (!channel.hasCatchUp()) {
    logI(QStringLiteral("jumpToPreviousProgramStart: Channel does not support timeshift"));
    return done();
  }
  Promise<Done> finished;
  auto fallback = [this, channel, details, finished] {
    logI(QStringLiteral("jumpToPreviousProgramStart: No suitable previous program found, using fallback"));
    rewindTimeshift(3600, channel, details);
    finished.complete(Done{});
  };
  if (!guide_.previousProgramme) {
    fallback();
    return finished.future();
  }
  // Read once, so the lookup and the range check below judge by the same moment.
  const int64_t nowSeconds = now().toSecsSinceEpoch();
  guide_.previousProgramme(channel, nowSeconds)
      .then(
          guard_.get(),
          [this, channel, details, finished, fallback, nowSeconds](const std::optional<TimeshiftProgramme>& programme) {
            // For 3 days the limit lies 259200 s back. A programme starting at or before it is
            // refused, since its start can't be counted on to be in the archive.
            const int64_t earliest = nowSeconds - channel.tvArchiveDuration * 86400;
            if (programme && programme->startSeconds > earliest) {
              forward(jumpToProgrammeStart(channel, details, *programme, "jumpToPreviousProgramStart"), guard_.get(),
                      finished);
              return;
            }
            if (programme) logI(QStringLiteral("jumpToPreviousProgramStart: Previous program is outside timeshift range"));
            fallback();
          },
          [fallback](const toolkit::FutureError&) { fallback(); });
  return finished.future();
}

// Replaces any running timer, so there is one at a time and its first tick comes a full minute
// after the latest move. The channel and details are copied for the ticks to use.
void VideoControl::startTimeshiftUrlUpdateTimer(const catalog::XChannel& channel,
                                                const catalog::ProviderDetails& details) {
  stopTimeshiftUrlUpdateTimer();
  ts_.timerChannel = channel;
  ts_.timerDetails = details;
  ts_.urlTimer = context_.clock().startPeriodic(kUrlRefresh, [this] { updateTimeshiftUrl(); });
  logI(QStringLiteral("Started timeshift URL update timer (updates every minute)"));
}

// Stops the ticks but keeps the remembered channel and details; leaving the mode clears those.
void VideoControl::stopTimeshiftUrlUpdateTimer() { ts_.urlTimer.cancel(); }

bool VideoControl::timeshiftUrlTimerActive() const { return ts_.urlTimer.isActive(); }

// Keeps the saved URL and the clock at the same distance behind live; the
// player is left alone (seeks follow the user's moves only).
void VideoControl::updateTimeshiftUrl() {
  // A seek that ends after the mode was left can start the timer once more; the first tick then
  // stops it here.
  if (!ts_.active || !ts_.timerChannel || !ts_.timerDetails) {
    ts_.urlTimer.cancel();
    return;
  }
  const QDateTime current = now();
  // Worked out from the offset, because the clock stands still between ticks. With an offset of
  // 150, a tick at 12:00:00 gives 11:57:30 and the next one 11:58:30.
  QDateTime target = current.addSecs(-ts_.offsetSeconds);
  const QDateTime earliest = current.addDays(-ts_.timerChannel->tvArchiveDuration);
  if (target < earliest) {
    target = earliest;
    logI(QStringLiteral("_updateTimeshiftUrl: Clamped to earliest available time: ") + timeText(target));
  }
  // As for a seek: a step taken while the address is made keeps its place.
  const std::optional<QDateTime> before = ts_.positionTime;
  generateTimeshiftURL(*ts_.timerDetails, *ts_.timerChannel, target)
      .then(
          guard_.get(),
          [this, target, before](const QString& url) {
            // The user moved meanwhile, so this address belongs to an old place and is dropped; a
            // later tick makes a new one.
            if (ts_.positionTime != before) return;
            auto& g = globals(context_);
            g.playbackService().url = url;
            ts_.positionTime = target;
            // Nothing waits for the save and its failure is ignored. The handlers touch no
            // members, so they need no guard.
            g.playbackService().saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});
          },
          [](const toolkit::FutureError& e) {
            // The old URL and clock stay, and the timer keeps running, so the next tick tries
            // again.
            logE(QStringLiteral("_updateTimeshiftUrl: Error updating URL: ") + QString::fromStdString(e.message));
          });
}

QString VideoControl::getCurrentTimeshiftPositionString() const {
  if (!ts_.active || !ts_.positionTime) return QStringLiteral("LIVE");
  return playback_rules::timeshiftPositionText(ts_.positionTime->secsTo(now()));
}

// Seconds behind live, counted from the clock's position. 0 is returned both at live and outside
// timeshift, so it does not tell the two apart.
int64_t VideoControl::getCurrentTimeshiftPositionSeconds() const {
  if (!ts_.active || !ts_.positionTime) return 0;
  return ts_.positionTime->secsTo(now());
}

// Gives the title of the programme at the watched position and how far into it that position is.
// The result is empty outside timeshift or when no titled programme is found.
Future<QString> VideoControl::getCurrentProgramInfo(const catalog::XChannel& channel) {
  if (!ts_.active || !ts_.positionTime) return Future<QString>::ready(QString());
  // Fixed here, so the percentage refers to the moment that was looked up even if the clock moves
  // before the answer comes.
  const int64_t at = ts_.positionTime->toSecsSinceEpoch();
  return programmeAt(channel, at).map([at](const std::optional<TimeshiftProgramme>& programme) {
    if (!programme || programme->title.isEmpty()) return QString();
    const int64_t length = programme->endSeconds - programme->startSeconds;
    // Keeps the division below from a zero length, and leaves out the percentage when the position
    // lies before the programme's start.
    if (length <= 0 || at < programme->startSeconds) return programme->title;
    // For a programme from 1000 to 4600 watched at 1900 this is 900 * 100 / 3600 = 25. The clamp
    // covers a position past the programme's end.
    const int64_t percent = std::clamp<int64_t>((at - programme->startSeconds) * 100 / length, 0, 100);
    // The title is isolated so that one written right to left does not disturb the order of the
    // percentage after it.
    return isolatedText(programme->title) + QStringLiteral(" (%1%)").arg(percent);
  });
}

// Drops a step that has not been sought yet. A seek already running goes on, and the clock keeps
// the place the dropped step gave it.
void VideoControl::cancelPendingTimeshiftSeek() {
  if (ts_.pending)
    logI(QStringLiteral("cancelPendingTimeshiftSeek: Clearing pending debounced timeshift seek"));
  ts_.debounce.cancel();
  ts_.pending = false;
  ts_.pendingExact.reset();
  ts_.pendingAligned.reset();
  ts_.pendingChannel.reset();
  ts_.pendingDetails.reset();
}

}  // namespace app
