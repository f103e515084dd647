/*
 * Chooses the address the player is given for a media URL: the URL itself, an answer from the live
 * proxy, or the local address of a registered file. `prepare` picks the branch from the window's
 * playback state and returns nothing when no proxy has to be asked, while `direct` builds a route
 * at once. Both asynchronous branches fall back to the URL they were given when the proxy fails or
 * has no answer, so a proxy error still yields a route. `releaseReplaced` compares a finished
 * route with the previous media, so it needs the new route first.
 */
#include "services/playback_proxy_choice.h"

#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

// The logger masks the credentials of the addresses these lines name.
namespace app {

using toolkit::Future;
using toolkit::Promise;

namespace {

bool isLocalFile(const QString& url) {
  if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return true;
  return url.startsWith('/');
}

bool isLoopback(const QString& url) {
  return url.startsWith(QLatin1String("http://127.0.0.1")) || url.startsWith(QLatin1String("http://localhost"));
}

}  // namespace

PlaybackProxyChoice::PlaybackProxyChoice(toolkit::WindowContext& context, PrepareLiveStream live,
                                         PrepareForPlayback vod, ReleaseMedia release)
    : context_(context), live_(std::move(live)), vod_(std::move(vod)), release_(std::move(release)) {}

// The pending callbacks hold only a weak pointer to this flag and test whether it has expired,
// which happens as the members are destroyed.
PlaybackProxyChoice::~PlaybackProxyChoice() { *alive_ = false; }

PlaybackRoute PlaybackProxyChoice::direct(const QString& url, const std::optional<LocalProxyMediaDescriptor>& given) {
  return {given ? given->localUrl : url, given};
}

std::optional<Future<PlaybackRoute>> PlaybackProxyChoice::prepare(
    const QString& url, const std::optional<LocalProxyMediaDescriptor>& given) {
  if (url.isEmpty() || given || isLoopback(url)) return std::nullopt;
  const bool live = globals(context_).playbackService().isLiveStream;
  if (live && !isLocalFile(url) && live_) return prepareLive(url);
  if (!live && !isLocalFile(url) && vod_) return prepareVod(url);
  return std::nullopt;
}

Future<PlaybackRoute> PlaybackProxyChoice::prepareLive(const QString& url) {
  Promise<PlaybackRoute> route;
  std::weak_ptr<bool> alive = alive_;
  Globals& g = globals(context_);
  live_(g.currentStreamId, g.currentProviderName(), url)
      .then(
          nullptr,
          [alive, route, url](const std::optional<QString>& answer) {
            // A null or empty answer, or an owner destroyed meanwhile, ends in the plain URL
            // below; the promise is completed either way.
            if (!alive.expired() && answer && !answer->isEmpty()) {
              logI(QStringLiteral("NativeAppCommunication: Using native IPTV proxy: ") + *answer);
              return route.complete({*answer, std::nullopt});
            }
            route.complete({url, std::nullopt});
          },
          [alive, route, url](const toolkit::FutureError& error) {
            if (!alive.expired())
              logE(QStringLiteral("NativeAppCommunication: Failed to start native IPTV proxy: ") +
                   QString::fromStdString(error.message));
            route.complete({url, std::nullopt});
          });
  return route.future();
}

Future<PlaybackRoute> PlaybackProxyChoice::prepareVod(const QString& url) {
  Globals& g = globals(context_);
  PlaybackService& playback = g.playbackService();
  // A restored playback keeps the provider's address it was registered from.
  const QString source = playback.upstreamUrl.isEmpty() ? url : playback.upstreamUrl;
  // The playback's own overrides replace the default headers as a whole, without merging; with
  // both empty, no headers are passed.
  std::optional<MediaHeaders> headers;
  if (!playback.playbackHeaderOverrides.isEmpty()) {
    headers = playback.playbackHeaderOverrides;
  } else if (!g.defaultHeaders.isEmpty()) {
    headers = g.defaultHeaders;
  }
  // Zero and negative positions become 0: -1 gives 0, 1500 stays 1500.
  const int64_t seek = g.initialSeekPositionMs >= 1 ? g.initialSeekPositionMs : 0;
  Promise<PlaybackRoute> route;
  std::weak_ptr<bool> alive = alive_;
  toolkit::WindowContext* window = &context_;
  vod_(headers, inferMediaTypeFromUrl(source), source, seek)
      .then(
          nullptr,
          [alive, window, route, url, source](const std::optional<LocalProxyMediaDescriptor>& descriptor) {
            // The expiry test must come before `window` is dereferenced.
            if (alive.expired() || !descriptor) return route.complete({url, std::nullopt});
            // Stored before the route completes, so whoever continues from it already finds the
            // upstream address.
            globals(*window).playbackService().upstreamUrl = descriptor->originalUrl;
            logI(QStringLiteral("NativeAppCommunication: Auto-created local proxy (") + descriptor->mediaId +
                 QStringLiteral(") for ") + source + QStringLiteral(" -> ") + descriptor->localUrl);
            route.complete({descriptor->localUrl, descriptor});
          },
          [alive, route, url](const toolkit::FutureError& error) {
            if (!alive.expired())
              logW(QStringLiteral("NativeAppCommunication: Auto proxy setup failed: ") +
                   QString::fromStdString(error.message));
            route.complete({url, std::nullopt});
          });
  return route.future();
}

void PlaybackProxyChoice::releaseReplaced(const std::optional<QString>& previousMediaId, const PlaybackRoute& route) {
  if (!previousMediaId || !release_) return;
  // With previous media "a", a route described as "a" keeps it; one described as "b", or without a
  // descriptor, releases it.
  if (route.descriptor && route.descriptor->mediaId == *previousMediaId) return;
  release_(*previousMediaId);
}

}  // namespace app
