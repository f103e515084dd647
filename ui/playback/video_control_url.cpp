// The common last step of every launch: the play URL through the local
// proxy, the retry history, "setMedia" and the initial seek of a VOD.
#include <utility>

#include <QRegularExpression>
#include <QUrl>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "ports/shell_screens.h"
#include "records/playback_rules.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "zenthra/vod_proxy.h"

namespace app {

using namespace video_control_steps;

namespace {

std::optional<MediaHeaders> resolvePlaybackHeaders(Globals& g) {
  const auto overrides = g.currentPlaybackHeaderOverrides();
  if (!overrides.isEmpty()) return overrides;
  if (g.defaultHeaders.isEmpty()) return std::nullopt;
  return g.defaultHeaders;
}

// The local server's path of a live session ("/live/<provider>/<channel>").
bool isLiveSessionPath(const QString& url) {
  static const QRegularExpression kPath(QStringLiteral("^/live/\\d+/\\d+$"));
  return kPath.match(QUrl(url).path()).hasMatch();
}

}  // namespace

// Already a URL of this window's proxy (a "/movie/" route, a registered
// media): played as it is. An upstream that merely runs on this machine (a
// local panel) still goes through the proxy, and so does a live channel on
// this machine that is no live session of the local server (a playlist's
// channel on a port of its own): only the local server tells why such a
// channel does not answer.
bool VideoControl::isOwnProxyUrl(const QString& url, bool live) const {
  if (!url.contains(QLatin1String("127.0.0.1"))) return false;
  auto proxy = LocalVodProxyManager::instance(context_).proxy();
  if (proxy && !proxy->isDisposed() && url.startsWith(proxy->url())) return true;
  if (isKnownUpstream(url)) return false;
  return !live || isLiveSessionPath(url);
}

// A URL on a provider's own server.
bool VideoControl::isKnownUpstream(const QString& url) const {
  auto& g = globals(context_);
  const auto matches = [&url](const catalog::ProviderDetails& d) { return playback_rules::isProviderUpstream(url, d); };
  if (g.currentProviderDetails && matches(*g.currentProviderDetails)) return true;
  const auto details = providerDetailsOf(g.currentProviderName());
  return details && matches(*details);
}

Future<Done> VideoControl::launchVideoURLAndPopContext(const QString& url, bool live,
                                                       const std::optional<catalog::ProviderDetails>& details) {
  if (url.isEmpty()) {
    logI(QStringLiteral("launchVideoURL - Dropping empty URL on the floor! DONE"));
    return done();
  }
  // The Plex side ends its session and keep-alive when the URL is not its own.
  if (auto& hooks = context_.service<PlaybackHooks>(); hooks.playbackStarting) hooks.playbackStarting(url);
  // Another start than the channel waiting for its first picture.
  if (pending_channel_history_ && pending_channel_history_->url != url) pending_channel_history_.reset();
  auto& g = globals(context_);
  g.setCurrentLiveStream(live);
  if (g.prefs) g.prefs->setBool(QStringLiteral("current_live_stream"), live);
  g.currentProviderDetails = details;
  g.setCurrentUrl(url);
  showBufferingIndicator();
  g.setCurrentUpstreamUrl(url);
  logI(QStringLiteral("launchVideoURL: Proceeding with internal player."));

  Promise<std::pair<QString, std::optional<LocalProxyMediaDescriptor>>> chosen;
  // A Plex server's live session on this machine keeps its own way: its
  // address changes with every tune, and the Plex side keeps it alive.
  const bool plexLive = g.playbackService().categoryIndex == QLatin1String("plex_live");
  if (playback_rules::isLocalFileUrl(url) || isOwnProxyUrl(url, live && !plexLive)) {
    chosen.complete({url, std::nullopt});
  } else if (live) {
    if (!g.currentProviderName().isEmpty() && g.currentStreamId != -1) {
      LocalVodProxyManager::instance(context_)
          .prepareLiveStream(g.currentStreamId, g.currentProviderName(), url)
          .then(
              guard_.get(),
              [url, chosen](const std::optional<QString>& local) {
                if (local && !local->isEmpty()) {
                  logI(QStringLiteral("launchVideoURL: Using local IPTV proxy at ") + *local);
                  chosen.complete({*local, std::nullopt});
                } else {
                  logI(QStringLiteral("launchVideoURL: Native IPTV proxy returned null/empty, falling back to origin URL"));
                  chosen.complete({url, std::nullopt});
                }
              },
              [url, chosen](const toolkit::FutureError&) { chosen.complete({url, std::nullopt}); });
    } else {
      logI(QStringLiteral("launchVideoURL: Native IPTV proxy returned null/empty, falling back to origin URL"));
      chosen.complete({url, std::nullopt});
    }
  } else {
    const auto headers = resolvePlaybackHeaders(g);
    g.setCurrentPlaybackHeaderOverrides(headers.value_or(MediaHeaders{}));
    const int64_t seek = g.initialSeekPositionMs > 0 ? g.initialSeekPositionMs : 0;
    LocalVodProxyManager::instance(context_)
        .prepareForPlayback(headers, LocalVodProxyManager::inferMediaTypeFromUrl(url), url, seek)
        .then(
            guard_.get(),
            [this, url, seek, chosen](const std::optional<LocalProxyMediaDescriptor>& descriptor) {
              if (!descriptor) {
                logI(QStringLiteral("launchVideoURL: Local VOD proxy unavailable, using origin URL"));
                chosen.complete({url, std::nullopt});
                return;
              }
              if (seek > 0) LocalVodProxyManager::instance(context_).primeInitialSeek(descriptor->mediaId, seek);
              chosen.complete({descriptor->localUrl, descriptor});
            },
            [url, chosen](const toolkit::FutureError&) { chosen.complete({url, std::nullopt}); });
  }

  Promise<Done> finished;
  chosen.future().then(
      guard_.get(),
      [this, url, live, finished](const std::pair<QString, std::optional<LocalProxyMediaDescriptor>>& choice) {
        QString playUrl = choice.first;
        auto next = [this, live, finished, descriptor = choice.second](const QString& target) {
          forward(handToHost(target, live, descriptor), guard_.get(), finished);
        };
        if (playUrl.startsWith(QLatin1String("hdhomerun:"))) {
          const QString listen = setupHomeRunListenURL(playUrl);
          afterward(launchLegacyHomerun(url, listen), guard_.get(), [next, listen] { next(listen); });
          return;
        }
        next(playUrl);
      },
      [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
  return finished.future();
}

Future<Done> VideoControl::handToHost(const QString& url, bool live, std::optional<LocalProxyMediaDescriptor> descriptor) {
  auto& g = globals(context_);
  if (url != last_launched_url_) {
    g.videoRetryHistory.clear();
    g.setLastErrorDetails(std::nullopt);
  }
  last_launched_url_ = url;
  // A launch is the user acting: the retry policy may try this URL again.
  gave_up_url_.clear();
  retry_timer_.cancel();

  showLoadingIndicator(QStringLiteral("Connecting..."));
  // Sent at once: a pause here would only put off the picture of a zap.
  Promise<Done> sent;
  if (auto* client = host()) forward(client->setMedia(url, descriptor), guard_.get(), sent);
  else sent.complete(Done{});

  Promise<Done> finished;
  afterward(sent.future(), guard_.get(), [this, live, finished] {
    auto& state = globals(context_);
    auto after = [this, finished] {
      globals(context_).initialSeekPositionMs = 0;
      showVideoInShell();
      finished.complete(Done{});
    };
    if (live || state.initialSeekPositionMs <= 0) {
      showVideoInShell();
      finished.complete(Done{});
      return;
    }
    auto seekDone = std::make_shared<Promise<Done>>();
    afterward(seekDone->future(), guard_.get(), after);
    context_.clock().singleShot(toolkit::Millis(300), guard_.get(),
                                [this, seekDone] { performInitialSeek(seekDone, 1); });
  });
  return finished.future();
}

void VideoControl::showVideoInShell() {
  if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) {
    video_left_for_shell_ = false;
    shell->showVideo();
    return;
  }
  video_left_for_shell_ = true;
  logI(QStringLiteral("launchVideoURLAndPopContext: MyHomePageState is null, cannot close windows/show video."));
}

bool VideoControl::takeVideoLeftForShell() { return std::exchange(video_left_for_shell_, false); }

void VideoControl::performInitialSeek(std::shared_ptr<Promise<Done>> finished, int attempt) {
  auto* client = host();
  auto& g = globals(context_);
  const int64_t target = g.initialSeekPositionMs;
  if (!client || target <= 0) {
    finished->complete(Done{});
    return;
  }
  client->seekToInitialPosition(target).then(
      guard_.get(),
      [this, finished, target](const bool&) {
        auto& state = globals(context_);
        state.playbackService().positionMs = target;
        state.playbackService().saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});
        finished->complete(Done{});
      },
      [this, finished, attempt](const toolkit::FutureError& error) {
        logE(QStringLiteral("Error during initial seek attempt %1: ").arg(attempt) +
             QString::fromStdString(error.message));
        if (attempt >= 2) {
          finished->complete(Done{});
          return;
        }
        context_.clock().singleShot(toolkit::Millis(500), guard_.get(),
                                    [this, finished] { performInitialSeek(finished, 2); });
      });
}

}  // namespace app
