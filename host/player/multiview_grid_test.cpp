/*
 * Checks the cell table for one to five tiles and the fit factor for both limiting sides and for
 * sizes of zero.
 */
#include "multiview_grid.h"

#include <gtest/gtest.h>

namespace orvel::player {
namespace {

// For 1280x690 the halves are 640 and 345, so the inner edges fall at 635 and 645 across and at
// 340 and 350 down.
TEST(MultiviewGridTest, CellsForOneToFiveTiles) {
  struct Case {
    int w, h;
    size_t n, i;
    CellRect cell;
  } cases[] = {
      {1280, 690, 1, 0, {0, 0, 1280, 690}},
      {1280, 690, 2, 0, {0, 0, 635, 690}},
      {1280, 690, 2, 1, {645, 0, 1280, 690}},
      {1280, 690, 3, 0, {0, 0, 1280, 340}},
      {1280, 690, 3, 1, {0, 350, 635, 690}},
      {1280, 690, 3, 2, {645, 350, 1280, 690}},
      {1280, 690, 4, 0, {0, 0, 635, 340}},
      {1280, 690, 4, 1, {645, 0, 1280, 340}},
      {1280, 690, 4, 2, {0, 350, 635, 690}},
      {1280, 690, 4, 3, {645, 350, 1280, 690}},
      {1280, 690, 5, 4, {645, 350, 1280, 690}},  // a fifth tile lies over the fourth
      {1281, 691, 4, 0, {0, 0, 635, 340}},        // integer halves
      {1281, 691, 4, 3, {645, 350, 1281, 691}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetGridCellRect(c.w, c.h, c.n, c.i), c.cell) << c.w << "x" << c.h << " n=" << c.n << " i=" << c.i;
  }
}

TEST(MultiviewGridTest, FitScaleTakesTheTighterSideAndZeroWhenUnknown) {
  // Height limits here, 0.315 against 0.331 by width; in the next case width does, 1.875 against
  // 8.33.
  EXPECT_FLOAT_EQ(FitScale(635, 340, 1920, 1080), 340.f / 1080.f);
  EXPECT_FLOAT_EQ(FitScale(300, 1000, 160, 120), 300.f / 160.f);
  EXPECT_EQ(FitScale(635, 340, 0, 1080), 0.f);
  EXPECT_EQ(FitScale(0, 340, 1920, 1080), 0.f);
}

}  // namespace
}  // namespace orvel::player
