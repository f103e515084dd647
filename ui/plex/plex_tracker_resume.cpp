/*
 * Brings a window's Plex playback tracker back from the last saved playback context when none is
 * active. The resume bootstraps a PlexService, loads the context through it and hands both to the
 * tracker, then points the tracker, the HLS fallback and the live TV keep-alive at the player's
 * current URL. A flag in the window's PlexTrackerResumeState admits one attempt at a time, and
 * each path through the callbacks clears it and completes the future.
 */
#include "plex/plex_tracker_resume.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "navigator/navigator.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "state/playback_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

// Keeps the host and the other query items and leaves exactly one protocol item:
// start.mpd?protocol=dash&session=9 becomes start.m3u8?session=9&protocol=hls.
QUrl plexHlsFallbackOf(const QUrl& url) {
  QUrl out = url;
  out.setPath(QStringLiteral("/video/:/transcode/universal/start.m3u8"));
  QUrlQuery query(url);
  query.removeAllQueryItems(QStringLiteral("protocol"));
  query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("hls"));
  out.setQuery(query);
  return out;
}

void notePlexHlsFallback(toolkit::WindowContext& context, const QUrl& url) {
  Globals& g = globals(context);
  g.plexHlsFallbackUrl = plexHlsFallbackOf(url).toString(QUrl::FullyEncoded);
  // A URL that already names an .m3u8 counts as the fallback being in use.
  g.plexHlsFallbackUsed = url.toString(QUrl::FullyEncoded).contains(QLatin1String(".m3u8"));
}

// The future also completes when the resume is skipped or fails, so completion does not mean a
// tracker runs. An empty expectedRatingKey accepts whatever context was saved.
toolkit::Future<toolkit::Done> ensurePlexTrackerForResume(toolkit::WindowContext& context,
                                                          const QString& expectedRatingKey) {
  PlexTrackerResumeState& state = context.service<PlexTrackerResumeState>();
  const bool active = PlexPlaybackTracker::of(context).isActive();
  if (active || state.inProgress) {
    logI(QStringLiteral("_ensurePlexTrackerForResume: skipping, active=%1 inProgress=%2")
             .arg(active ? "true" : "false", state.inProgress ? "true" : "false"));
    return toolkit::Future<toolkit::Done>::ready(toolkit::Done{});
  }
  // Set before the asynchronous bootstrap, so a second call made while it is pending returns at
  // once.
  state.inProgress = true;
  toolkit::Promise<toolkit::Done> finished;
  toolkit::WindowContext* window = &context;
  // The window's navigator lives as long as the window: an answer after it
  // closed is dropped.
  PlexService::bootstrap(plexEnvironmentOf(context), context.clock())
      .then(
          &context.navigator(),
          [window, expectedRatingKey, finished](const std::shared_ptr<PlexService>& service) {
            PlexTrackerResumeState& resume = window->service<PlexTrackerResumeState>();
            const std::optional<PlexPlaybackContext> saved = service->loadLastPlaybackContext();
            if (!saved) {
              logI(QStringLiteral("_ensurePlexTrackerForResume: no persisted context"));
              // Until the tracker receives the service, this callback has to dispose of it on each
              // early return.
              service->dispose();
              resume.inProgress = false;
              finished.complete(toolkit::Done{});
              return;
            }
            if (!expectedRatingKey.isEmpty() && expectedRatingKey != saved->ratingKey) {
              logI(QStringLiteral("_ensurePlexTrackerForResume: rating key mismatch (expected %1, saved %2)")
                       .arg(expectedRatingKey, saved->ratingKey));
              service->dispose();
              resume.inProgress = false;
              finished.complete(toolkit::Done{});
              return;
            }
            PlaybackService& playback = globals(*window).playbackService();
            // The player's own position wins once it has moved: 1500 over a saved 42000, but 0
            // falls back to 42000.
            const int64_t position = playback.positionMs >= 1 ? playback.positionMs : saved->positionMs;
            PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(*window);
            tracker.resumeFromContext(saved->durationMs, true, position, saved->ratingKey, saved->server, service);
            if (!playback.url.isEmpty()) {
              const QUrl url(playback.url, QUrl::StrictMode);
              // A bare relative path can be a valid QUrl, hence the separate check for a scheme.
              if (url.isValid() && !url.scheme().isEmpty()) {
                // The player's URL is the session's own: the launch hook
                // does not take it for another playback's.
                playback.upstreamUrl = playback.url;
                tracker.setPlaybackUrl(playback.url);
                notePlexHlsFallback(*window, url);
                PlexLiveTvPlaybackController::of(*window).refreshKeepAliveForUri(url);
              } else {
                logW(QStringLiteral("_ensurePlexTrackerForResume: the playback URL does not parse"));
              }
            }
            resume.inProgress = false;
            finished.complete(toolkit::Done{});
          },
          [window, finished](const toolkit::FutureError& error) {
            logE(QStringLiteral("Failed to resume Plex playback tracker: ") + QString::fromStdString(error.message));
            window->service<PlexTrackerResumeState>().inProgress = false;
            finished.complete(toolkit::Done{});
          });
  return finished.future();
}

}  // namespace app
