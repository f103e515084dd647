// The cells of a guide row and the now line's place.
#include <gtest/gtest.h>

#include "guide/guide_row_layout.h"
#include "ui_support/guide/guide_fakes.h"

namespace app::guide {
namespace {

using testing::makeEvent;

// Same day for all times, so each case reads as plain hours and minutes.
QDateTime at(int h, int m) { return QDateTime(QDate(2026, 12, 15), QTime(h, m), Qt::LocalTime); }

// The expected form of a `GuideCell`, with fields in the order the tables below fill them.
struct Cell {
  bool programme;
  double width;
  const char* title;
  bool focused;
  bool live;
};

void expectCells(const QList<GuideCell>& cells, std::initializer_list<Cell> expected) {
  // A wrong count stops this helper before it indexes past the end of `cells`. The calling test
  // itself goes on.
  ASSERT_EQ(cells.size(), static_cast<qsizetype>(expected.size()));
  int i = 0;
  for (const Cell& e : expected) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cells[i].programme, e.programme);
    // Widths come from floating-point division, so they are compared with a small tolerance.
    EXPECT_NEAR(cells[i].width, e.width, 1e-9);
    // Titles are compared for programme cells only. The empty titles given for gaps are
    // placeholders.
    if (e.programme) {
      EXPECT_EQ(cells[i].title, e.title);
    }
    EXPECT_EQ(cells[i].focused, e.focused);
    EXPECT_EQ(cells[i].live, e.live);
    ++i;
  }
}

// The base case is 90 minutes over 600 px in 3 slots, so 15 minutes are 100 px. Only the pointer
// to `events` is stored, so the list must live until the layout call is done.
GuideRowInput row(const QList<catalog::EpgEventDto>* events, bool selected = true, bool playing = false) {
  GuideRowInput in;
  in.events = events;
  in.channelName = QStringLiteral("News");
  in.windowStart = at(20, 0);
  in.windowEnd = at(21, 30);
  in.stripWidth = 600;
  in.slotCount = 3;
  in.selected = selected;
  in.playingHere = playing;
  in.now = at(20, 5);
  return in;
}

TEST(GuideRowLayout, CellsAreCutToTheWindowAndToEachOther) {
  const QList<catalog::EpgEventDto> events = {makeEvent(at(20, 30), at(21, 0), "Later"),
                                              makeEvent(at(19, 45), at(20, 15), "Now")};
  // The events are given out of order. "Now" keeps 15 of its 30 minutes (100 px), the gap to 20:30
  // takes 100, "Later" 200 and the empty rest 200.
  expectCells(layoutGuideRow(row(&events)), {{true, 100, "Now", true, false},
                                             {false, 100, "", false, false},
                                             {true, 200, "Later", false, false},
                                             {false, 200, "", false, false}});
  const QList<catalog::EpgEventDto> overlapping = {makeEvent(at(20, 0), at(20, 45), "First"),
                                                   makeEvent(at(20, 30), at(21, 30), "Second"),
                                                   makeEvent(at(20, 10), at(20, 40), "Hidden")};
  // "First" runs 45 minutes (300 px), and "Second" is cut to start at 20:45, which leaves another
  // 300. "Hidden" ends at 20:40, under "First", and gives no cell. The row is not selected, so
  // "First" is not focused although it covers the window start.
  expectCells(layoutGuideRow(row(&overlapping, false)),
              {{true, 300, "First", false, false}, {true, 300, "Second", false, false}});
}

TEST(GuideRowLayout, RowsWithoutProgrammesAndTheLiveBadge) {
  expectCells(layoutGuideRow(row(nullptr)), {{true, 600, "Information Unavailable", false, false}});
  GuideRowInput longName = row(nullptr);
  // 31 characters is the shortest name shown in place of the notice, and 30 still gives the
  // notice.
  longName.channelName = QString(31, 'x');
  EXPECT_EQ(layoutGuideRow(longName)[0].title, QString(31, 'x'));
  longName.channelName = QString(30, 'x');
  EXPECT_EQ(layoutGuideRow(longName)[0].title, "Information Unavailable");

  const QList<catalog::EpgEventDto> events = {makeEvent(at(19, 45), at(20, 15), "Now")};
  // The event covers both the window start at 20:00 and the present 20:05, so selection and
  // playing decide the badge in these three checks.
  EXPECT_TRUE(layoutGuideRow(row(&events, true, true))[0].live);
  EXPECT_FALSE(layoutGuideRow(row(&events, false, true))[0].live) << "only the focused cell";
  EXPECT_FALSE(layoutGuideRow(row(&events, true, false))[0].live) << "only the channel playing here";
  GuideRowInput moved = row(&events, true, true);
  moved.now = at(20, 20);  // the programme is over
  // The cell still covers the window start and stays focused, so the present time alone takes the
  // badge away.
  EXPECT_FALSE(layoutGuideRow(moved)[0].live);
}

TEST(GuideRowLayout, NowLineSitsAtThePresentTimeOfTheWindow) {
  EXPECT_EQ(nowLineX(1040, 400, at(20, 30), at(20, 0), 4), 440.0) << "30 minutes into 2 hours of 800 px";
  EXPECT_EQ(nowLineX(1040, 400, at(20, 0), at(20, 0), 4), 240.0);
  EXPECT_FALSE(nowLineX(1040, 400, at(22, 0), at(20, 0), 4)) << "the window's end draws nothing";
  EXPECT_FALSE(nowLineX(1040, 400, at(20, 0), at(20, 30), 4)) << "a window after now";
  // The channel column takes the full 240 px, which leaves no grid to draw on.
  EXPECT_FALSE(nowLineX(240, 400, at(20, 30), at(20, 0), 3));
  EXPECT_FALSE(nowLineX(1040, 0, at(20, 30), at(20, 0), 4));
}

}  // namespace
}  // namespace app::guide
