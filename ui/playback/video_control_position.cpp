// The 5 s position sampler: ends the spinner once playback advances, keeps
// the saved position and writes the watch history of movies and episodes.
#include <QDate>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "ports/shell_screens.h"
#include "records/playback_rules.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "state/playback_finished.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

namespace {

// Samples the player every five seconds and turns its position into saved progress. Each tick runs
// from samplePosition, which asks for the play state and position, to trackVideoPosition, which
// settles the buffering indicator and asks for the duration. For anything but live playback
// sampleWithDuration then stores the position, passes it to updateWatchHistory and offers or
// starts the next episode near the end. The steps share last_tracked_position_, the position of
// the previous sample, which must be replaced only after the current sample has been compared with
// it.
constexpr toolkit::Millis kSamplePeriod{5000};
// Above this position a missing duration makes the sample untrustworthy, and it is not saved.
constexpr int64_t kStaleWithoutDurationMs = 10000;

}  // namespace

// Cancels first, so a repeated start leaves one timer running and not two.
void VideoControl::startPositionTracking() {
  position_timer_.cancel();
  position_timer_ = context_.clock().startPeriodic(kSamplePeriod, [this] { samplePosition(); });
  logI(QStringLiteral("_startPositionTracking: Position tracking timer started"));
}

// Stops further ticks only. A sample already waiting for the player's answer still runs to its
// end.
void VideoControl::stopPositionTracking() {
  position_timer_.cancel();
  logI(QStringLiteral("stopPositionTracking: Position tracking timer stopped"));
}

bool VideoControl::positionTrackingActive() const { return position_timer_.isActive(); }

// Returns a future that completes with Done even when the player's answers fail; those errors are
// logged and the next tick tries again.
Future<Done> VideoControl::samplePosition() {
  auto& g = globals(context_);
  if (g.currentUrl().isEmpty()) {
    logD(QStringLiteral("_trackVideoPosition: no URL, nothing tracked"));
    return done();
  }
  // A Plex item played without its tracker (restored at start) has its
  // reports taken up again.
  auto& hooks = context_.service<PlaybackHooks>();
  const QString vodId = g.playbackService().vodStreamId;
  const bool plexStream = hooks.plexPlayback() || (g.currentStream && g.currentStream->streamType == QLatin1String("plex_vod"));
  // Needs the item's id as well as the hook; without an id there is nothing to resume the reports
  // for.
  if (plexStream && !hooks.plexActive() && !vodId.isEmpty() && hooks.plexEnsureTrackerForResume)
    hooks.plexEnsureTrackerForResume(vodId);
  auto* client = host();
  if (!client) return done();
  Promise<Done> finished;
  client->isPlaying().then(
      guard_.get(),
      [this, finished](const bool& playing) {
        // The host is fetched anew after each answer, since it may have gone while the call was
        // under way.
        auto* bridge = host();
        if (!bridge) return finished.complete(Done{});
        bridge->getPosition().then(
            guard_.get(),
            [this, playing, finished](const int64_t& position) {
              // Only a playing sample is tracked. A paused one neither saves a position nor counts
              // as progress.
              if (playing) {
                forward(trackVideoPosition(position), guard_.get(), finished);
                return;
              }
              auto& hooks = context_.service<PlaybackHooks>();
              // Runs on each paused tick, so the tracker hears of a pause again every five seconds
              // for as long as it lasts.
              if (hooks.plexActive() && hooks.plexHandlePause) {
                logI(QStringLiteral("[_trackVideoPosition] Reporting pause to Plex tracker (positionMs=%1)")
                         .arg(position));
                hooks.plexHandlePause();
              }
              finished.complete(Done{});
            },
            [finished](const toolkit::FutureError& e) {
              logE(QStringLiteral("_startPositionTracking: Error getting position: ") +
                   QString::fromStdString(e.message));
              finished.complete(Done{});
            });
      },
      [finished](const toolkit::FutureError& e) {
        logE(QStringLiteral("Error checking play state: ") + QString::fromStdString(e.message));
        finished.complete(Done{});
      });
  return finished.future();
}

