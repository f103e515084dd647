#include "services/playback_progress_save.h"

#include <optional>

#include "records/playback_rules.h"
#include "services/player_event_hooks.h"
#include "state/globals.h"
#include "state/playback_finished.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;

namespace {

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

PlaybackProgressSave::PlaybackProgressSave(toolkit::WindowContext& context, const PlayerEventHooks& hooks,
                                           Query position, Query duration)
    : context_(context), hooks_(hooks), position_(std::move(position)), duration_(std::move(duration)) {}

PlaybackProgressSave::~PlaybackProgressSave() { *alive_ = false; }

void PlaybackProgressSave::savePlayedThrough() {
  Globals& state = globals(context_);
  // Whatever else is known of it, an ended programme does not resume at its end.
  savePlaybackAsFinished(state.playbackService());
  const std::optional<PlaybackLaunch>& launch = currentLaunch(state);
  // Played to its end: watched, so an episode's season counts it and its
  // page offers no resume at the credits.
  if (!launch || !hasHistory(hooks_) || !recordLaunchProgress(hooks_, *launch, 0, true))
    logI(QStringLiteral("[_handleEndReached] Not clearing VOD progress (stream info unavailable or not VOD)"));
  state.playbackService().saveToPrefs();
  logI(QStringLiteral("_handleEndReached: Cleared progress for completed VOD content"));
}

Future<Done> PlaybackProgressSave::save(bool onPause) {
  Globals& state = globals(context_);
  if (state.currentLiveStream() || state.playbackService().url.isEmpty()) {
    logD(QStringLiteral("_saveCurrentProgress: Skipping, not VOD or no URL."));
    return Future<Done>::ready({});
  }
  Promise<Done> done;
  std::weak_ptr<bool> alive = alive_;
  // The playback asked about: a Stop ends its record before the answers come.
  const std::optional<PlaybackLaunch> launch = currentLaunch(state);
  position_().then(nullptr, [this, alive, done, onPause, launch](const int64_t& position) {
    if (alive.expired()) return done.complete({});
    if (position <= 0) {
      if (onPause) logI(QStringLiteral("_saveCurrentProgressOnPause: Position is 0 or invalid, not saving"));
      return done.complete({});
    }
    // The duration decides whether the programme counts as watched; without
    // it the position is saved as it stands.
    auto withDuration = [this, alive, done, onPause, position, launch](int64_t duration) {
      if (alive.expired()) return done.complete({});
      Globals& state = globals(context_);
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
      if (hasHistory(hooks_) && launch && !launch->isLive())
        written = recordLaunchProgress(hooks_, *launch, position, std::nullopt);
      if (!written) logD(QStringLiteral("[_saveCurrentProgress] Not saving VOD progress (stream info unavailable or not VOD)"));
      if (!written) return done.complete({});
      written->then(
          nullptr, [done](const Done&) { done.complete({}); },
          [done](const toolkit::FutureError& error) {
            logW(QStringLiteral("Error saving progress: ") + QString::fromStdString(error.message));
            done.complete({});
          });
    };
    duration_().then(nullptr, withDuration, [withDuration](const toolkit::FutureError&) { withDuration(0); });
  });
  return done.future();
}

}  // namespace app
