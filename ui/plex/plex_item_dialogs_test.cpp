// The Plex item details and children dialogs on the test window, driven by
// keys through the window's FocusManager: chips, release date, a long
// summary cut at six lines, ↑/↓ scrolling the text, the close buttons, the children's progress bars and
// thumbnails, and a long list scrolled as the focus moves down it.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "focus/focus_node.h"
#include "plex/plex_clamped_text.h"
#include "plex/plex_item_dialogs.h"
#include "ui_support/plex/plex_library_fixture.h"

namespace app {
namespace {

using namespace plex_library_testing;

TEST(PlexDialogTexts, ReleaseDates) {
  EXPECT_EQ(plexReleaseDate(QDate(2021, 3, 5)), "Mar 5, 2021");
  EXPECT_EQ(plexReleaseDate(QDate(1999, 12, 31)), "Dec 31, 1999");
  EXPECT_EQ(plexReleaseDate(QDate()), "");
}

class PlexItemDialogsTest : public PlexLibraryTest {
 protected:
  plex::PlexItem movieWithLongSummary() {
    plex::PlexItem item;
    item.ratingKey = "1000";
    item.type = plex::PlexItemType::movie;
    item.title = "Long Film";
    item.year = 2021;
    item.durationMs = 2 * 3600 * 1000;
    item.viewCount = 1;
    QStringList words;
    for (int i = 0; i < 600; ++i) words << QStringLiteral("word%1").arg(i);
    item.summary = words.join(' ');
    item.originallyAvailableAt = QDateTime(QDate(2021, 3, 5), QTime(0, 0), Qt::UTC);
    return item;
  }
};

TEST_F(PlexItemDialogsTest, DetailsShowChipsAndReleaseScrollByArrowsAndClose) {
  bool played = false;
  // With a backdrop the text starts at 45 % of the height: more than the
  // panel holds, however short the summary is cut.
  const QString backdrop = QString::fromStdString(media.url() + "/library/metadata/1000/art");
  showPlexItemDetailsDialog(context(), movieWithLongSummary(), backdrop, [&played](bool) { played = true; });
  settle();
  auto* dialog = top<PlexItemDetailsDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->chipLabels(), QStringList({"2021", "2h 0m", "MOVIE", "Watched"}));
  EXPECT_EQ(dialog->releasedLine(), "Released: Mar 5, 2021");
  auto* summary = dialog->findChild<PlexClampedText*>("summary");
  ASSERT_NE(summary, nullptr);
  const QStringList lines = summary->shownLines();
  ASSERT_EQ(lines.size(), 6) << "a long summary is cut at six lines";
  EXPECT_TRUE(lines.last().endsWith(QString::fromUtf8("\u2026"))) << lines.last().toStdString();
  EXPECT_TRUE(lines.first().startsWith("word0 word1")) << lines.first().toStdString();
  EXPECT_EQ(focused(), "playButton");
  auto* area = dialog->findChild<QScrollArea*>("scroll");
  ASSERT_NE(area, nullptr);
  const int end = area->verticalScrollBar()->maximum();
  ASSERT_GT(end, 0);
  // The focused button is in sight, scrolled there when the text is too tall.
  auto* play = dialog->findChild<QWidget*>("playButton");
  ASSERT_NE(play, nullptr);
  EXPECT_LE(play->mapTo(area->viewport(), QPoint(0, play->height())).y(), area->viewport()->height());
  for (int i = 0; i < 4; ++i) tap(Qt::Key_Up);
  EXPECT_EQ(dialog->scrollOffset(), 0) << "held at the top";
  tap(Qt::Key_Down);
  EXPECT_EQ(dialog->scrollOffset(), std::min(120, end));
  tap(Qt::Key_Down);
  EXPECT_EQ(dialog->scrollOffset(), std::min(240, end)) << "held at the end";
  tap(Qt::Key_Up);
  EXPECT_EQ(dialog->scrollOffset(), std::max(0, std::min(240, end) - 120));
  EXPECT_EQ(focused(), "playButton") << "the arrows scroll, they do not move the focus";
  auto* close = dialog->findChild<QWidget*>("closeButton");
  ASSERT_NE(close, nullptr);
  EXPECT_GE(close->x(), dialog->width() / 2) << "the close button sits in the top right corner";
  QMetaObject::invokeMethod(close, [close] {
    if (auto* node = close->findChild<toolkit::FocusNode*>()) node->activate();
  });
  settle();
  EXPECT_EQ(top<PlexItemDetailsDialog>(), nullptr);
  EXPECT_FALSE(played);
}

TEST_F(PlexItemDialogsTest, ChildrenShowProgressAndThumbnailsAndScrollToTheFocusedRow) {
  plex::PlexItem season;
  season.type = plex::PlexItemType::season;
  season.title = "Season 1";
  season.year = 2020;
  QList<plex::PlexItem> episodes;
  for (int i = 1; i <= 12; ++i) {
    plex::PlexItem e;
    e.ratingKey = QString::number(3000 + i);
    e.type = plex::PlexItemType::episode;
    e.title = QStringLiteral("Episode %1").arg(i);
    e.grandparentTitle = "Harbour";
    e.parentIndex = 1;
    e.index = i;
    e.durationMs = 60000;
    if (i == 1) e.viewOffsetMs = 12000;  // started: a bar
    if (i == 2) e.viewOffsetMs = 8000;   // under 10 s: none
    e.thumb = "/library/metadata/1000/thumb";
    episodes << e;
  }
  QStringList asked;
  showPlexChildrenDialog(context(), season, episodes, [](const plex::PlexItem&) {},
                         [&asked](const plex::PlexItem& child) {
                           asked << child.ratingKey;
                           return std::optional<QString>();
                         });
  settle();
  auto* dialog = top<PlexChildrenDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(asked.size(), 12) << "one thumbnail per row";
  EXPECT_EQ(dialog->chipLabels(), QStringList({"SEASON", "2020", "12 items"}));
  auto* first = dialog->findChild<QWidget*>("childRow0");
  auto* second = dialog->findChild<QWidget*>("childRow1");
  ASSERT_TRUE(first && second);
  EXPECT_DOUBLE_EQ(first->property("progress").toDouble(), 0.2);
  EXPECT_LT(second->property("progress").toDouble(), 0);
  EXPECT_EQ(focused(), "childRow0");
  for (int i = 0; i < 11; ++i) tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "childRow11");
  EXPECT_GT(dialog->scrollOffset(), 0) << "the last row was scrolled into view";
  auto* last = dialog->findChild<QWidget*>("childRow11");
  const QPoint inDialog = last->mapTo(dialog, QPoint(0, last->height()));
  EXPECT_LE(inDialog.y(), dialog->height());
  for (int i = 0; i < 11; ++i) tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "childRow0");
  EXPECT_EQ(dialog->scrollOffset(), 0) << "back on the first row, the list is at its start again";
  auto* close = dialog->findChild<QWidget*>("closeButton");
  ASSERT_NE(close, nullptr);
  QMetaObject::invokeMethod(close, [close] {
    if (auto* node = close->findChild<toolkit::FocusNode*>()) node->activate();
  });
  settle();
  EXPECT_EQ(top<PlexChildrenDialog>(), nullptr);
}

