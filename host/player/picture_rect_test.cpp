/*
 * Feeds PictureRect areas, pictures and scales, then checks the exact rectangle and, apart from
 * the table, that sides are even and the shape survives. One row takes its scale from FitScale, so
 * the grid and the painter's geometry are tested together.
 */
#include "picture_rect.h"

#include <gtest/gtest.h>

#include "multiview_grid.h"

namespace orvel::player {
namespace {

struct Case {
  const char* what;
  QSize area;
  QSize picture;
  float scale;
  QRect expected;
};

TEST(PictureRectTest, KeepsThePicturesShapeWithEvenSidesCentred) {
  // The top-right cell is 955x535. Height sets the scale, 535 / 360 = 1.486, since the width would
  // allow 955 / 640 = 1.492.
  const CellRect tile = GetGridCellRect(1920, 1080, 4, 1);
  const float tileScale = FitScale(tile.width(), tile.height(), 640, 360);
  const Case cases[] = {
      // 16:9 in the window's video area below its title band: 1866.7 wide.
      {"1080p letterboxed", {1920, 1050}, {1920, 1080}, 0.f, {27, 0, 1866, 1050}},
      {"640x360 fitted", {1280, 690}, {640, 360}, 0.f, {27, 0, 1226, 690}},
      {"4:3 pillarboxed", {1920, 1050}, {640, 480}, 0.f, {260, 0, 1400, 1050}},
      {"odd fitted width rounded down", {1921, 1080}, {1921, 1080}, 0.f, {1, 0, 1920, 1080}},
      // A tile's fit scale gives 951.1x535: odd both ways.
      {"tile at its fit scale", {tile.width(), tile.height()}, {640, 360}, tileScale, {3, 1, 950, 534}},
      {"scale within the area", {1920, 1080}, {640, 360}, 1.5f, {480, 270, 960, 540}},
      {"scale beyond the area fits", {1920, 1050}, {1920, 1080}, 1.f, {27, 0, 1866, 1050}},
      {"no room", {1, 1}, {640, 360}, 0.f, {}},
      {"no picture", {1920, 1080}, {}, 0.f, {}},
  };
  for (const Case& c : cases) {
    const QRect rect = PictureRect(c.area, c.picture, c.scale);
    EXPECT_EQ(rect, c.expected) << c.what << ": " << rect.x() << "," << rect.y() << " " << rect.width() << "x"
                                << rect.height();
    // Empty results have no shape to compare, and a zero height would divide by zero below.
    if (rect.isEmpty()) continue;
    EXPECT_EQ(rect.width() % 2, 0) << c.what;
    EXPECT_EQ(rect.height() % 2, 0) << c.what;
    const double shape = double(c.picture.width()) / c.picture.height();
    // The tolerance allows for about 2 px lost to even rounding: 1866x1050 has ratio 1.7771
    // against 1.7778, well within the 0.0054 allowed.
    EXPECT_NEAR(double(rect.width()) / rect.height(), shape, 2.0 / rect.height() * shape + 0.002) << c.what;
  }
}

}  // namespace
}  // namespace orvel::player
