#pragma once
// The options sheet of one movie's history entry (the movie details page
// opens it): "Mark as Watched" / "Mark as Unwatched", and "Clear Progress"
// while the entry has a position. Each row closes the sheet first, then
// calls its own callback: the watched row with the opposite of the entry's
// flag, the clear row its clear-progress callback (by default: the window's
// history manager stores progress 0 for the entry, the flag kept).
// Nothing happens for no entry. GUI thread only; the route owns the sheet.
#include <functional>
#include <optional>

#include "records/watch_history_item.h"

namespace toolkit {
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

struct WatchHistoryUI {
  static toolkit::Route* showWatchOptionsMenu(toolkit::WindowContext& context,
                                              const std::optional<MovieWatchHistoryItem>& entry,
                                              std::function<void(bool watched)> onWatchedChanged,
                                              std::function<void()> onClearProgress = {});
};

}  // namespace app
