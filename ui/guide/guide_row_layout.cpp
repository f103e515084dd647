/*
 * Lays out a row by walking its events in start order with a cursor that marks how far the strip
 * is filled. Each step may add a gap up to the event, then the event's visible part, and moves the
 * cursor on. `nowLineX` maps the present time onto the same slot scale, offset by the channel
 * column.
 */
#include "guide/guide_row_layout.h"

#include <algorithm>

#include "guide/epg_window_cache.h"
#include "guide/guide_operations.h"

namespace app::guide {

QList<GuideCell> layoutGuideRow(const GuideRowInput& in) {
  QList<GuideCell> cells;
  // No slots gives zero width instead of a division by zero.
  const double slotWidth = in.slotCount > 0 ? in.stripWidth / in.slotCount : 0;
  if (!in.events || in.events->isEmpty()) {
    GuideCell cell;
    cell.programme = true;
    cell.width = std::max(0.0, in.stripWidth);
    cell.title = in.channelName.size() > 30 ? in.channelName : kInformationUnavailable;
    cells.append(cell);
    return cells;
  }
  const qint64 windowStart = in.windowStart.toSecsSinceEpoch();
  const qint64 windowEnd = in.windowEnd.toSecsSinceEpoch();
  const qint64 now = in.now.toSecsSinceEpoch();
  // With 600 px over 3 slots a slot is 200 px, so 900 seconds give 100 px.
  const auto perSecond = [slotWidth](qint64 seconds) { return double(seconds) / 1800.0 * slotWidth; };
  qint64 cursor = windowStart;
  double used = 0;
  // The cursor only moves forward, so an earlier event met after a later one would be lost without
  // sorting.
  for (const auto& event : sortedByStart(*in.events)) {
    if (cursor >= windowEnd) break;
    const qint64 start = event.startSecs();
    const qint64 end = event.endSecs();
    if (end < windowStart || start > windowEnd) continue;
    const qint64 from = std::max(start, cursor);
    const qint64 to = std::min(end, windowEnd);
    // Nothing is left to show when earlier cells already reach this event's end.
    if (to <= cursor) continue;
    if (from > cursor) {
      GuideCell gap;
      gap.width = perSecond(from - cursor);
      used += gap.width;
      cells.append(gap);
      cursor = from;
    }
    GuideCell cell;
    cell.programme = true;
    cell.title = event.title;
    cell.width = perSecond(to - cursor);
    // Focus follows the window start, not the present time. An event ending exactly at the start
    // is not focused.
    cell.focused = in.selected && start <= windowStart && windowStart < end;
    cell.live = cell.focused && in.playingHere && start <= now && now < end;
    used += cell.width;
    cells.append(cell);
    cursor = to;
  }
  if (cursor < windowEnd) {
    GuideCell rest;
    // Taken from the strip's width rather than the seconds, so the cells add up to the strip
    // despite rounding.
    rest.width = std::max(0.0, in.stripWidth - used);
    cells.append(rest);
  }
  return cells;
}

std::optional<double> nowLineX(double width, double height, const QDateTime& now, const QDateTime& windowStart,
                               int slotCount) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const double grid = std::max(width - kChannelColumnWidth, 0.0);
  const QDateTime windowEnd = windowStart.addSecs(qint64(slotCount) * kSlotMinutes * 60);
  // The end is exclusive. With no slots the window is empty and this returns before the division
  // below.
  if (grid <= 0 || now < windowStart || now >= windowEnd) return std::nullopt;
  const qint64 seconds = windowStart.secsTo(now);
  // 30 minutes into 4 slots is 0.25, so at a width of 1040 the line is at 240 + 800 * 0.25 = 440.
  const double fraction = std::clamp(double(seconds) / 60.0 / double(slotCount * kSlotMinutes), 0.0, 1.0);
  return kChannelColumnWidth + grid * fraction;
}

}  // namespace app::guide
