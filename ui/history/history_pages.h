#pragma once
// The history and diagnostics pages on the window's navigator, by route:
//   "/watch_history"         WatchHistoryDialog
//   "/debug_log"             DebugLogViewer
//   "/epg_coverage_debug"    EpgCoverageDebugPage
//   "/debug_cache"           DebugCachePage
// None takes an argument. Registering also hooks the process's performance
// log to the UI logger (once). GUI thread only.
#include <QString>

namespace toolkit {
class WindowContext;
}

namespace app {

inline const QString kDebugLogRoute = QStringLiteral("/debug_log");
inline const QString kEpgCoverageDebugRoute = QStringLiteral("/epg_coverage_debug");
inline const QString kDebugCacheRoute = QStringLiteral("/debug_cache");

void registerHistoryPages(toolkit::WindowContext& context);
// The route of a right-drawer page name ("DebugLogViewer", ...); "" for others.
QString historyPageRoute(const QString& drawerPage);

}  // namespace app
