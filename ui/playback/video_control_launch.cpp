// Live launches: a channel picked in a list, or known only by its record.
#include "catalog/catalog_bootstrap.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog/channel_location.h"
#include "history/watch_history_manager.h"
#include "history/watch_history_service.h"
#include "playback/playback_rules.h"
#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

namespace {

constexpr int kChannelHistoryLimit = 50;

catalog::XStream liveRecordOf(const catalog::XChannel& channel) {
  catalog::XStream stream;
  stream.name = channel.name;
  stream.streamId = QString::number(channel.streamId);
  stream.streamIcon = channel.streamIcon;
  stream.epgChannelId = channel.epgChannelId;
  stream.streamType = QStringLiteral("live");
  stream.link = channel.link;
  return stream;
}

}  // namespace

void VideoControl::recordChannelHistory(const QString& providerName, const catalog::XChannel& channel,
                                        const QString& categoryId) {
  auto& history = globals(context_).channelHistory;
  for (auto it = history.begin(); it != history.end(); ++it) {
    if (it->channel == channel) {
      history.erase(it);
      break;
    }
  }
  catalog::XChannelHistory entry;
  entry.providerName = providerName;
  entry.categoryIndex = categoryId;
  entry.time = nowMs();
  entry.channel = channel;
  history.append(entry);
  while (history.size() > kChannelHistoryLimit) history.removeFirst();
  if (auto* manager = context_.service<WatchHistoryService>().manager())
    manager->addChannelHistory(providerName, categoryId, channel.toJson());
}

void VideoControl::applyCategoryName(const QString& providerName, const QString& categoryId) {
  if (!context_.hasService<catalog::CatalogWindow>()) return;
  auto& g = globals(context_);
  const auto& categories = catalog::CatalogWindow::of(context_).bootstrap().globalCachedCategories;
  for (const auto& summary : categories) {
    if (summary.providerName != providerName || summary.providerCategoryId != categoryId) continue;
    if (!summary.name.isEmpty()) {
      g.lastCategoryNameMap()[providerName] = summary.name;
      g.setCurrentCategoryName(summary.name);
    }
    return;
  }
}

Future<Done> VideoControl::launchVideo(const QString& providerName, const catalog::XChannel& channel,
                                       const QString& categoryId) {
  closeSheetAndDrawers(true, "launchVideo");
  const auto details = providerDetailsOf(providerName);
  if (!details) {
    logE(QStringLiteral("launchVideo: provider not found: ") + providerName);
    return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "provider not found"});
  }
  auto& g = globals(context_);
  g.currentProviderDetails = details;
  g.setCurrentLiveStream(true);

  const QString url = playback_rules::buildLiveStreamUrl(*details, channel);
  if (g.mvSelectionMode) {
    Promise<Done> finished;
    forward(handleMultiViewSelection(url, channel.name), guard_.get(), finished);
    return finished.future();
  }
  showBufferingIndicator();
  recordChannelHistory(providerName, channel, categoryId);

  g.setCurrentUrl(url);
  g.setCurrentProviderName(providerName);
  g.setCurrentCategoryIndex(categoryId);
  g.currentStreamId = channel.streamId;
  g.currentStream = liveRecordOf(channel);
  g.currentChannelName = channel.name;
  g.lastCategoryIdMap()[providerName] = categoryId;
  applyCategoryName(providerName, categoryId);

  auto& playback = g.playbackService();
  playback.url = url;
  playback.isLiveStream = true;
  playback.providerName = providerName;
  playback.categoryIndex = categoryId;
  playback.streamId = channel.streamId;
  playback.streamName = channel.name;
  playback.positionMs = 0;
  playback.listType = QStringLiteral("tv");
  playback.vodStreamId.clear();
  playback.seriesId.clear();
  playback.saveToPrefs().then(
      nullptr, [](const Done&) {},
      [](const toolkit::FutureError& e) { logW(QStringLiteral("launchVideo: saving the playback state failed: ") + QString::fromStdString(e.message)); });
  logI(QStringLiteral("launchVideo: Saved complete playback state"));

  Promise<Done> finished;
  afterward(exitTimeshiftMode(), guard_.get(), [this, channel, url, details, finished] {
    auto& state = globals(context_);
    state.setCurrentIsTimeshifting(false);
    if (channel.hasCatchUp()) {
      logI(QStringLiteral("launchVideo: Channel ") + channel.name + QStringLiteral(" supports timeshift - ") +
           QString::number(channel.tvArchiveDuration) + QStringLiteral(" days archive available"));
      ts_.positionTime = now();
      ts_.offsetSeconds = 0;
    } else {
      logI(QStringLiteral("launchVideo: Channel ") + channel.name + QStringLiteral(" does not support timeshift"));
    }
    showBufferingIndicator();
    state.resetPlaybackRequirements();
    forward(launchVideoURLAndPopContext(url, true, details), guard_.get(), finished);
  });
  return finished.future();
}

Future<Done> VideoControl::launchVideoChan(const catalog::XChannel& channel) {
  if (!context_.hasService<catalog::CatalogWindow>()) return done();
  auto& window = catalog::CatalogWindow::of(context_);
  auto& g = globals(context_);
  Promise<Done> finished;
  if (g.mvSelectionMode) {
    catalog::findChannelLocation(window.client(), window.service(), QString(), channel)
        .then(
            guard_.get(),
            [this, channel, finished](const std::optional<catalog::ChannelLocation>& at) {
              const auto details = at ? providerDetailsOf(at->providerName) : std::nullopt;
              if (!details) {
                showToastShort(&context_, QStringLiteral("Cannot add channel: not found in current providers"));
                finished.complete(Done{});
                return;
              }
              forward(handleMultiViewSelection(playback_rules::buildLiveStreamUrl(*details, channel), channel.name),
                      guard_.get(), finished);
            },
            [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
    return finished.future();
  }
  if (auto* client = host()) client->setMediaTitle(channel.name);
  catalog::findChannelLocation(window.client(), window.service(), QString(), channel)
      .then(
          guard_.get(),
          [this, channel, finished](const std::optional<catalog::ChannelLocation>& at) {
            if (!at) {
              showToastShort(&context_,
                             QStringLiteral("Unable to find ") + channel.name + QStringLiteral(" in current providers"));
              finished.complete(Done{});
              return;
            }
            auto& state = globals(context_);
            state.setCurrentProviderName(at->providerName);
            state.setCurrentCategoryIndex(at->categoryIndex);
            state.currentChannelName = channel.name;
            state.currentStreamId = channel.streamId;
            state.lastCategoryIdMap()[at->providerName] = at->categoryIndex;
            applyCategoryName(at->providerName, at->categoryIndex);
            state.setLastListType(QStringLiteral("tv"));
            auto& playback = state.playbackService();
            playback.channelListIndex = at->channelIndex;
            playback.categoryIndex = at->categoryIndex;
            playback.categoryName = state.currentCategoryName().value_or(QString());
            playback.providerName = at->providerName;
            playback.listType = QStringLiteral("tv");
            playback.saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});
            forward(launchVideo(at->providerName, channel, at->categoryIndex), guard_.get(), finished);
          },
          [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
  return finished.future();
}

}  // namespace app
