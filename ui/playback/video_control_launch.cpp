// Live launches: a channel picked in a list, or known only by its record.
#include "catalog/catalog_bootstrap.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "catalog/channel_location.h"
#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "ports/screen_hooks.h"
#include "records/playback_rules.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "state/playing_channel.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

namespace {

// Starts live channels and keeps the list of recent ones. A channel that comes with its provider
// goes straight to startChannel; one known by its record goes through launchChannel, which looks
// up its place in the catalogue, writes the window's state and then calls startChannel. That
// method builds the URL and either hands it to a pending multiview pick or leaves timeshift and
// launches it. A launch only parks its history entry in pending_channel_history_;
// recordChannelHistory does the writing, to the list in the globals and to the history manager.
constexpr int kChannelHistoryLimit = 50;

}  // namespace

// Moves the channel to the end of the list, so the order stays oldest first; savedChannel relies
// on that when it searches from the back for the latest entry.
void VideoControl::recordChannelHistory(const QString& providerName, const catalog::XChannel& channel,
                                        const QString& categoryId) {
  auto& history = globals(context_).channelHistory;
  // Another provider's channel of the same name and id is another entry.
  for (auto it = history.begin(); it != history.end(); ++it) {
    // The erase invalidates the iterator, so the loop has to end here. One removal is enough,
    // because each call leaves at most one entry for the same channel and provider.
    if (it->channel == channel && it->providerName == providerName) {
      history.erase(it);
      break;
    }
  }
  catalog::XChannelHistory entry;
  entry.providerName = providerName;
  entry.categoryIndex = categoryId;
  entry.time = nowMs();
  entry.channel = channel;
  // The trim that follows drops from the front. A new channel on a full list makes 51 entries and
  // the oldest leaves; one already listed was erased above, so the size stays at 50.
  history.append(entry);
  while (history.size() > kChannelHistoryLimit) history.removeFirst();
  logI(QStringLiteral("recordChannelHistory: '%1' of '%2', category %3").arg(channel.name, providerName, categoryId));
  // Without a manager the entry lives only in the window's list.
  if (auto* manager = context_.service<WatchHistoryService>().manager())
    manager->addChannelHistory(providerName, categoryId, channel.toJson());
}

// Takes over the pending history entry for a playback that did not come through startChannel. The
// old entry is dropped first, even when no channel is given, so the channel launched before cannot
// be recorded on the strength of this playback.
void VideoControl::noteStartedElsewhere(const QString& url, const std::optional<ChannelLaunch>& channel) {
  pending_channel_history_.reset();
  // A record without its category would break the pages that read the history.
  if (!channel || channel->categoryId.isEmpty()) return;
  pending_channel_history_ = PendingChannelHistory{url, channel->providerName, channel->channel, channel->categoryId};
  applyCategoryName(channel->providerName, channel->categoryId);
}

// Looks the category's name up in the window's cached categories by provider and id together,
// since an id alone may occur at several providers. When nothing matches, or the match has no
// name, the names already in the state stay as they are.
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
    // The first match ends the search, named or not.
    return;
  }
}

Future<Done> VideoControl::launchVideo(const QString& providerName, const catalog::XChannel& channel,
                                       const QString& categoryId) {
  ChannelLaunch launch;
  launch.providerName = providerName;
  launch.categoryId = categoryId;
  launch.channel = channel;
  return startChannel(launch);
}

// The launch names no provider, so launchChannel depends wholly on its lookup here: if that finds
// nothing, the user gets a toast and nothing plays.
Future<Done> VideoControl::launchVideoChan(const catalog::XChannel& channel) {
  ChannelLaunch launch;
  launch.channel = channel;
  return launchChannel(launch);
}

