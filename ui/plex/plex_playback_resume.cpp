/*
 * Rebuilds a saved Plex session in steps: create a service, load its last context, check that it
 * belongs to the playback about to be restored, read the token, then patch the playback state and
 * restart the tracker. The early exits and failures also complete the future, so start-up is not
 * held up by a Plex problem. The service created here is either disposed on a mismatch or handed
 * to the tracker as its owner.
 */
#include "plex/plex_playback_resume.h"

#include <QUrl>

#include "plex/plex_playback_controller.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_service.h"
#include "plex/plex_tracker_resume.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/plex_token_strip.h"
#include "window_context/window_context.h"

namespace app {

namespace {

bool onServer(const QUrl& url, const plex::PlexServer& server) {
  const auto port = [](const QUrl& u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
  for (const plex::PlexConnection& c : server.connections) {
    if (url.scheme().compare(c.uri.scheme(), Qt::CaseInsensitive) == 0 &&
        url.host().compare(c.uri.host(), Qt::CaseInsensitive) == 0 && port(url) == port(c.uri))
      return true;
  }
  return false;
}

// Runs with or without a token, since the tracker has to be restarted either way. The playback and
// upstream URLs are checked separately because they can point to different hosts.
void resumeWith(toolkit::WindowContext& window, const std::shared_ptr<PlexService>& service,
                const PlexPlaybackContext& saved, const std::optional<QString>& token) {
  PlaybackService& playback = globals(window).playbackService();
  if (token && !token->isEmpty()) {
    const QUrl url(playback.url);
    if (onServer(url, saved.server)) {
      playback.url = PlexPlaybackController::withToken(url, *token);
      playback.playbackHeaderOverrides.insert(QLatin1String(kPlexTokenName), *token);
    } else {
      logW(QStringLiteral("[plex_resume] The saved URL is not on the saved server; no token added"));
    }
    const QUrl upstream(playback.upstreamUrl);
    if (onServer(upstream, saved.server)) playback.upstreamUrl = PlexPlaybackController::withToken(upstream, *token);
  }
  // The playback state's position wins once it is at least 1: 0 there with 90000 in the saved
  // context resumes tracking at 90000.
  const int64_t position = playback.positionMs >= 1 ? playback.positionMs : saved.positionMs;
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(window);
  // The true argument makes the tracker owner of the service, so its stop disposes it. The URL is
  // set afterwards because resuming clears it.
  tracker.resumeFromContext(saved.durationMs, true, position, saved.ratingKey, saved.server, service);
  tracker.setPlaybackUrl(playback.url);
  const QUrl played(playback.url, QUrl::StrictMode);
  if (played.isValid() && !played.scheme().isEmpty()) notePlexHlsFallback(window, played);
}

}  // namespace

toolkit::Future<toolkit::Done> preparePlexRestore(toolkit::WindowContext& context) {
  const PlexEnvironment env = plexEnvironmentOf(context);
  if (!env.preferences || !env.tokenStore) return toolkit::Future<toolkit::Done>::ready(toolkit::Done{});
  toolkit::WindowContext* window = &context;
  toolkit::Clock& clock = env.clock ? *env.clock : context.clock();
  toolkit::Promise<toolkit::Done> out;
  PlexService::bootstrap(env, clock, PlexServiceOptions::standard())
      .then(nullptr,
            [window, out](const std::shared_ptr<PlexService>& service) {
              const std::optional<PlexPlaybackContext> saved = service->loadLastPlaybackContext();
              const QString expected = globals(*window).playbackService().vodStreamId;
              // An empty expected key accepts whatever context was saved. Otherwise the keys must
              // be equal: expecting "2102" with "2101" saved leaves the playback state untouched.
              if (!saved || (!expected.isEmpty() && expected != saved->ratingKey)) {
                logI(saved ? "[plex_resume] saved context is for ratingKey=" + saved->ratingKey + ", not " + expected
                           : QStringLiteral("[plex_resume] no persisted context"));
                // No tracker takes this service over, so it has to be disposed here.
                service->dispose();
                out.complete(toolkit::Done{});
                return;
              }
              service->readToken().then(
                  nullptr,
                  [window, out, service, saved](const std::optional<QString>& token) {
                    resumeWith(*window, service, *saved, token);
                    out.complete(toolkit::Done{});
                  },
                  [window, out, service, saved](const toolkit::FutureError&) {
                    // A failed token read is handled like an absent token: tracking resumes, and
                    // the URLs stay as saved.
                    resumeWith(*window, service, *saved, std::nullopt);
                    out.complete(toolkit::Done{});
                  });
            },
            [out](const toolkit::FutureError& e) {
              logW("[plex_resume] no Plex service: " + QString::fromStdString(e.message));
              out.complete(toolkit::Done{});
            });
  return out.future();
}

}  // namespace app
