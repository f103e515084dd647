#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QWheelEvent>

#include "lists/fixed_extent_list.h"
#include "lists/positioned_list.h"
#include "lists/poster_grid.h"

namespace toolkit {
namespace {

struct ListsFixture : ::testing::Test {
  FakeClock clock;
  AnimationSwitch animations{true};
  ScrollController controller{clock, animations};
};

TEST_F(ListsFixture, HundredThousandRowsScrolledToTheMiddlePaintOnlyVisibleRows) {
  FixedExtentList list(&controller, 50);
  std::set<int> painted;
  list.setRowPainter([&](QPainter&, const QRect&, int index) { painted.insert(index); });
  list.resize(300, 500);
  list.setItemCount(100000);
  list.show();
  EXPECT_DOUBLE_EQ(controller.maxExtent(), 100000 * 50.0 - 500);
  controller.jumpTo(50000 * 50.0 + 20);  // part of row 50010 shows at the bottom
  painted.clear();
  list.grab();
  std::set<int> expected;
  for (int i = 50000; i <= 50010; ++i) expected.insert(i);
  EXPECT_EQ(painted, expected);
  EXPECT_EQ(list.indexAt(0), 50000);
  EXPECT_EQ(list.indexAt(499), 50010);
}

TEST_F(ListsFixture, WheelMovesOneFixedStepPerEventWithDirectionalThrottle) {
  controller.attach(500, 5000);  // max extent 4500
  struct Step {
    int after_ms;  // advance the clock first
    double delta;
    double offset;  // offset after the event
  };
  const Step steps[] = {
      {0, 120, 50},   // a notch moves one row
      {5, 3, 50},     // same direction within 12 ms: dropped
      {15, 3, 100},   // 20 ms after the applied step: moves again
      {5, -120, 50},  // the other direction is never throttled
      {20, -500, 0},
      {20, -1, 0},  // at the top: nothing
  };
  for (const auto& s : steps) {
    clock.advance(Millis(s.after_ms));
    controller.pointerScroll(s.delta);
    EXPECT_DOUBLE_EQ(controller.offset(), s.offset) << "delta " << s.delta;
  }
  EXPECT_EQ(clock.pendingTimers(), 0);  // the refused step at the top started no throttle

  controller.jumpTo(4480);  // 20 px above the end: clamped to the end
  controller.pointerScroll(1);
  EXPECT_DOUBLE_EQ(controller.offset(), 4500);
}

TEST_F(ListsFixture, WheelEventsOfTheWidgetScrollDownForNegativeAngles) {
  FixedExtentList list(&controller, 50);
  list.resize(200, 100);
  list.setItemCount(100);
  list.show();
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&list, &wheel);
  EXPECT_DOUBLE_EQ(controller.offset(), 50);
}

TEST_F(ListsFixture, AnimatedScrollFollowsTheFakeClockOrJumpsWhenSwitchedOff) {
  controller.attach(500, 10000);
  controller.animateTo(1000, Millis(200));
  EXPECT_DOUBLE_EQ(controller.offset(), 0);
  clock.advance(Millis(96));
  const double halfway = controller.offset();
  EXPECT_GT(halfway, 500);  // ease-out: more than half the way at half the time
  EXPECT_LT(halfway, 1000);
  clock.advance(Millis(200));
  EXPECT_DOUBLE_EQ(controller.offset(), 1000);
  EXPECT_FALSE(controller.isAnimating());

  animations.setEnabled(false);
  controller.animateTo(9999, Millis(200));  // clamped, at once
  EXPECT_DOUBLE_EQ(controller.offset(), 9500);
}

TEST_F(ListsFixture, OffsetsRememberedUnderTheStorageKeyAndClampedOnAttach) {
  ScrollOffsetStore store;
  controller.setStorage(&store, "firstList-1-tv-A");
  controller.attach(500, 5000);
  controller.jumpTo(1234);
  ScrollController again(clock, animations);
  again.setStorage(&store, "firstList-1-tv-A");
  EXPECT_DOUBLE_EQ(again.offset(), 1234);
  again.attach(500, 1000);  // the content shrank meanwhile
  EXPECT_DOUBLE_EQ(again.offset(), 500);
  ScrollController other(clock, animations);
  other.setStorage(&store, "firstList-1-vods-A");
  EXPECT_DOUBLE_EQ(other.offset(), 0);
}

TEST_F(ListsFixture, PositionedListReportsVisiblePositionsAndScrollsToAnIndex) {
  enum { kHeader = 0, kRow = 1 };
  PositionedList list(&controller);
  std::vector<int> kinds;
  for (int i = 0; i < 1000; ++i) kinds.push_back(i % 10 == 0 ? kHeader : kRow);  // 30 + 9 * 50 per group
  list.setRows(kinds, {{kHeader, 30.0}, {kRow, 50.0}});
  list.resize(200, 400);
  list.show();
  int changes = 0;
  QObject::connect(&list, &PositionedList::positionsChanged, [&] { ++changes; });

  list.scrollToIndex(25);  // group 2 starts at 960; row 25 = 960 + 30 + 4 * 50
  EXPECT_DOUBLE_EQ(controller.offset(), 1190);
  auto positions = list.itemPositions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), (ItemPosition{25, 0.0, 50.0 / 400}));
  EXPECT_EQ(positions.back().index, 33);  // 400 px: rows 25..29, header 30, rows 31 to 33 (partly)
  EXPECT_DOUBLE_EQ(positions.back().trailingEdge, (1620.0 - 1190) / 400);
  EXPECT_GT(changes, 0);

  list.scrollToIndex(30, 0.5);  // the header 30 at the middle
  EXPECT_DOUBLE_EQ(list.rowTop(30), 1440);
  EXPECT_DOUBLE_EQ(controller.offset(), 1440 - 200);
  EXPECT_EQ(list.indexAt(200), 30);
}

TEST_F(ListsFixture, PosterGridGeometryMovesAndVisibleTiles) {
  PosterGrid grid(&controller);
  grid.setLayout(GridLayout{6, 0.6, 16, QMarginsF(24, 12, 24, 24)});
  grid.resize(1920, 1080);
  grid.setItemCount(40);  // 7 rows, the last with 4 tiles
  grid.show();
  EXPECT_NEAR(grid.tileWidth(), 298.67, 0.01);
  EXPECT_NEAR(grid.tileHeight(), 497.78, 0.01);
  EXPECT_NEAR(grid.rowPitch(), 513.78, 0.01);

  std::set<int> painted;
  grid.setTilePainter([&](QPainter&, const QRectF&, int index, bool) { painted.insert(index); });
  grid.grab();
  EXPECT_EQ(painted.size(), 18u);  // rows 0 to 2 intersect 1080 px
  EXPECT_EQ(*painted.rbegin(), 17);

  EXPECT_FALSE(grid.moveCurrent(TraversalDirection::Up));  // top row: the screen takes the key
  EXPECT_FALSE(grid.moveCurrent(TraversalDirection::Left));
  grid.setCurrentIndex(33);
  EXPECT_TRUE(grid.moveCurrent(TraversalDirection::Down));
  EXPECT_EQ(grid.currentIndex(), 39);  // short last row: its last tile
  EXPECT_FALSE(grid.moveCurrent(TraversalDirection::Down));
  EXPECT_FALSE(grid.moveCurrent(TraversalDirection::Right));
  // The current tile's row is in view.
  const QRectF tile = grid.tileRect(39);
  EXPECT_GE(tile.top(), controller.offset());
  EXPECT_LE(tile.bottom(), controller.offset() + grid.height());
}

}  // namespace
}  // namespace toolkit