Future<Done> VideoControl::trackVideoPosition(int64_t positionMs) {
  auto& g = globals(context_);
  // Each way out of this method calls this, or the next sample would be compared with an outdated
  // position.
  auto finish = [this, positionMs] { last_tracked_position_ = positionMs; };
  if (positionMs <= 0) {
    finish();
    return done();
  }
  auto& indicator = context_.service<BufferingIndicatorModel>();
  // Progress is a position that moved: a player whose input ran dry answers
  // the same position tick after tick, and its buffering look must stay.
  if (positionMs != last_tracked_position_) {
    indicator.onPlaybackProgress(positionMs);
    // A retry message stays up: while the indicator is in its retrying state, a moved position
    // does not mark the video as started.
    if (indicator.isVisible() && indicator.state() != IndicatorState::retrying) indicator.setVideoStarted();
  }

  // Live playback needed only the indicator step above. It has no progress to save, so no duration
  // is asked for.
  if (g.currentLiveStream() || g.currentUrl().isEmpty()) {
    finish();
    return done();
  }
  auto* client = host();
  if (!client) {
    finish();
    return done();
  }
  Promise<Done> finished;
  client->getDuration().then(
      guard_.get(),
      [this, positionMs, finished, finish](const int64_t& duration) {
        auto& hooks = context_.service<PlaybackHooks>();
        // Comes before the check for a missing duration, so the Plex tracker is also told of
        // positions that are not saved here.
        if (hooks.plexActive() && hooks.plexPositionUpdate) hooks.plexPositionUpdate(positionMs, duration);
        // With no duration, 15000 ms is dropped while 8000 ms goes on. Low positions must pass,
        // because sampleWithDuration recognises an episode that jumped back to its start by them.
        if (duration <= 0 && positionMs > kStaleWithoutDurationMs) {
          logI(QStringLiteral(" [_trackVideoPosition] Ignoring high position (%1) with zero duration to prevent "
                              "saving stale progress.")
                   .arg(positionMs));
          finish();
          finished.complete(Done{});
          return;
        }
        forward(sampleWithDuration(positionMs, duration), guard_.get(), finished);
        // Must stay after the call above: sampleWithDuration reads the previous position before it
        // returns its future, and would otherwise compare this position with itself.
        finish();
      },
      [finished, finish](const toolkit::FutureError&) {
        finish();
        finished.complete(Done{});
      });
  return finished.future();
}

Future<Done> VideoControl::sampleWithDuration(int64_t positionMs, int64_t duration) {
  auto& g = globals(context_);
  // With no movie or episode on record the position is still kept for a resume, but there is
  // nothing to name a history entry by.
  if (!currentLaunch(g) || currentLaunch(g)->isLive()) {
    g.playbackService().updatePosition(positionMs);
    logI(QStringLiteral("[_trackVideoPosition] Not saving VOD progress (no movie or episode on record)"));
    return done();
  }
  // An unknown duration is not noted, so a zero cannot replace one learned earlier.
  if (duration > 0) notePlaybackDuration(g, duration);
  const bool series = currentLaunch(g)->isEpisode();
  const bool watched = playback_rules::isWatched(positionMs, duration, series);
  // A watched movie or episode is saved as finished, or the next start would
  // resume it at its credits.
  if (watched && !g.currentLiveStream())
    savePlaybackAsFinished(g.playbackService());
  else
    g.playbackService().updatePosition(positionMs);
  // Without a duration there is no fraction or remaining time, so the end of an episode has to be
  // told in another way.
  if (duration < 1) {
    logI(QStringLiteral("[_trackVideoPosition_DURATION_ZERO_OR_LESS] Duration is %1, skipping percentage calculation.")
             .arg(duration));
    // A fall from beyond a minute to under two seconds counts as the episode having ended and
    // begun again. For example, 1320000 ms on the last tick and 800 ms now opens the dialog; 50000
    // ms followed by 800 ms does not.
    if (series && last_tracked_position_ && *last_tracked_position_ > 60000 && positionMs < 2000) {
      logI(QStringLiteral("[NEXT_EP_FALLBACK] episode restarted at its end"));
      if (auto& hooks = context_.service<PlaybackHooks>(); hooks.showNextEpisodeDialogIfSeries)
        hooks.showNextEpisodeDialogIfSeries();
    }
    return updateWatchHistory(positionMs, watched, series);
  }
  // A player may report a position slightly past the duration: 1300400 of 1300000 ms gives 0
  // remaining, not a negative number, and a fraction above 1.
  const int64_t remaining = std::max<int64_t>(0, duration - positionMs);
  const double fraction = static_cast<double>(positionMs) / static_cast<double>(duration);
  logI(QStringLiteral("Video position: %1/%2 ms (%3%), remaining: %4ms")
           .arg(positionMs)
           .arg(duration)
           .arg(fraction * 100.0, 0, 'f', 1)
           .arg(remaining));
  if (watched) logI(QStringLiteral("Marking content as watched (>97% complete)"));
  // Called before any step to the next episode, because those hooks may change the current launch.
  // updateWatchHistory takes its own copy at once, so this position goes to the episode that was
  // playing.
  auto written = updateWatchHistory(positionMs, watched, series);
  if (series) {
    auto& hooks = context_.service<PlaybackHooks>();
    ShellScreens* shell = context_.service<ShellScreensRef>().get();
    const bool sheetOpen = shell && shell->sheetOpen();
    // Returns on its own, so the catalogue hooks below never run for a Plex episode.
    if (hooks.plexPlayback()) {
      // A Plex episode's next one lives on its server, not in the catalogue.
      if (fraction >= 1.0) {
        if (hooks.plexAdvanceAtEnd) hooks.plexAdvanceAtEnd();
      } else if (remaining <= (sheetOpen ? 45000 : 20000) && hooks.plexOfferNextEpisode) {
        // An open sheet gets the offer earlier. With 30 s left it is made if the sheet is open,
        // and otherwise waits for the last 20 s. It is repeated on each tick inside that span.
        hooks.plexOfferNextEpisode(!sheetOpen, false);
      }
      return written;
    }
    if (fraction >= 1.0) {
      logI(QStringLiteral("Reached 100% of episode, auto-playing next episode immediately (no dialog)"));
      if (hooks.playNextEpisodeDirectly) hooks.playNextEpisodeDirectly();
    } else if (sheetOpen && remaining <= 45000) {
      // The open sheet already holds the user's attention: no countdown.
      if (hooks.offerNextEpisode) hooks.offerNextEpisode(false, false, false);
    } else if (remaining <= 20000) {
      // The plain dialog is used only when no offer hook is set.
      if (hooks.offerNextEpisode) hooks.offerNextEpisode(true, false, false);
      else if (hooks.showNextEpisodeDialogIfSeries) hooks.showNextEpisodeDialogIfSeries();
    }
  }
  return written;
}