// The focus look of a row (its outline and fill) moves over 150 ms on the
// window's clock: neither row jumps, and the keys go on meanwhile.
TEST_F(PlexItemDialogsTest, TheFocusedRowsLookMovesOver150Ms) {
  context().animations().setEnabled(true);  // the test window starts without animations
  plex::PlexItem season;
  season.type = plex::PlexItemType::season;
  season.title = "Season 1";
  QList<plex::PlexItem> episodes;
  for (int i = 1; i <= 3; ++i) {
    plex::PlexItem e;
    e.ratingKey = QString::number(4000 + i);
    e.type = plex::PlexItemType::episode;
    e.title = QStringLiteral("Episode %1").arg(i);
    episodes << e;
  }
  showPlexChildrenDialog(context(), season, episodes, [](const plex::PlexItem&) {});
  settle();
  auto* dialog = top<PlexChildrenDialog>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(focused(), "childRow0");
  auto* first = dialog->findChild<QWidget*>("childRow0");
  auto* second = dialog->findChild<QWidget*>("childRow1");
  ASSERT_TRUE(first && second);
  // How far the middle of a row's top edge has gone from the unfocused
  // look (0) to the focused one (1), over the dialog's own background.
  auto edge = [](QWidget* row) { return row->grab().toImage().pixelColor(row->width() / 2, 1); };
  advance(200);
  const QColor on = edge(first), off = edge(second);
  ASSERT_NE(on, off);
  auto look = [&](QWidget* row) {
    const QColor c = edge(row);
    const double dr = on.redF() - off.redF(), dg = on.greenF() - off.greenF(), db = on.blueF() - off.blueF();
    return ((c.redF() - off.redF()) * dr + (c.greenF() - off.greenF()) * dg + (c.blueF() - off.blueF()) * db) /
           (dr * dr + dg * dg + db * db);
  };

  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "childRow1");
  EXPECT_LT(look(second), 0.2) << "the new row's look came at once";
  EXPECT_GT(look(first), 0.8) << "the old row's look went at once";
  advance(55);  // the key took 20
  EXPECT_NEAR(look(second), 0.5, 0.12) << "half-way after 75 ms";
  EXPECT_NEAR(look(first), 0.5, 0.12);
  advance(80);
  EXPECT_NEAR(look(second), 1.0, 0.01);
  EXPECT_NEAR(look(first), 0.0, 0.01);

  // A move back before the end turns round from where the look is.
  tap(Qt::Key_Down);
  advance(55);
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "childRow1");
  EXPECT_NEAR(look(second), 0.6, 0.15);
  advance(160);
  EXPECT_NEAR(look(second), 1.0, 0.01);
  EXPECT_NEAR(look(dialog->findChild<QWidget*>("childRow2")), 0.0, 0.01);
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "childRow2") << "the keys still move the focus";
}

}  // namespace
}  // namespace app
