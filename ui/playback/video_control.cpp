#include "playback/video_control.h"

#include "services/playback_hooks.h"

#include <memory>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog/channel_location.h"
#include "catalog/xstream_utils.h"
#include "home/main_home_page.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::Done;
using toolkit::Future;

Future<Done> done() { return Future<Done>::ready(Done{}); }

std::optional<catalog::ProviderDetails> providerDetailsOf(toolkit::WindowContext& context, const QString& name) {
  if (!context.hasService<catalog::CatalogWindow>()) return std::nullopt;
  const auto* provider = catalog::CatalogWindow::of(context).service().provider(name);
  if (!provider) return std::nullopt;
  return provider->providerDetail;
}

}  // namespace

VideoControl::VideoControl(toolkit::WindowContext& context) : context_(context) {}
VideoControl::~VideoControl() = default;

VideoControl& VideoControl::of(toolkit::WindowContext& context) { return context.service<VideoControl>(); }

NativeAppCommunication* VideoControl::host() const {
  auto& ref = context_.service<HomePageRef>();
  if (!ref.state) return nullptr;
  return dynamic_cast<NativeAppCommunication*>(ref.state->ports().host);
}

Future<Done> VideoControl::launchVideo(const QString& providerName, const catalog::XChannel& channel,
                                       const QString& categoryId) {
  Q_UNUSED(categoryId);
  if (auto& ref = context_.service<HomePageRef>(); ref.state) ref.state->closeDrawers();
  toolkit::Promise<Done> finished;
  auto result = finished.future();
  toolkit::WindowContext* window = &context_;
  const bool known = providerDetailsOf(context_, providerName).has_value();
  LocalVodProxyManager::instance(context_)
      .prepareLiveStream(channel.streamId, providerName, channel.link)
      .then(&context_.navigator(), [this, window, known, link = channel.link,
                                    finished](const std::optional<QString>& url) mutable {
        QString playUrl = url && !url->isEmpty() ? *url : link;
        if (!known) logW("launchVideo: provider not in the catalogue");
        launchVideoURLAndPopContext(playUrl, true, std::nullopt)
            .then(&window->navigator(), [finished](const Done&) mutable { finished.complete(Done{}); });
      });
  return result;
}

Future<Done> VideoControl::launchVideoChan(const catalog::XChannel& channel) {
  if (!context_.hasService<catalog::CatalogWindow>()) return done();
  auto& window = catalog::CatalogWindow::of(context_);
  toolkit::Promise<Done> finished;
  auto result = finished.future();
  catalog::findChannelLocation(window.client(), window.service(), QString(), channel)
      .then(&context_.navigator(), [this, channel, finished](const std::optional<catalog::ChannelLocation>& at) mutable {
        if (!at) {
          logW("launchVideoChan: channel not found in the current providers");
          finished.complete(Done{});
          return;
        }
        launchVideo(at->providerName, channel, at->categoryIndex)
            .then(&context_.navigator(), [finished](const Done&) mutable { finished.complete(Done{}); });
      });
  return result;
}

Future<Done> VideoControl::launchVideoStream(const QString& providerName, const catalog::XStream& stream,
                                             bool forceExternal, int64_t progressMs) {
  auto details = providerDetailsOf(context_, providerName);
  if (!details) return done();
  auto& globals = context_.service<Globals>();
  globals.currentStream = stream;
  globals.initialSeekPositionMs = progressMs > 0 ? progressMs : 0;
  const QString url = catalog::XStreamUtils::buildStreamUrl(*details, stream);
  bool numeric = false;
  stream.streamId.toLongLong(&numeric);
  if (forceExternal || !numeric) return launchVideoURLAndPopContext(url, false, details);
  toolkit::Promise<Done> finished;
  auto result = finished.future();
  const QString kind = stream.streamType == QLatin1String("series") ? QStringLiteral("series") : QStringLiteral("movie");
  LocalVodProxyManager::instance(context_)
      .prepareVodStream(providerName, stream.streamId, kind)
      .then(&context_.navigator(), [this, url, details, finished](const std::optional<QString>& local) mutable {
        launchVideoURLAndPopContext(local && !local->isEmpty() ? *local : url, false, details)
            .then(&context_.navigator(), [finished](const Done&) mutable { finished.complete(Done{}); });
      });
  return result;
}

Future<Done> VideoControl::launchVideoURLAndPopContext(const QString& url, bool live,
                                                       const std::optional<catalog::ProviderDetails>& details) {
  Q_UNUSED(details);
  if (url.isEmpty()) {
    logI("launchVideoURL - Dropping empty URL on the floor! DONE");
    return done();
  }
  if (auto& hooks = context_.service<PlaybackHooks>(); hooks.playbackStarting) hooks.playbackStarting(url);
  auto& globals = context_.service<Globals>();
  globals.setCurrentLiveStream(live);
  globals.setCurrentUrl(url);
  globals.setCurrentUpstreamUrl(url);
  auto* client = host();
  if (!client) return done();
  auto sent = client->setMedia(url);
  if (auto& ref = context_.service<HomePageRef>(); ref.state) ref.state->closeWindowsAndShowVideo();
  return sent;
}

Future<Done> VideoControl::initializeVideo() { return done(); }

}  // namespace app
