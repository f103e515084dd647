/*
 * Keeps one optional launch per Globals in a map and copies a starting launch into that window's
 * playback fields. Beginning replaces the record and fills the fields in memory without saving
 * them. Ending empties the record but leaves those fields, so the item can still be recognised
 * when it is played again.
 */
#include "state/playback_record.h"

#include <unordered_map>

#include "state/globals.h"
#include "utils/logger.h"

namespace app {

namespace {

// The address serves as a key and is not followed from here.
std::unordered_map<const Globals*, std::optional<PlaybackLaunch>>& records() {
  static std::unordered_map<const Globals*, std::optional<PlaybackLaunch>> kept;
  return kept;
}

}  // namespace

// Looking up a window without an entry adds an empty one. The returned reference stays valid while
// other entries come and go, until its own is erased.
std::optional<PlaybackLaunch>& currentLaunch(const Globals& g) { return records()[&g]; }

void forgetPlaybackRecord(const Globals& g) { records().erase(&g); }

void beginPlayback(Globals& g, const PlaybackLaunch& launch) {
  currentLaunch(g) = launch;
  g.currentStream = launch.stream;
  g.currentStreamTotalDurationMillis = launch.durationMs;
  auto& playback = g.playbackService();
  // Another item than the saved state describes starts at its own beginning
  // (a resume sets its position later); the position there was the last
  // item's. The same item played again (a restore, Play after Stop) keeps it.
  const QString savedId = !playback.vodStreamId.isEmpty() ? playback.vodStreamId : QString::number(playback.streamId);
  // Must run before the fields below are overwritten, as it compares with the previous item. With
  // movie "812" saved at 600000 ms, starting "812" from the same provider keeps 600000, while
  // "813" starts at 0. A live launch starts at 0 either way.
  if (launch.isLive() || playback.providerName != launch.providerName || savedId != launch.itemId)
    playback.positionMs = 0;
  playback.providerName = launch.providerName;
  playback.streamName = launch.title;
  playback.streamIcon = launch.stream.streamIcon;
  if (launch.isEpisode()) {
    playback.listType = QStringLiteral("series");
    playback.vodStreamId = launch.itemId;
    playback.seriesId = launch.seriesId;
    playback.seriesName = launch.seriesName;
    playback.seriesYear = launch.seriesYear;
    playback.seriesSeasonNum = launch.season;
    playback.seriesEpisodeNum = launch.episode;
    g.lastWatchedSeriesName = launch.seriesName;
    g.lastWatchedVodName.reset();
  } else {
    playback.listType = launch.isLive() ? QStringLiteral("tv") : QStringLiteral("vods");
    playback.vodStreamId = launch.isLive() ? QString() : launch.itemId;
    playback.seriesId.clear();
    playback.seriesName.clear();
    playback.seriesYear.clear();
    playback.seriesSeasonNum = -1;
    playback.seriesEpisodeNum = -1;
    g.lastWatchedSeriesName.reset();
    g.lastWatchedVodName = launch.isLive() ? std::nullopt : std::optional<QString>(launch.title);
  }
  logI(QStringLiteral("Playback record: %1 '%2' of %3%4")
           .arg(launch.isLive() ? QStringLiteral("channel") : launch.isEpisode() ? QStringLiteral("episode") : QStringLiteral("movie"),
                launch.title, launch.providerName,
                launch.isEpisode() ? QStringLiteral(" (%1 S%2E%3)").arg(launch.seriesName).arg(launch.season).arg(launch.episode)
                                   : QString()));
}

void endPlayback(Globals& g) {
  std::optional<PlaybackLaunch>& launch = currentLaunch(g);
  if (!launch) return;
  // Logged before the reset, which destroys the title.
  logI(QStringLiteral("Playback record ended: ") + launch->title);
  launch.reset();
}

void endPlaybackOf(Globals& g, const PlaybackLaunch& launch) {
  const std::optional<PlaybackLaunch>& now = currentLaunch(g);
  if (!now || now->kind != launch.kind || now->providerName != launch.providerName || now->itemId != launch.itemId ||
      now->title != launch.title)
    return;
  endPlayback(g);
}

void notePlaybackDuration(Globals& g, int64_t durationMs) {
  g.currentStreamTotalDurationMillis = durationMs;
  // A duration of 0 or less still reaches the Globals, but the record keeps the one it had.
  if (std::optional<PlaybackLaunch>& launch = currentLaunch(g); launch && durationMs > 0) launch->durationMs = durationMs;
}

}  // namespace app