// Writes the sample to the history of the current movie or episode. Live playback, a missing
// record and a missing manager complete at once with nothing written.
Future<Done> VideoControl::updateWatchHistory(int64_t positionMs, bool watched, bool asSeries) {
  auto& g = globals(context_);
  auto* manager = context_.service<WatchHistoryService>().manager();
  if (!manager || !currentLaunch(g) || currentLaunch(g)->isLive()) return done();
  // A copy, because the manager answers later and the current launch may be another one by then.
  const PlaybackLaunch launch = *currentLaunch(g);
  Promise<Done> finished;
  if (asSeries) {
    // Season and number are part of the key of an episode's entry, so without them it could not be
    // told from others of its series.
    if (!launch.episodeKnown()) {
      logI(QStringLiteral("_updateWatchHistoryAsSeries: %1 without its season and number, not saved").arg(launch.title));
      return done();
    }
    if (launch.durationMs)
      manager->noteEpisodeDuration(launch.seriesName, launch.season, launch.episode, launch.providerName,
                                   *launch.durationMs);
    // The update waits until the manager is initialized.
    afterward(manager->initialize(), guard_.get(), [manager, launch, positionMs, watched, finished] {
      logI(QStringLiteral("_updateWatchHistoryAsSeries: %1 S%2E%3 at %4 ms")
               .arg(launch.seriesName)
               .arg(launch.season)
               .arg(launch.episode)
               .arg(positionMs));
      forward(manager->updateEpisodeHistory(launch.seriesName, launch.season, launch.episode, launch.providerName,
                                            positionMs, std::nullopt, launch.title, watched),
              nullptr, finished);
    });
    return finished.future();
  }
  if (launch.durationMs) manager->noteMovieDuration(launch.providerName, launch.title, *launch.durationMs);
  afterward(manager->initialize(), guard_.get(), [this, manager, launch, positionMs, watched, finished] {
    manager->getMovieHistory(launch.providerName, launch.title)
        .then(
            guard_.get(),
            [manager, launch, positionMs, watched, finished](const std::optional<MovieWatchHistoryItem>& item) {
              // The year of the movie, from its entry or else its title.
              std::optional<int64_t> year = item ? item->year : std::nullopt;
              // Used when there is no entry yet, or one without a year. If the title gives none
              // either, the entry is still written with the year left empty.
              if (!year) {
                if (const auto parsed = playback_rules::extractYearFromTitle(launch.title, QDate::currentDate().year()))
                  year = *parsed;
              }
              logI(QStringLiteral("_updateWatchHistoryAsMovie: %1 at %2 ms").arg(launch.title).arg(positionMs));
              forward(manager->updateMovieHistory(launch.providerName, launch.title, std::nullopt,
                                                  launch.numericId(), positionMs, watched, year),
                      nullptr, finished);
            },
            [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
  });
  return finished.future();
}

}  // namespace app
