/*
 * Orders programme events by start time, working on its by-value parameter so that the caller's
 * list keeps its own order.
 */
#include "guide/epg_window_cache.h"

#include <algorithm>

namespace app::guide {

QList<catalog::EpgEventDto> sortedByStart(QList<catalog::EpgEventDto> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const catalog::EpgEventDto& a, const catalog::EpgEventDto& b) { return a.start < b.start; });
  return events;
}

}  // namespace app::guide
