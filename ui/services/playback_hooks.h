#pragma once
// The playback calls the channel client makes into screens and services
// built elsewhere: the next-episode offer of the playback sheets and the
// Plex progress tracker. Each hook is empty (a no-op) until its owner fills
// it in. A WindowContext service; GUI thread only.
#include <cstdint>
#include <functional>

#include "future/future.h"
#include <QString>
#include <QStringList>

namespace app {

struct PlaybackHooks {
  // The current media showed its first picture (its clock moved): only now
  // does it count as watched in the recent channels.
  std::function<void()> firstPictureShown;
  // The user stopped the playback: nothing of it is retried.
  std::function<void()> playbackStopped;
  // Providers that left the catalogue while the window showed them: what
  // plays from one of them stops and records nothing more.
  std::function<void(const QStringList& names)> providersRemoved;
  // Offers the next episode of the series episode that just ended.
  std::function<void()> showNextEpisodeDialogIfSeries;
  // The same offer from the position tracking and the VOD sheet: with or
  // without the countdown, past the cooldown, and whether the user asked.
  std::function<void(bool showCountdown, bool ignoreCooldown, bool isManualCall)> offerNextEpisode;
  // At the very end of an episode: the next one starts without a dialog.
  std::function<toolkit::Future<toolkit::Done>()> playNextEpisodeDirectly;
  // Awaited by the launch of a series stream: records the playing series.
  std::function<toolkit::Future<toolkit::Done>()> persistCurrentlyPlayingSeries;
  // The Plex tracker: whether it follows an item, and what it is told.
  std::function<bool()> plexTrackerActive;
  std::function<void(int64_t positionMs, int64_t durationMs)> plexPositionUpdate;
  std::function<void()> plexHandlePause;
  std::function<void()> plexStopKeepAlive;
  // Takes up the reports of a Plex playback the tracker does not follow (a
  // restored one); the rating key it must be, or empty for any.
  // Completes when the resume has ended (or was skipped).
  std::function<toolkit::Future<toolkit::Done>(const QString& expectedRatingKey)> plexEnsureTrackerForResume;
  // The retry policy of the launch functions: a live stream failed, ended
  // or stalled without progress.
  std::function<void()> videoRetryIfAppropriate;
  // Every launch's URL, just before the player gets it: the Plex side ends
  // its session and keep-alive when the URL is not its own.
  std::function<void(const QString& url)> playbackStarting;
  // A saved Plex playback about to be restored: puts back what the saved
  // state leaves out (the account token) and resumes the Plex tracker.
  std::function<toolkit::Future<toolkit::Done>()> plexPrepareRestore;

  // Whether the movie or episode playing is a Plex item (by the linked
  // servers, not by its provider's name), and its own next-episode offer
  // and end-of-episode advance, which replace the catalogue's for it.
  std::function<bool()> isPlexPlayback;
  std::function<void(bool showCountdown, bool userAsked)> plexOfferNextEpisode;
  std::function<void()> plexAdvanceAtEnd;
  // A saved Plex live channel at start: its URL's session is gone, so the
  // channel is tuned again; true once it plays.
  std::function<toolkit::Future<bool>()> plexRestoreLive;
  // Whether a provider name is one of the linked Plex servers (or Plex's own).
  std::function<bool(const QString& providerName)> isPlexProvider;
  // Whether the playback is any Plex playback (movie, episode or live channel).
  std::function<bool()> isCurrentPlexPlayback;
  // A relaunch handed the player `url` again (perhaps the HLS fall-back):
  // the tracker follows it, and a live channel's keep-alive starts anew.
  std::function<void(const QString& url)> plexRelaunched;

  bool plexActive() const { return plexTrackerActive && plexTrackerActive(); }
  bool plexPlayback() const { return isPlexPlayback && isPlexPlayback(); }
  bool anyPlexPlayback() const { return isCurrentPlexPlayback && isCurrentPlexPlayback(); }
};

}  // namespace app
