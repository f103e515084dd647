#pragma once
// Where a new window goes beside the window that asked for it: to the right,
// else to the left, else below, each with a gap that grows with the free room
// of the work area, else at a large offset kept on the work area.
// Pure; all divisions drop the fraction toward zero.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace orvel::window {

enum class PlacementSide { right, left, below, offset };

struct Placement {
  QPoint origin;
  PlacementSide side;
  int gapX = 0, gapY = 0;  // the gap used (gapY only below and for the offset)
};

// `current` is the asking window's frame in screen coordinates (right and
// bottom exclusive, as left + width), `size` the new window's size.
Placement PlaceNewWindow(const QRect& current, const QSize& size, const QRect& workArea);

// A window's frame kept on the work area: no wider or taller than it (a
// large scale factor makes the default size bigger than the screen), moved
// inside it where it sticks out. `window` and `workArea` in the same
// (logical) coordinates; an empty work area leaves the window as it is.
QRect FitIntoWorkArea(const QRect& window, const QRect& workArea);

}  // namespace orvel::window
