/*
 * Connects the sheets' replaceable functions to the window's playback, history, guide and proxy
 * services. The set lives in a per-window service, and filling it touches just the members still
 * empty, so functions put there beforehand stay in force. The defaults look up globals and
 * services when they are called, not when they are filled in, so they follow the channel and
 * provider of that moment. Leaving timeshift goes back through the set's own launch function, so a
 * replaced launch is used there too.
 */
#include "bottom_sheet/sheet_playback_ports.h"

#include <QDateTime>

#include "catalog/catalog_epg.h"
#include "dialogs/live_tv_history_dialog.h"
#include "playback/video_control.h"
#include "services/local_vod_proxy_manager.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::Done;
using toolkit::Future;

Future<Done> done() { return Future<Done>::ready({}); }

// The window's one set, filled at start.
struct SheetPlaybackPortsHolder {
  SheetPlaybackPorts ports;
};

}  // namespace

// Picks the record in three steps: the playing record if its stream id matches, then the history,
// then a record built from the bare channel. The first two bring back the provider and details the
// channel was started with; the last can only assume the playing provider and category.
ChannelLaunch SheetPlaybackPorts::relaunchOf(toolkit::WindowContext& context, const catalog::XChannel& channel) {
  const Globals& g = globals(context);
  if (g.currentChannel && g.currentChannel->channel.streamId == channel.streamId) return *g.currentChannel;
  // Two providers may number their channels alike: the playing provider's
  // entry first, then the newest.
  const QString provider = g.currentProviderName();
  const catalog::XChannelHistory* newest = nullptr;
  // The history is oldest first, so the walk runs backwards. With entries (id 7, provider A), then
  // (id 7, provider B), and A playing, B is remembered as the newest but the walk goes on and
  // returns A's entry. With a third provider playing, B's entry is used after the loop.
  for (auto it = g.channelHistory.crbegin(); it != g.channelHistory.crend(); ++it) {
    if (it->channel.streamId != channel.streamId) continue;
    if (it->providerName == provider) return ChannelLaunch::fromHistory(*it);
    if (!newest) newest = &*it;
  }
  if (newest) return ChannelLaunch::fromHistory(*newest);
  ChannelLaunch launch;
  launch.providerName = provider;
  launch.categoryId = g.currentCategoryIndex();
  launch.channel = channel;
  return launch;
}

