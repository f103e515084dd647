// Playback brought back: restore at start of the master window, relaunch of
// the current URL, the retry policy, and the transport keys.
#include <QPointer>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "ports/shell_screens.h"
#include "records/playback_rules.h"
#include "services/buffering_indicator_model.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "state/playing_channel.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"
#include "zenthra/vod_proxy.h"

namespace app {

using namespace video_control_steps;

namespace {

bool isProxyVodUrl(const QString& url) {
  return url.contains(QLatin1String("127.0.0.1")) &&
         (url.contains(QLatin1String("/movie/")) || url.contains(QLatin1String("/series/")));
}

// The movie or episode of the saved state, as its start recorded it.
PlaybackLaunch savedItem(const PlaybackService& playback) {
  catalog::XStream stream;
  const bool episode = playback.listType == QLatin1String("series");
  stream.name = !playback.streamName.isEmpty() ? playback.streamName : playback.displayName();
  stream.streamId = !playback.vodStreamId.isEmpty() ? playback.vodStreamId : QString::number(playback.streamId);
  stream.streamIcon = playback.streamIcon;
  stream.categoryId = playback.categoryIndex;
  stream.streamType = episode ? QStringLiteral("series") : QStringLiteral("movie");
  if (episode) {
    stream.seriesId = playback.seriesId;
    stream.seriesName = playback.seriesName;
    stream.seriesYear = playback.seriesYear;
  }
  const auto number = [](int64_t value) { return value >= 1 ? std::optional<int>(static_cast<int>(value)) : std::nullopt; };
  return PlaybackLaunch::ofStream(playback.providerName, stream, number(playback.seriesSeasonNum),
                                  number(playback.seriesEpisodeNum));
}

}  // namespace

// A saved URL of the proxy's own VOD routes names the port of its run; the
// running proxy's port replaces it.
static Future<QString> currentProxyUrl(toolkit::WindowContext& context, const QObject* guard, const QString& url) {
  if (!isProxyVodUrl(url)) return Future<QString>::ready(url);
  Promise<QString> out;
  LocalVodProxyManager::instance(context).ensureProxy().then(
      guard, [out, url](const int& port) { out.complete(playback_rules::withProxyPort(url, port)); },
      [out, url](const toolkit::FutureError&) { out.complete(url); });
  return out.future();
}

// The local server comes up with the window's stores. A restore that ran
// before it would hand the player the upstream's own address (its
// credentials and no shield from a dead upstream): it waits for the server
// instead, asking every half second for twenty seconds, and gives up on the
// restore if the server never comes.
constexpr toolkit::Millis kServerRetry{500};
constexpr int kServerTries = 40;

static Future<bool> awaitLocalServer(toolkit::WindowContext& context, const QObject* guard, int triesLeft) {
  Promise<bool> up;
  LocalVodProxyManager::instance(context).ensureProxy().then(
      guard, [up](const int&) { up.complete(true); },
      [&context, guard, up, triesLeft](const toolkit::FutureError& error) {
        if (triesLeft <= 1) {
          logW(QStringLiteral("restoreSavedPlayback: the local server did not start: ") +
               QString::fromStdString(error.message));
          return up.complete(false);
        }
        if (triesLeft == kServerTries) logI(QStringLiteral("restoreSavedPlayback: waiting for the local server"));
        delay(context.clock(), kServerRetry).then(guard, [&context, guard, up, triesLeft](const Done&) {
          awaitLocalServer(context, guard, triesLeft - 1).then(guard, [up](const bool& ready) { up.complete(ready); });
        });
      });
  return up.future();
}

// The live channel of the saved state: the channel history's record of it
// (its guide id and catch-up fields) when it holds one, else what the state
// itself names.
std::optional<ChannelLaunch> VideoControl::savedChannel() const {
  auto& g = globals(context_);
  const auto& playback = g.playbackService();
  if (playback.streamId < 0 || playback.providerName.isEmpty()) return std::nullopt;
  for (auto it = g.channelHistory.crbegin(); it != g.channelHistory.crend(); ++it) {
    if (it->providerName != playback.providerName || it->channel.streamId != playback.streamId) continue;
    ChannelLaunch known = ChannelLaunch::fromHistory(*it);
    if (!playback.categoryIndex.isEmpty()) known.categoryId = playback.categoryIndex;
    return known;
  }
  ChannelLaunch launch;
  launch.providerName = playback.providerName;
  launch.categoryId = playback.categoryIndex;
  launch.channel.streamId = playback.streamId;
  launch.channel.name = playback.streamName;
  launch.channel.streamIcon = playback.streamIcon;
  return launch;
}

Future<bool> VideoControl::restoreAtStart() {
  if (restore_at_start_) return *restore_at_start_;
  Promise<bool> result;
  restore_at_start_ = result.future();
  auto restore = [this, result] {
    restoreSavedPlayback().then(
        guard_.get(), [result](const bool& started) { result.complete(started); },
        [result](const toolkit::FutureError&) { result.complete(false); });
  };
  initializeVideo().then(
      guard_.get(), [restore](const Done&) { restore(); }, [restore](const toolkit::FutureError&) { restore(); });
  return *restore_at_start_;
}

Future<bool> VideoControl::restoreSavedPlayback() {
  auto* client = host();
  if (client && !client->isMasterWindow) {
    logI(QStringLiteral("restoreSavedPlayback: Skipping playback restoration for client window"));
    return Future<bool>::ready(false);
  }
  logI(QStringLiteral("restoreSavedPlayback: Restoring the saved playback state"));
  Promise<bool> result;
  auto& g = globals(context_);
  auto restore = [this, result] {
    auto& state = globals(context_);
    auto& playback = state.playbackService();
    if (playback.url.isEmpty()) {
      logI(QStringLiteral("restoreSavedPlayback: No valid playback state to restore"));
      return result.complete(false);
    }
    const QString name = playback.providerName;
    auto& plexHooks = context_.service<PlaybackHooks>();
    const bool plexProvider = plexHooks.isPlexProvider && plexHooks.isPlexProvider(name);
    if (playback.isLiveStream && plexHooks.plexRestoreLive &&
        (plexProvider || playback.categoryIndex == QLatin1String("plex_live"))) {
      // The saved URL's tuner session ended with the last run.
      plexHooks.plexRestoreLive().then(
          guard_.get(), [result](const bool& started) { result.complete(started); },
          [result](const toolkit::FutureError&) { result.complete(false); });
      return;
    }
    std::optional<catalog::ProviderDetails> details = providerDetailsOf(name);
    // A linked Plex server is no catalogue provider.
    const bool plex = plexProvider || plexHooks.plexPlayback();
    if (!details) {
      if (!plex) {
        logW(QStringLiteral("restoreSavedPlayback: Cannot restore - missing or invalid provider name: ") + name);
        return result.complete(false);
      }
      catalog::ProviderDetails made;
      made.name = name;
      details = made;
    }
    state.currentProviderDetails = details;
    // A state saved without the panel's credentials gets them back here.
    playback.url = playback_rules::withPanelCredentials(playback.url, *details);
    playback.upstreamUrl = playback_rules::withPanelCredentials(playback.upstreamUrl, *details);
    auto& hooks = context_.service<PlaybackHooks>();
    const bool plexVod = plex && !playback.isLiveStream && !playback.vodStreamId.isEmpty();
    Future<Done> ready = plexVod && hooks.plexPrepareRestore ? hooks.plexPrepareRestore() : done();
    afterward(ready, guard_.get(), [this, name, details, plex, result] {
      auto& state = globals(context_);
      auto& playback = state.playbackService();
      state.setCurrentProviderName(name);
      state.setCurrentCategoryIndex(playback.categoryIndex);
      state.setCurrentLocalProxyRequired(false);
      state.setCurrentPlaybackHeaderOverrides(QMap<QString, QString>(playback.playbackHeaderOverrides));
      const bool live = playback.isLiveStream;
      if (live || playback.positionMs < 1) {
        state.initialSeekPositionMs = 0;
      } else {
        state.initialSeekPositionMs = playback.positionMs;
        context_.service<BufferingIndicatorModel>().showSeeking();
      }
      const std::optional<ChannelLaunch> channel = live ? savedChannel() : std::nullopt;
      if (!live) beginPlayback(state, savedItem(playback));
      // A local file and a Plex server's media are played from where they are.
      const bool direct = plex || playback_rules::isLocalFileUrl(playback.url);
      Future<bool> server =
          direct ? Future<bool>::ready(true) : awaitLocalServer(context_, guard_.get(), kServerTries);
      server.then(guard_.get(), [this, live, details, channel, result](const bool& up) {
        if (!up) {
          logW(QStringLiteral("restoreSavedPlayback: not restored without the local server"));
          if (!live) endPlayback(globals(context_));
          return result.complete(false);
        }
        currentProxyUrl(context_, guard_.get(), globals(context_).playbackService().url)
            .then(guard_.get(), [this, live, details, channel, result](const QString& url) {
              // The channel is the window's playing channel again, so the
              // proxy starts it by its ids and the sheet's Play knows its provider.
              if (channel) writePlayingChannel(globals(context_), *channel, url);
              afterward(launchVideoURLAndPopContext(url, live, details), guard_.get(),
                        [result] { result.complete(true); });
            });
      });
    });
  };
  g.playbackService().loadFromPrefs().then(
      guard_.get(), [restore](const Done&) { restore(); }, [restore](const toolkit::FutureError&) { restore(); });
  return result.future();
}

Future<Done> VideoControl::relaunchLastVideoURL(int retryNumber) {
  auto& g = globals(context_);
  auto& playback = g.playbackService();
  if (playback.url.isEmpty()) {
    logW(QStringLiteral("relaunchLastVideoURL: Cannot relaunch, globals.currentUrl is empty."));
    return done();
  }
  const bool wasLive = playback.isLiveStream;
  // Played again after a Stop ended its record: the saved state names it.
  if (!currentLaunch(g)) {
    const std::optional<ChannelLaunch> channel = wasLive ? savedChannel() : std::nullopt;
    if (channel) beginPlayback(g, PlaybackLaunch::ofChannel(*channel));
    else if (!wasLive) beginPlayback(g, savedItem(playback));
  }
  if (const auto details = providerDetailsOf(playback.providerName))
    playback.url = playback_rules::withPanelCredentials(playback.url, *details);
  // A Plex item whose tracker is gone reports again (and notes its HLS
  // fall-back) before it is played again.
  auto& hooks = context_.service<PlaybackHooks>();
  Future<Done> resumed = !wasLive && !playback.vodStreamId.isEmpty() && hooks.anyPlexPlayback() &&
                                 hooks.plexEnsureTrackerForResume
                             ? hooks.plexEnsureTrackerForResume(playback.vodStreamId)
                             : done();
  Promise<Done> finished;
  afterward(resumed, guard_.get(), [this, wasLive, retryNumber, finished] {
    forward(relaunchCurrentUrl(wasLive, retryNumber), guard_.get(), finished);
  });
  return finished.future();
}

Future<Done> VideoControl::relaunchCurrentUrl(bool wasLive, int retryNumber) {
  auto& g = globals(context_);
  auto& playback = g.playbackService();
  logI(QStringLiteral("relaunchLastVideoURL: Relaunching: ") +
       (playback.streamName.isEmpty() ? playback.displayName() : playback.streamName) + QStringLiteral(", URL: ") +
       playback.url + QStringLiteral(", retry: %1").arg(retryNumber));
  auto& hooks = context_.service<PlaybackHooks>();
  const bool plex = hooks.anyPlexPlayback();
  if (plex && !g.plexHlsFallbackUsed && g.plexHlsFallbackUrl && !g.plexHlsFallbackUrl->isEmpty() &&
      retryNumber > 0) {
    // The server's own HLS transcode often plays what failed as it was.
    logI(QStringLiteral("relaunchLastVideoURL: Switching Plex Live TV to HLS fallback (retry=%1)").arg(retryNumber));
    g.plexHlsFallbackUsed = true;
    playback.url = *g.plexHlsFallbackUrl;
  }
  Promise<Done> finished;
  currentProxyUrl(context_, guard_.get(), playback.url)
      .then(guard_.get(), [this, wasLive, plex, retryNumber, finished](const QString& url) {
        auto& state = globals(context_);
        auto& record = state.playbackService();
        if (record.isLiveStream && !wasLive) {
          logW(QStringLiteral("relaunchLastVideoURL: Content type mismatch"));
          record.isLiveStream = false;
          record.saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});
        }
        record.url = url;
        record.upstreamUrl = url;
        auto* client = host();
        Future<Done> sent = done();
        if (url.startsWith(QLatin1String("hdhomerun:"))) {
          // The player cannot open a tuner URL: the tuner is tuned again to a
          // fresh listen address, and the player gets that.
          const QString listen = setupHomeRunListenURL(url);
          Promise<Done> tuned;
          afterward(launchLegacyHomerun(url, listen), guard_.get(), [this, listen, tuned] {
            auto* current = host();
            forward(current ? current->setMedia(listen) : done(), guard_.get(), tuned);
          });
          sent = tuned.future();
        } else if (client) {
          sent = client->setMedia(url);
        }
        afterward(sent, guard_.get(), [this, url, plex, retryNumber, finished] {
          if (auto& plexHooks = context_.service<PlaybackHooks>(); plex && plexHooks.plexRelaunched)
            plexHooks.plexRelaunched(url);
          auto& s = globals(context_);
          auto& r = s.playbackService();
          if (r.isLiveStream || !r.isVod() || r.positionMs < 1) {
            s.initialSeekPositionMs = 0;
          } else {
            s.initialSeekPositionMs = r.positionMs;
            logI(QStringLiteral("relaunchLastVideoURL: Set initialSeekPositionMs to %1 for VOD resume").arg(r.positionMs));
          }
          if (retryNumber > 0) {
            // A retry is no step of the user's: the guide or list they are in
            // stays, with its focus.
            logI(QStringLiteral("relaunchLastVideoURL: retry %1 sent, the screen left as it is").arg(retryNumber));
          } else if (ShellScreens* shell = context_.service<ShellScreensRef>().get()) {
            shell->refreshShell(false);
            shell->closeSheet();
            shell->openSheet(false, false, false);
          } else {
            logI(QStringLiteral("relaunchLastVideoURL: Could not call refresh - MyHomePageState not available or mounted."));
          }
          finished.complete(Done{});
        });
      });
  return finished.future();
}

