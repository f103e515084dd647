/*
 * Pure geometry for new and oversized windows. PlaceNewWindow tries right, left and below in turn
 * and takes the first spot that fits, falling back to a diagonal offset; FitIntoWorkArea shrinks a
 * frame first and then moves it.
 */
#include "window/window_placement.h"

#include <algorithm>

namespace orvel::window {

Placement PlaceNewWindow(const QRect& current, const QSize& size, const QRect& workArea) {
  const int left = current.x(), top = current.y();
  // Computed by hand because QRect::right() and bottom() give the last pixel inside, one less than
  // these exclusive edges.
  const int right = current.x() + current.width(), bottom = current.y() + current.height();
  const int workLeft = workArea.x(), workTop = workArea.y();
  const int workRight = workArea.x() + workArea.width(), workBottom = workArea.y() + workArea.height();
  const int w = size.width(), h = size.height();
  const int freeX = workArea.width() - w, freeY = workArea.height() - h;

  // For 800-wide windows on a 1920-wide area the gap is 1120 / 8 = 140. A window at x = 100 ends
  // at 900, and 900 + 140 + 800 = 1840 fits, so the new one goes to x = 1040.
  const int sideGap = std::clamp(freeX / 8, 50, 200);
  if (right + sideGap + w <= workRight) return {{right + sideGap, top}, PlacementSide::right, sideGap};
  if (left - w - sideGap >= workLeft) return {{left - w - sideGap, top}, PlacementSide::left, sideGap};
  const int belowGap = std::clamp(freeY / 6, 60, 150);
  if (bottom + belowGap + h <= workBottom) return {{left, bottom + belowGap}, PlacementSide::below, 0, belowGap};

  const int dx = std::clamp(freeX / 4, 100, 400), dy = std::clamp(freeY / 4, 80, 300);
  int x = left + dx, y = top + dy;
  if (x + w > workRight) x = workLeft + 50;
  if (y + h > workBottom) y = workTop + 50;
  return {{x, y}, PlacementSide::offset, dx, dy};
}

QRect FitIntoWorkArea(const QRect& window, const QRect& workArea) {
  if (workArea.isEmpty()) return window;
  // Shrinking first keeps each upper bound below from falling under its lower one, which
  // std::clamp requires.
  QSize size = window.size().boundedTo(workArea.size());
  int x = std::clamp(window.x(), workArea.left(), workArea.left() + workArea.width() - size.width());
  int y = std::clamp(window.y(), workArea.top(), workArea.top() + workArea.height() - size.height());
  return QRect(QPoint(x, y), size);
}

}  // namespace orvel::window
