#pragma once
// Geometry of the multiview grid and the fit factor of a tile's video. Pure
// functions.
#include <QRect>

namespace orvel::player {

// Tiles multiview holds at most: the grid has four cells, and a further
// tile would lie over the fourth, playing unseen.
inline constexpr size_t kMaxMultiViewTiles = 4;

// Cell of tile `index` among `count` tiles in a W x H client area, as
// (left, top, right, bottom): one tile fills it; two split it left/right;
// three put the first across the top half; four or more form a 2 x 2 grid
// whose bottom-right cell also takes every tile beyond the fourth. Cells are
// 10 px apart, without outer margin.
struct CellRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  QRect toQRect() const { return QRect(left, top, width(), height()); }
  bool operator==(const CellRect&) const = default;
};
CellRect GetGridCellRect(int width, int height, size_t count, size_t index);

// min(cellHeight / videoHeight, cellWidth / videoWidth), or 0 when any size
// is unknown (0 lets the painter fit automatically).
float FitScale(int cellWidth, int cellHeight, unsigned videoWidth, unsigned videoHeight);

}  // namespace orvel::player