bool VideoControl::retryPending() const { return retry_timer_.isActive(); }

bool VideoControl::multiViewShown() const {
  const ShellScreens* shell = context_.service<ShellScreensRef>().get();
  return shell && shell->shellMultiViewOn();
}

void VideoControl::videoRetryIfAppropriate() {
  auto* client = host();
  if (client && client->appLifecycleEvent == QLatin1String("stop")) {
    logI(QStringLiteral("videoRetryIfAppropriate: Not restarting, app is in stop state"));
    return;
  }
  if (multiViewShown()) {
    // The tiles' players recover by themselves; a relaunch would go to the
    // single player, which multiview has lent to its grid.
    logI(QStringLiteral("videoRetryIfAppropriate: Not restarting, multiview is on"));
    return;
  }
  auto& g = globals(context_);
  if (!gave_up_url_.isEmpty() && gave_up_url_ == g.currentUrl()) {
    logI(QStringLiteral("videoRetryIfAppropriate: Gave up on this URL; waiting for the user"));
    return;
  }
  if (retry_timer_.isActive()) {
    logI(QStringLiteral("videoRetryIfAppropriate: A relaunch is already pending"));
    return;
  }
  const int64_t at = nowMs();
  g.videoRetryHistory.append(at);
  // Entries older than the window no longer count; keep the list short.
  while (!g.videoRetryHistory.isEmpty() && at - g.videoRetryHistory.first() > playback_rules::kRetryWindowMs)
    g.videoRetryHistory.removeFirst();
  const auto decision = playback_rules::decideRetry(g.videoRetryHistory, at);
  if (decision.giveUp) {
    logW(QStringLiteral("videoRetryIfAppropriate: %1 retries within 45 s, giving up").arg(decision.count));
    gave_up_url_ = g.currentUrl();
    // A cause already told ("The server refused the connection") is the
    // user's answer: a second toast would only repeat it.
    if (const auto& launch = currentLaunch(g); launch && launch->failureTold)
      logI(QStringLiteral("videoRetryIfAppropriate: the failure was told already, no second toast"));
    else
      showToastShort(&context_, QStringLiteral("Failed after %1 tries - giving up!").arg(decision.count));
    resetBufferingIndicator();
    // The user stays where they are: no focus moves without a key.
    return;
  }
  const auto details = g.lastErrorDetails();
  const QString message = details && !details->value("message").toString().isEmpty()
                              ? details->value("message").toString()
                              : QStringLiteral("Connection failed, retrying...");
  std::optional<QString> code;
  if (details && details->contains("httpCode") && !details->value("httpCode").isNull())
    code = details->value("httpCode").toString();
  context_.service<BufferingIndicatorModel>().showRetry(message, code, decision.count);
  const int count = decision.count;
  retry_timer_ = context_.clock().start(toolkit::Millis(decision.delayMs), [this, count] {
    if (multiViewShown()) {
      logI(QStringLiteral("videoRetryIfAppropriate: Retry %1 dropped, multiview is on").arg(count));
      return;
    }
    logI(QStringLiteral("videoRetryIfAppropriate: Backoff delay completed, starting retry %1").arg(count));
    relaunchLastVideoURL(count);
  });
}

