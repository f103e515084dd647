/*
 * Hands one window's navigator a factory for each history and diagnostics route; a factory builds
 * a fresh page bound to the window it was registered with. A separate lookup turns three drawer
 * page names into their routes.
 */
#include "history/history_pages.h"

#include "debug/debug_cache_page.h"
#include "debug/debug_log_viewer.h"
#include "debug/epg_coverage_debug_page.h"
#include "debug/performance_log.h"
#include "history/watch_history_dialog.h"
#include "navigator/navigator.h"
#include "window_context/window_context.h"

namespace app {

void registerHistoryPages(toolkit::WindowContext& context) {
  PerformanceLog::install();
  toolkit::Navigator& navigator = context.navigator();
  // The factories can run long after this function has returned, so they capture a pointer to the
  // window, which must outlive them.
  toolkit::WindowContext* window = &context;
  navigator.registerPage(kWatchHistoryRoute, [window](const QVariant&) -> QWidget* { return new WatchHistoryDialog(*window); });
  navigator.registerPage(kDebugLogRoute, [window](const QVariant&) -> QWidget* { return new DebugLogViewer(*window); });
  navigator.registerPage(kEpgCoverageDebugRoute,
                         [window](const QVariant&) -> QWidget* { return new EpgCoverageDebugPage(*window); });
  navigator.registerPage(kDebugCacheRoute, [window](const QVariant&) -> QWidget* { return new DebugCachePage(*window); });
}

// The watch history page has no drawer name here: asking for it gives the empty route, like an
// unknown name.
QString historyPageRoute(const QString& drawerPage) {
  if (drawerPage == QLatin1String("DebugLogViewer")) return kDebugLogRoute;
  if (drawerPage == QLatin1String("EpgCoverageDebugPage")) return kEpgCoverageDebugRoute;
  if (drawerPage == QLatin1String("DebugCachePage")) return kDebugCacheRoute;
  return {};
}

}  // namespace app