// Can be called again without harm to members already set. The lambdas hold a plain pointer to the
// context, so they must not be called once the window's context is gone.
void SheetPlaybackPorts::fillDefaults(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  if (!launchChannel) {
    launchChannel = [window](const ChannelLaunch& launch) { return VideoControl::of(*window).launchChannel(launch); };
  }
  if (!retryPlayback) retryPlayback = [window] { VideoControl::of(*window).videoRetryIfAppropriate(); };
  // Returns a copy, so a caller can keep or walk the list while later launches change the history.
  if (!channelHistory) channelHistory = [window] { return globals(*window).channelHistory; };
  if (!clearChannelHistory) {
    clearChannelHistory = [window] {
      // The memory list is emptied at once, before the store is asked, so a sheet reading the
      // history right after the call sees it empty. Without a manager there is no store to clear
      // and the step counts as complete.
      globals(*window).channelHistory.clear();
      auto* manager = window->service<WatchHistoryService>().manager();
      if (!manager) return done();
      return manager->clearChannelHistory().map([](const int64_t&) { return Done{}; });
    };
  }
  // The timeshift steps need the playing provider's details; without them
  // (nothing playing from a provider) a step does nothing.
  auto details = [window]() { return globals(*window).currentProviderDetails; };
  if (!isInTimeshiftMode) isInTimeshiftMode = [window] { return globals(*window).currentIsTimeshifting(); };
  if (!timeshiftPositionString) {
    timeshiftPositionString = [window] { return VideoControl::of(*window).getCurrentTimeshiftPositionString(); };
  }
  if (!timeshiftPositionSeconds) {
    timeshiftPositionSeconds = [window] { return VideoControl::of(*window).getCurrentTimeshiftPositionSeconds(); };
  }
  if (!timeshiftTime) {
    timeshiftTime = [window]() -> std::optional<int64_t> {
      const auto at = VideoControl::of(*window).timeshiftPositionTime();
      if (!at) return std::nullopt;
      return at->toSecsSinceEpoch();
    };
  }
  if (!currentProgramInfo) {
    currentProgramInfo = [window](const catalog::XChannel& channel) {
      return VideoControl::of(*window).getCurrentProgramInfo(channel);
    };
  }
  if (!seekToTimeshiftTime) {
    // The playing provider's details are fetched at each call, so a provider change after the
    // filling is respected.
    seekToTimeshiftTime = [window, details](int64_t targetSecs, const catalog::XChannel& channel) {
      const auto d = details();
      if (!d) return done();
      return VideoControl::of(*window).moveToTimeshiftTime(QDateTime::fromSecsSinceEpoch(targetSecs), channel, *d);
    };
  }
  if (!rewindTimeshift) {
    // The returned future is ready as soon as the call returns, with or without details, so it
    // does not tell a caller when playback has reached the new position. Fast forward below
    // behaves the same way, while the jumps hand back the player's own future.
    rewindTimeshift = [window, details](int seconds, const catalog::XChannel& channel) {
      if (const auto d = details()) VideoControl::of(*window).rewindTimeshift(seconds, channel, *d);
      return done();
    };
  }
  if (!fastForwardTimeshift) {
    fastForwardTimeshift = [window, details](const catalog::XChannel& channel) {
      if (const auto d = details()) VideoControl::of(*window).fastForwardTimeshift(channel, *d);
      return done();
    };
  }
  if (!jumpToTimeshiftPosition) {
    jumpToTimeshiftPosition = [window, details](double fraction, const catalog::XChannel& channel) {
      const auto d = details();
      if (!d) return done();
      return VideoControl::of(*window).jumpToTimeshiftPosition(channel, *d, fraction);
    };
  }
  if (!jumpToCurrentProgramStart) {
    jumpToCurrentProgramStart = [window, details](const catalog::XChannel& channel) {
      const auto d = details();
      if (!d) return done();
      return VideoControl::of(*window).jumpToCurrentProgramStart(channel, *d);
    };
  }
  if (!jumpToPreviousProgramStart) {
    jumpToPreviousProgramStart = [window, details](const catalog::XChannel& channel) {
      const auto d = details();
      if (!d) return done();
      return VideoControl::of(*window).jumpToPreviousProgramStart(channel, *d);
    };
  }
  if (!exitTimeshiftMode) {
    exitTimeshiftMode = [window](const catalog::XChannel& channel) {
      toolkit::Promise<Done> finished;
      // The order is leave timeshift, clear the flag, then launch, so the flag is already off when
      // the launch function runs. The relaunch record is chosen at that point, from the state
      // after the exit. The channel is captured by value because the callback can outlive the
      // caller's reference, and the promise is completed from the launch's callback, so the caller
      // waits for both steps.
      VideoControl::of(*window).exitTimeshiftMode().then(&window->navigator(), [window, channel, finished](const Done&) {
        globals(*window).setCurrentIsTimeshifting(false);
        sheetPlaybackPorts(*window).launchChannel(relaunchOf(*window, channel)).then(&window->navigator(),
                                                                [finished](const Done&) { finished.complete({}); });
      });
      return finished.future();
    };
  }
  if (!showLiveTvHistoryDialog) {
    showLiveTvHistoryDialog = [window](const catalog::XChannel& channel, std::function<void()> onClose) {
      LiveTVHistoryDialog::show(*window, channel, globals(*window).currentProviderName(), std::move(onClose));
    };
  }
  if (!programAt) {
    programAt = [window](const catalog::XChannel& channel, int64_t atSecs) {
      return catalog::catalogGetProgramAt(catalog::guideClientOf(*window), channel,
                                          QDateTime::fromSecsSinceEpoch(atSecs));
    };
  }
  if (!resumePlexChannel) {
    resumePlexChannel = [](const catalog::XChannel&, const std::optional<QString>&) { return Future<bool>::ready(false); };
  }
  if (!cacheSnapshotFor) {
    cacheSnapshotFor = [window](const QString& mediaId) {
      return LocalVodProxyManager::instance(*window).cacheSnapshotFor(mediaId);
    };
  }
  if (!showNextEpisode) {
    showNextEpisode = [window] {
      // The user asked: no countdown, and a cancelled offer does not hold it back.
      auto& hooks = window->service<PlaybackHooks>();
      // Plex playback without its own hook falls through to the general offer below, then to the
      // series dialog; with no hook set the request does nothing.
      if (hooks.plexPlayback() && hooks.plexOfferNextEpisode) {
        hooks.plexOfferNextEpisode(false, true);
        return;
      }
      if (hooks.offerNextEpisode) hooks.offerNextEpisode(false, true, true);
      else if (hooks.showNextEpisodeDialogIfSeries) hooks.showNextEpisodeDialogIfSeries();
    };
  }
}

SheetPlaybackPorts& sheetPlaybackPorts(toolkit::WindowContext& context) {
  return context.service<SheetPlaybackPortsHolder>().ports;
}

}  // namespace app
