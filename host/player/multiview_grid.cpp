/*
 * Halves the client area into tile cells, pulling each inner edge back 5 px to leave the gap, and
 * finds the scale at which a video fits a cell.
 */
#include "multiview_grid.h"

#include <algorithm>

namespace orvel::player {

CellRect GetGridCellRect(int W, int H, size_t count, size_t index) {
  // Integer halves drop an odd pixel, which the right and bottom cells regain by ending at W and
  // H: 1281 gives 0 to 635 and 645 to 1281.
  const int halfW = W / 2, halfH = H / 2;
  const CellRect topLeft{0, 0, halfW - 5, halfH - 5};
  const CellRect topRight{halfW + 5, 0, W, halfH - 5};
  const CellRect bottomLeft{0, halfH + 5, halfW - 5, H};
  const CellRect bottomRight{halfW + 5, halfH + 5, W, H};
  switch (count) {
    case 0:
    case 1:
      return {0, 0, W, H};
    case 2:
      return index == 0 ? CellRect{0, 0, halfW - 5, H} : CellRect{halfW + 5, 0, W, H};
    case 3:
      if (index == 0) return {0, 0, W, halfH - 5};
      return index == 1 ? bottomLeft : bottomRight;
    default:
      switch (index) {
        case 0: return topLeft;
        case 1: return topRight;
        case 2: return bottomLeft;
        default: return bottomRight;
      }
  }
}

float FitScale(int cellWidth, int cellHeight, unsigned videoWidth, unsigned videoHeight) {
  if (cellWidth < 1 || cellHeight < 1 || videoWidth == 0 || videoHeight == 0) return 0.f;
  // The smaller ratio keeps both sides inside the cell.
  return std::min(static_cast<float>(cellHeight) / static_cast<float>(videoHeight),
                  static_cast<float>(cellWidth) / static_cast<float>(videoWidth));
}

}  // namespace orvel::player
