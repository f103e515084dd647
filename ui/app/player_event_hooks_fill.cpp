#include "app/player_event_hooks_fill.h"

#include "services/window_data_transfer.h"
#include "history/watch_history_manager.h"
#include "history/watch_history_service.h"
#include "home/main_home_page.h"
#include "services/player_event_hooks.h"
#include "window_context/window_context.h"

namespace app {

PlayerEventHooks windowPlayerEventHooks(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  PlayerEventHooks hooks;
  // The history opens lazily; each write asks it to (it opens once).
  hooks.historyAvailable = [window] { return window->service<WatchHistoryService>().manager() != nullptr; };
  hooks.recordMovie = [window](const QString& provider, const QString& title, int64_t movieId, int64_t positionMs,
                               std::optional<int64_t> durationMs) {
    WatchHistoryManager* history = window->service<WatchHistoryService>().manager();
    if (!history) return toolkit::Future<toolkit::Done>::ready({});
    history->initialize();
    if (durationMs) history->noteMovieDuration(provider, title, *durationMs);
    return history->updateMovieHistory(provider, title, std::nullopt, movieId, positionMs);
  };
  hooks.recordEpisode = [window](const PlayerEventHooks::EpisodeProgress& p) {
    WatchHistoryManager* history = window->service<WatchHistoryService>().manager();
    if (!history) return toolkit::Future<toolkit::Done>::ready({});
    history->initialize();
    if (p.durationMs) history->noteEpisodeDuration(p.seriesTitle, p.season, p.episode, p.provider, *p.durationMs);
    return history->updateEpisodeHistory(p.seriesTitle, p.season, p.episode, p.provider, p.positionMs, std::nullopt,
                                         p.episodeTitle, p.watched);
  };
  hooks.multiViewOn = [window] {
    MyHomePage* home = window->service<HomePageRef>().state;
    return home && home->multiViewOn();
  };
  hooks.setMultiView = [window](bool on) {
    MyHomePage* home = window->service<HomePageRef>().state;
    if (!home) return;
    if (on) home->enableMultiViewMode();
    else home->disableMultiViewMode();
  };
  hooks.openSettingsDrawer = [window] {
    if (MyHomePage* home = window->service<HomePageRef>().state) home->handleRightArrow();
  };
  hooks.openListLevels = [window] {
    if (MyHomePage* home = window->service<HomePageRef>().state) home->handleLeftArrow();
  };
  hooks.windowData = [window](const std::string& method, const toolkit::codec::EncodableValue& args) {
    WindowDataTransfer::of(*window).handleMethodCall(method, args);
  };
  return hooks;
}

}  // namespace app