void VideoControl::resetBufferingIndicator() {
  logI(QStringLiteral("[video_control] Force resetting buffering indicator state"));
  context_.service<BufferingIndicatorModel>().forceReset();
}

Future<Done> VideoControl::playPause() {
  // The shell's host port when no channel client is registered (a shell on
  // a recording host).
  const ShellScreensRef& home = context_.service<ShellScreensRef>();
  ShellHost* shellHost = host();
  if (!shellHost && home.get()) shellHost = home.get()->shellHost();
  if (!shellHost) return done();
  QPointer<QObject> page = home.get() ? home.owner : nullptr;
  Promise<Done> finished;
  auto act = [this, finished, shellHost, page](bool wasPlaying) {
    if (host() || page) shellHost->playPause();
    ShellScreens* shell = context_.service<ShellScreensRef>().get();
    if (!wasPlaying) {
      if (shell && shell->sheetOpen()) shell->closeSheet();
      return finished.complete(Done{});
    }
    logI(QStringLiteral("playPause: Was playing, now pausing. Opening bottom sheet."));
    context_.clock().singleShot(toolkit::Millis(100), guard_.get(), [this, finished] {
      ShellScreens* shell = context_.service<ShellScreensRef>().get();
      if (!shell) return finished.complete(Done{});
      auto open = [this, finished] {
        if (ShellScreens* page = context_.service<ShellScreensRef>().get()) page->openSheet(true, false, true);
        finished.complete(Done{});
      };
      if (shell->sheetOpen()) {
        shell->closeSheet();
        context_.clock().singleShot(toolkit::Millis(50), guard_.get(), open);
      } else {
        open();
      }
    });
  };
  auto* client = host();
  if (!client) {
    act(shellHost->playing.value());
    return finished.future();
  }
  client->isPlaying().then(
      guard_.get(), [act](const bool& playing) { act(playing); },
      [act](const toolkit::FutureError& e) {
        logE(QStringLiteral("Error checking play state: ") + QString::fromStdString(e.message));
        act(true);
      });
  return finished.future();
}

Future<Done> VideoControl::pause() {
  auto* client = host();
  if (!client) return done();
  client->pause();
  client->disableNativeWakelock().then(
      nullptr, [](const bool&) {},
      [](const toolkit::FutureError& e) {
        logW(QStringLiteral("pause: disableNativeWakelock failed: ") + QString::fromStdString(e.message));
      });
  logI(QStringLiteral("Both wakelocks disabled via pause()"));
  return done();
}

}  // namespace app
