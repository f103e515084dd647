/*
 * Connects the window's playback events to the launch functions and holds the small helpers those
 * functions share. The constructor puts callbacks on the playback hooks and the buffering model: a
 * failed or stuck live stream goes to the retry policy, a stop cancels a waiting retry, a removed
 * provider ends its playback, and a first picture writes the waiting channel to the history. The
 * callbacks capture this object, so the destructor takes them back. The helpers look up the host
 * and the shell on each use and skip their step when there is none.
 */
#include "playback/video_control.h"

#include <utility>

#include "playback/timeshift_guide.h"

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "playback/video_control_steps.h"
#include "ports/shell_screens.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

VideoControl::VideoControl(toolkit::WindowContext& context)
    : context_(context), guard_(std::make_unique<QObject>()) {
  // The guide of the window's catalogue unless a test sets another.
  guide_ = timeshift_guide::fromCatalogue(context_);
  // The channel client starts a retry through this hook when a live stream
  // fails, ends or stalls without progress.
  context_.service<PlaybackHooks>().videoRetryIfAppropriate = [this] { videoRetryIfAppropriate(); };
  context_.service<PlaybackHooks>().playbackStopped = [this] {
    retry_timer_.cancel();
    // Its failures that still come in start nothing until the user plays again.
    gave_up_url_ = globals(context_).currentUrl();
  };
  context_.service<PlaybackHooks>().providersRemoved = [this](const QStringList& names) {
    stopWhatPlaysFrom(names);
  };
  context_.service<PlaybackHooks>().firstPictureShown = [this] {
    if (!pending_channel_history_) return;
    // The slot is emptied before the history is written, so a second report of a first picture
    // finds nothing waiting and records nothing.
    const PendingChannelHistory watched = *std::exchange(pending_channel_history_, std::nullopt);
    recordChannelHistory(watched.providerName, watched.channel, watched.categoryId);
  };
  context_.service<BufferingIndicatorModel>().setTimeoutListener([this](IndicatorState state) {
    auto& g = globals(context_);
    // A retry whose relaunch made no progress either is the next failure:
    // the retries run out and end instead of spinning on.
    const bool stuck = state == IndicatorState::buffering || state == IndicatorState::retrying;
    // Only a live stream that still has a URL is retried here; a movie that times out while
    // buffering starts no relaunch.
    if (stuck && g.currentLiveStream() && !g.currentUrl().isEmpty()) {
      logW(QStringLiteral("videoRetryIfAppropriate: live buffering timed out without progress"));
      videoRetryIfAppropriate();
    }
  });
}

VideoControl::~VideoControl() {
  // A service that outlives this object must not keep a callback into it. Each service is asked
  // for first, so teardown also works where one is absent.
  if (context_.hasService<PlaybackHooks>()) {
    context_.service<PlaybackHooks>().videoRetryIfAppropriate = nullptr;
    context_.service<PlaybackHooks>().firstPictureShown = nullptr;
    context_.service<PlaybackHooks>().providersRemoved = nullptr;
    context_.service<PlaybackHooks>().playbackStopped = nullptr;
  }
  if (context_.hasService<BufferingIndicatorModel>())
    context_.service<BufferingIndicatorModel>().setTimeoutListener(nullptr);
}

VideoControl& VideoControl::of(toolkit::WindowContext& context) { return context.service<VideoControl>(); }

void VideoControl::stopWhatPlaysFrom(const QStringList& removedProviders) {
  auto& g = globals(context_);
  const QString provider = g.playbackService().providerName;
  // A provider name alone does not count as playing: there must also be a launch on record, or a
  // live stream with a URL.
  const bool playing = currentLaunch(g).has_value() || (g.currentLiveStream() && !g.currentUrl().isEmpty());
  if (!playing || provider.isEmpty() || !removedProviders.contains(provider)) return;
  NativeAppCommunication* player = host();
  if (!player) return;
  logI(QStringLiteral("stopWhatPlaysFrom: provider %1 was removed, its playback stops").arg(provider));
  // Dropped before the stop, so a late first picture cannot write a channel of the removed
  // provider to the history.
  pending_channel_history_.reset();
  player->stopWithoutRecording();
}

NativeAppCommunication* VideoControl::host() const {
  // The context's own channel client comes first. Failing that, the shell's host serves if it is
  // of the right type; the cast gives null for any other.
  if (auto* model = naCommModel(context_)) return model;
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  if (!shell) return nullptr;
  return dynamic_cast<NativeAppCommunication*>(shell->shellHost());
}

std::optional<catalog::ProviderDetails> VideoControl::providerDetailsOf(const QString& name) const {
  if (!context_.hasService<catalog::CatalogWindow>()) return std::nullopt;
  const auto* provider = catalog::CatalogWindow::of(context_).service().provider(name);
  if (!provider) return std::nullopt;
  return provider->providerDetail;
}

void VideoControl::closeSheetAndDrawers(bool logMissing, const char* caller) {
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  if (!shell) {
    if (logMissing) logI(QString::fromLatin1(caller) + QStringLiteral(": MyHomePageState is null, cannot close drawers/sheets."));
    return;
  }
  shell->closeSheet();
  shell->closeShellDrawers();
}

void VideoControl::showLoadingIndicator(const QString& text) {
  logI(QStringLiteral("showLoadingIndicator: ") + text);
  context_.service<BufferingIndicatorModel>().showLoading(text);
  if (auto* client = host()) client->showVexelView();
}

void VideoControl::showBufferingIndicator() {
  logI(QStringLiteral("showBufferingIndicator"));
  context_.service<BufferingIndicatorModel>().startBuffering();
  if (auto* client = host()) client->showVexelView();
}

QString VideoControl::getUserAgent(const QString& stored) {
  if (!stored.isEmpty()) return stored;
  return QStringLiteral(
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/142.0.0.0 Safari/537.36");
}

void VideoControl::launchExternalVlc(const QString& url, const QString& title) {
  logI(QStringLiteral("launchExternalVlc: ") + title + QStringLiteral(" ") + url);
  auto& g = globals(context_);
  if (!g.currentStream) {
    showToastShort(&context_, QStringLiteral("Cannot launch externally: no active stream context."));
    return;
  }
  // The URL and title given here only go to the log. What starts is the current stream, launched
  // again with the external flag set, and the returned future is not waited for.
  launchVideoStream(g.currentProviderName(), *g.currentStream, true);
}

QDateTime VideoControl::now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
// The window's clock, which the timers run on too, so times computed here agree with when the
// timers fire.
int64_t VideoControl::nowMs() const { return context_.clock().epochMillis(); }

}  // namespace app