// Expects a launch that names its provider. An unknown one yields a failed future, by which time
// the sheet and drawers are already closed.
Future<Done> VideoControl::startChannel(const ChannelLaunch& launch) {
  const QString& providerName = launch.providerName;
  const catalog::XChannel& channel = launch.channel;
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
  // A multiview pick ends here: the playing channel, the pending history entry and timeshift are
  // left alone. The caller's future carries Done, not whether the tile was accepted.
  if (g.mvSelectionMode) {
    Promise<Done> finished;
    forward(handleMultiViewSelection(url, channel), guard_.get(), finished);
    return finished.future();
  }
  showBufferingIndicator();
  // Recent only once it shows a picture: a dead channel is never "watched".
  pending_channel_history_ = PendingChannelHistory{url, providerName, channel, launch.categoryId};

  // The channel and its category name are written before saveToPrefs is called, so the save comes
  // after both.
  writePlayingChannel(g, launch, url);
  applyCategoryName(providerName, launch.categoryId);
  // Playback does not wait for the save, and a failure is only logged. The handlers touch no
  // member, so they need no guard.
  g.playbackService().saveToPrefs().then(
      nullptr, [](const Done&) {},
      [](const toolkit::FutureError& e) { logW(QStringLiteral("launchVideo: saving the playback state failed: ") + QString::fromStdString(e.message)); });
  logI(QStringLiteral("launchVideo: Saved complete playback state"));

  Promise<Done> finished;
  // The URL is launched only after timeshift mode has been left. Channel, URL and details are
  // captured by value because the launch behind the references may be gone by then: launchChannel
  // passes a local of its own callback.
  afterward(exitTimeshiftMode(), guard_.get(), [this, channel, url, details, finished] {
    auto& state = globals(context_);
    state.setCurrentIsTimeshifting(false);
    if (channel.hasCatchUp()) {
      logI(QStringLiteral("launchVideo: Channel ") + channel.name + QStringLiteral(" supports timeshift - ") +
           QString::number(channel.tvArchiveDuration) + QStringLiteral(" days archive available"));
      // A channel with catch-up starts at the present moment with no offset, so a shift left from
      // the previous channel does not carry over.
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

// The location fills what the record lacks: the provider of a channel known
// only by itself, the category and the channel's place in it. A record that
// names its provider is looked up with it (the catalogue's answer first) and
// plays even when the lookup finds nothing.
Future<Done> VideoControl::launchChannel(const ChannelLaunch& launch) {
  if (!context_.hasService<catalog::CatalogWindow>()) return done();
  auto& window = catalog::CatalogWindow::of(context_);
  auto& g = globals(context_);
  const catalog::XChannel channel = launch.channel;
  Promise<Done> finished;
  if (g.mvSelectionMode) {
    // A tile needs only a provider to build its URL, so this branch writes none of the playing
    // state. The provider found wins over the one in the record; with neither, or with one that
    // has no details, the toast tells the user. A failed lookup completes quietly.
    catalog::findChannelLocation(window.client(), window.service(), launch.providerName, channel)
        .then(
            guard_.get(),
            [this, launch, finished](const std::optional<catalog::ChannelLocation>& at) {
              const QString provider = at ? at->providerName : launch.providerName;
              const auto details = provider.isEmpty() ? std::nullopt : providerDetailsOf(provider);
              if (!details) {
                showToastShort(&context_, QStringLiteral("Cannot add channel: not found in current providers"));
                finished.complete(Done{});
                return;
              }
              forward(handleMultiViewSelection(playback_rules::buildLiveStreamUrl(*details, launch.channel),
                                               launch.channel),
                      guard_.get(), finished);
            },
            [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
    return finished.future();
  }
  if (auto* client = host()) client->setMediaTitle(channel.name);
  catalog::findChannelLocation(window.client(), window.service(), launch.providerName, channel)
      .then(
          guard_.get(),
          [this, launch, finished](const std::optional<catalog::ChannelLocation>& at) {
            ChannelLaunch located = launch;
            // A location at another provider is refused. If the record names A and the lookup
            // answers B, the launch keeps A with its own category and index, since B's category id
            // means nothing at A.
            if (at && (!launch.knowsProvider() || at->providerName == launch.providerName)) {
              located.providerName = at->providerName;
              located.categoryId = at->categoryIndex;
              located.channelIndex = at->channelIndex;
            }
            // Reached only when the record named no provider and the lookup found none.
            if (!located.knowsProvider()) {
              showToastShort(&context_, QStringLiteral("Unable to find ") + isolatedText(launch.channel.name) +
                                            QStringLiteral(" in current providers"));
              finished.complete(Done{});
              return;
            }
            auto& state = globals(context_);
            state.setCurrentProviderName(located.providerName);
            state.setCurrentCategoryIndex(located.categoryId);
            state.currentChannelName = located.channel.name;
            state.currentStreamId = located.channel.streamId;
            state.lastCategoryIdMap()[located.providerName] = located.categoryId;
            applyCategoryName(located.providerName, located.categoryId);
            state.setLastListType(QStringLiteral("tv"));
            auto& playback = state.playbackService();
            // An unknown index leaves the stored one untouched.
            if (located.channelIndex) playback.channelListIndex = *located.channelIndex;
            playback.categoryIndex = located.categoryId;
            // Has to follow applyCategoryName, which sets the name copied here.
            playback.categoryName = state.currentCategoryName().value_or(QString());
            playback.providerName = located.providerName;
            playback.listType = QStringLiteral("tv");
            // A failure is ignored here; startChannel saves again and logs its own.
            playback.saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});
            // An expanded guide in the browse drawer moves to the channel.
            if (auto& hooks = context_.service<ScreenHooks>(); hooks.guideFollowsChannel)
              hooks.guideFollowsChannel(QString::number(located.channel.streamId));
            forward(startChannel(located), guard_.get(), finished);
          },
          [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
  return finished.future();
}

}  // namespace app
