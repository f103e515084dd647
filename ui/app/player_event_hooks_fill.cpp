/*
 * Binds the host's player events to what this window has: its watch history, its home shell and
 * its data transfer. The hooks capture a pointer to the window and look up what they need when
 * they run, so a shell mounted or gone since then is taken as it is; the window must outlive them.
 * One function returns its hooks to the caller, the other writes into the window's shared
 * ScreenHooks.
 */
#include "app/player_event_hooks_fill.h"

#include "browse/list_levels.h"
#include "catalog/window_data_transfer.h"
#include "playback/video_control.h"
#include "ports/screen_hooks.h"
#include "ports/shell_screens.h"
#include "services/player_event_hooks.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "window_context/window_context.h"

namespace app {

PlayerEventHooks windowPlayerEventHooks(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  PlayerEventHooks hooks;
  // The history opens lazily; each write asks it to (it opens once).
  hooks.historyAvailable = [window] { return window->service<WatchHistoryService>().manager() != nullptr; };
  // Without a history the write counts as done, so a caller waiting on the future goes on. A known
  // duration is noted before the position is updated.
  hooks.recordMovie = [window](const QString& provider, const QString& title, int64_t movieId, int64_t positionMs,
                               std::optional<int64_t> durationMs) {
    WatchHistoryManager* history = window->service<WatchHistoryService>().manager();
    if (!history) return toolkit::Future<toolkit::Done>::ready({});
    history->initialize();
    if (durationMs) history->noteMovieDuration(provider, title, *durationMs);
    return history->updateMovieHistory(provider, title, std::nullopt, movieId, positionMs);
  };
  // Follows the same order as a film: open the history, note the duration if there is one, then
  // update.
  hooks.recordEpisode = [window](const PlayerEventHooks::EpisodeProgress& p) {
    WatchHistoryManager* history = window->service<WatchHistoryService>().manager();
    if (!history) return toolkit::Future<toolkit::Done>::ready({});
    history->initialize();
    if (p.durationMs) history->noteEpisodeDuration(p.seriesTitle, p.season, p.episode, p.provider, *p.durationMs);
    return history->updateEpisodeHistory(p.seriesTitle, p.season, p.episode, p.provider, p.positionMs, std::nullopt,
                                         p.episodeTitle, p.watched);
  };
  // False as well when no home shell is registered.
  hooks.multiViewOn = [window] {
    ShellScreens* home = window->service<ShellScreensRef>().get();
    return home && home->shellMultiViewOn();
  };
  hooks.setMultiView = [window](bool on) {
    // The lookup gives null while no home shell is mounted; the request is then dropped.
    ShellScreens* home = window->service<ShellScreensRef>().get();
    if (!home) return;
    if (on) home->enableMultiViewMode();
    else home->disableMultiViewMode();
  };
  hooks.openSettingsDrawer = [window] {
    if (ShellScreens* home = window->service<ShellScreensRef>().get()) home->handleRightArrow();
  };
  hooks.windowData = [window](const std::string& method, const toolkit::codec::EncodableValue& args) {
    WindowDataTransfer::of(*window).handleMethodCall(method, args);
  };
  // Adds the search text and about hooks, so the returned set includes them.
  addShellRequestHooks(context, hooks);
  return hooks;
}

void fillScreenHooks(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  ScreenHooks& hooks = context.service<ScreenHooks>();
  hooks.guideFollowsChannel = [window](const QString& streamId) {
    browse::ListLevels::syncGuideWithChannelIfExpanded(*window, streamId);
  };
  hooks.launchChannel = [window](const ChannelLaunch& launch) { VideoControl::of(*window).launchChannel(launch); };
}

}  // namespace app
