// The guide on a fake clock with a scripted catalogue, driven by keys
// through the window's FocusManager: paging and the extended search, keys
// and programme stepping, the half-hour move, the information pane, the
// rows and the channel handed to playback.
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "guide/channel_info_pane.h"
#include "guide/guide_header.h"
#include "guide/guide_list.h"
#include "guide/guide_operations.h"
#include "guide/list_focus_model.h"
#include "guide/now_line_indicator.h"
#include "guide/shell_guide.h"
#include "guide/time_text.h"
#include "state/globals.h"
#include "ui_support/catalog/log_lines.h"
#include "ui_support/clock_convention.h"
#include "ui_support/expect_future.h"
#include "ui_support/guide/guide_harness.h"
#include "utils/error_handler.h"

namespace app::guide {
namespace {

using namespace std::chrono_literals;
using testing::GuideHarness;
using testing::makeChannels;
using testing::makeEvent;

// Times are local time on one fixed day, because the header labels, the clock text and the pane
// all print local hours.
QDateTime at(int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, 15), QTime(h, m, s), Qt::LocalTime); }

// Each test runs on a fresh fixture, but the cases looped inside one test share it. Captured log
// lines therefore pile up from case to case unless a test clears them itself.
class GuideTest : public ::testing::Test {
 protected:
  // The toast presenter is set through a static call and outlives the fixture, so it is silenced
  // here for tests that provoke errors and reset to null in the destructor.
  GuideTest() { ErrorHandler::setToastPresenter([](const QString&) {}); }
  ~GuideTest() override { ErrorHandler::setToastPresenter(nullptr); }

  // The category goes in both as number and as text. The text comes back in a launch's category
  // and, joined with the provider name, forms the key of the remembered channel, "Fixture:7".
  GuideParams params(qint64 categoryId = 7, std::optional<QString> initial = std::nullopt) {
    GuideParams p;
    p.providerName = QStringLiteral("Fixture");
    p.providerCategoryId = QString::number(categoryId);
    p.categoryId = categoryId;
    p.initialStreamId = std::move(initial);
    p.embedded = true;
    return p;
  }
  // The set folds repeated ids together, so comparing its size with the list's size shows whether
  // a channel was loaded twice.
  static QSet<QString> idsOf(const QList<catalog::ChannelSummaryDto>& channels) {
    QSet<QString> ids;
    for (const auto& c : channels) ids.insert(resolvedIdText(c));
    return ids;
  }

  catalog::testing::LogLines logs;
  // The 12-hour desktop: the convention whose day-period mark the half hours lacked.
  app::testing::ClockConventionScope clock_convention{ClockConvention::hours12};
};

// A page that comes back full means more may follow; a shorter one ends the list. With 50 channels
// the first page is full, so a second is asked and brings nothing. With 150 the second brings
// exactly 100, so the guide still expects more, while with 149 it brings 99 and the guide stops.
TEST_F(GuideTest, PagesOf50Then100EndWhenAPageComesShort) {
  struct Case {
    int channels;
    bool moreAfterFirst;
    int afterSecondPage;
    bool moreAfterSecond;
  } cases[] = {{49, false, 49, false}, {50, true, 50, false}, {150, true, 150, true}, {149, true, 149, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    GuideHarness h(at(20, 35));
    h.catalog.categories[7] = makeChannels(c.channels);
    Guide* guide = h.open(params());
    EXPECT_EQ(guide->channels().size(), std::min(c.channels, 50));
    EXPECT_EQ(guide->hasMoreChannels(), c.moreAfterFirst);
    // Called even when the first page already ended the list: the call must then leave the
    // channels alone and send no request.
    guide->fetchMoreChannels();
    h.settle();
    EXPECT_EQ(guide->channels().size(), c.afterSecondPage);
    EXPECT_EQ(guide->hasMoreChannels(), c.moreAfterSecond);
    if (c.moreAfterFirst) {
      ASSERT_EQ(h.catalog.pages.size(), 2u);
      EXPECT_EQ(h.catalog.pages[1].limit, 100);
      EXPECT_EQ(h.catalog.pages[1].offset, 50);
    } else {
      EXPECT_EQ(h.catalog.pages.size(), 1u) << "no further page is asked";
    }
  }
}

// The first page covers positions 1 to 50 and each extended page adds 100. Position 620 lies
// within 50 + 6 * 100 = 650, and 1040 within 50 + 10 * 100 = 1050, while 1060 lies past the tenth
// page and is given up.
TEST_F(GuideTest, ExtendedSearchFindsAWantedChannelWithinTenPagesAndWarnsBeyond) {
  struct Case {
    int position;
    bool found;
    size_t furtherPages;
  } cases[] = {{620, true, 6}, {1040, true, 10}, {1060, false, 10}};
  // The log lines are not cleared between these cases, so the case that expects the warnings has
  // to stay last. Placed earlier, its lines would fail the later cases that expect none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    GuideHarness h(at(20, 35));
    h.catalog.categories[7] = makeChannels(1100);
    // The first channel's id is 1001, so the channel at position n has the id 1000 + n; position
    // 620 is "1620".
    const QString wanted = QString::number(1000 + c.position);
    Guide* guide = h.open(params(7, wanted));
    h.settle();
    // The opening page is not flagged as extended, so this counts just the pages the search itself
    // asked for.
    const auto extended = std::count_if(h.catalog.pages.begin(), h.catalog.pages.end(),
                                        [](const auto& page) { return page.extended; });
    EXPECT_EQ(size_t(extended), c.furtherPages);
    EXPECT_EQ(idsOf(guide->channels()).contains(wanted), c.found);
    if (!c.found) {
      // The first 50 and ten pages of 100 stay loaded although the search failed, out of the 1100
      // in the category.
      EXPECT_EQ(guide->channels().size(), 1050);
    }
    EXPECT_EQ(logs.has('W', "Safety limit reached (1000 channels), stopping search"), !c.found);
    EXPECT_EQ(logs.has('W', "[GUIDE_LOAD]   Could not find channel '" + wanted + "' after extended fetch"), !c.found);
  }
}

// Both ways of loading append at the end of the same list. If they ran side by side, both would
// ask from offset 50 and the same channels would come in twice.
TEST_F(GuideTest, MorePagesAndTheExtendedSearchNeverShareAPage) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(400);
  Guide* guide = h.open(params());
  // Held from here on, after the opening page has arrived, so the page at offset 50 is the first
  // one to stay in flight.
  h.catalog.holdPages = true;
  guide->fetchMoreChannels();
  // Position 300 needs two pages beyond the one in flight: offset 50 reaches 150, offset 150
  // reaches 250 and offset 250 reaches 350. That gives the four offsets and the 350 channels
  // expected below.
  auto found = guide->fetchUntilChannelFound(QString::number(1000 + 300));
  h.settle();
  EXPECT_EQ(h.catalog.heldPages(), 1u) << "the search waits for the page in flight";
  // Each release lets the search look at the new page and ask for the next, which is held in turn.
  // The limit of five rounds ends the loop even if the search never stopped asking.
  for (int i = 0; i < 5 && h.catalog.heldPages() > 0; ++i) {
    h.catalog.releasePage();
    h.settle();
  }
  // An assertion rather than an expectation, because the value must not be read from a future that
  // has not finished.
  ASSERT_TRUE(found.isReady());
  EXPECT_TRUE(found.value());
  std::vector<int> offsets;
  for (const auto& page : h.catalog.pages) offsets.push_back(page.offset);
  EXPECT_EQ(offsets, (std::vector<int>{0, 50, 150, 250}));
  EXPECT_EQ(idsOf(guide->channels()).size(), guide->channels().size()) << "no channel twice";
  EXPECT_EQ(guide->channels().size(), 350);
}

TEST_F(GuideTest, KeysWalkRowsAndHeldSelectPlaysOnce) {
  GuideHarness h(at(20, 35));
  ASSERT_TRUE(h.isActive());
  auto channels = makeChannels(3);
  // The archive fields are set on the second row alone, the one that is played, so the launch
  // shows that they travel with the channel.
  channels[1].tvArchive = 1;
  channels[1].tvArchiveDuration = 7;
  h.catalog.categories[7] = channels;
  Guide* guide = h.open(params());
  ASSERT_EQ(guide->currentChannelId(), "1001") << "the first channel without another choice";
  h.tap(Qt::Key_Up);
  EXPECT_EQ(guide->currentChannelId(), "1001") << "up on the first row";
  h.tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), "1002");
  EXPECT_EQ(guide->focusModel().currentChannelId, "1002");

  // A held select: one press, then the platform's repeats.
  h.press(Qt::Key_Return);
  // The second argument marks a press as a key repeat. Select must ignore repeats, or one long
  // hold would start the channel six times.
  for (int i = 0; i < 5; ++i) h.press(Qt::Key_Return, true);
  h.release(Qt::Key_Return);
  ASSERT_EQ(h.launches.size(), 1u);
  EXPECT_EQ(h.launches[0].providerName, "Fixture");
  EXPECT_EQ(h.launches[0].category, "7");
  EXPECT_TRUE(h.launches[0].channel.hasCatchUp()) << "the catch-up channel keeps its archive";
  EXPECT_EQ(h.launches[0].channel.tvArchiveDuration, 7);
  EXPECT_EQ(h.resizes, 1);
  EXPECT_EQ(h.videoShown, 1);
  EXPECT_TRUE(h.restoreExpanded);

  // The tap reaches the third and last row, and the repeat that follows is accepted but has no row
  // to move to.
  h.tap(Qt::Key_Down);
  h.press(Qt::Key_Down, true);
  EXPECT_EQ(guide->currentChannelId(), "1003") << "arrows repeat; the last row stays";
  h.press(Qt::Key_Escape);
  h.press(Qt::Key_Escape, true);
  h.release(Qt::Key_Escape);
  EXPECT_EQ(h.exits, 1) << "back leaves once when held";
  // The offset is still 0 here, so there is no earlier programme to step to and the key leaves the
  // guide; the count goes on from the one exit made by Escape.
  h.tap(Qt::Key_Left);
  EXPECT_EQ(h.exits, 2) << "left at the grid start leaves for the lists";
}

// Right goes to the next programme's start, counted in minutes from the grid start. From 20:30 the
// first step goes to 21:15, which is 45, and the second to 22:00, which is 90. Without the 22:00
// programme no later start is known, so the second step adds 30 minutes: 45 + 30 = 75.
TEST_F(GuideTest, RightAndLeftStepFromProgrammeToProgramme) {
  struct Case {
    bool withLast;
    std::vector<int> rights;
  } cases[] = {{true, {45, 90}}, {false, {45, 75}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withLast);
    GuideHarness h(at(20, 35));  // grid start 20:30
    h.catalog.categories[7] = makeChannels(2);
    h.catalog.events["epg1"] = {makeEvent(at(20, 0), at(21, 15), "Film"), makeEvent(at(21, 15), at(22, 0), "News")};
    if (c.withLast) h.catalog.events["epg1"].append(makeEvent(at(22, 0), at(23, 0), "Late"));
    Guide* guide = h.open(params());
    for (int expected : c.rights) {
      h.tap(Qt::Key_Right);
      EXPECT_EQ(guide->guideOffsetMinutes(), expected);
    }
    EXPECT_EQ(guide->focusModel().offsetMinutes, c.rights.back());
    // The header begins at the grid start plus the offset: 20:30 and 90 minutes is 10:00 PM, 20:30
    // and 75 minutes is 9:45 PM.
    EXPECT_EQ(guide->header()->labels().first(), c.withLast ? "10:00 PM" : "9:45 PM");
    if (c.withLast) {
      h.tap(Qt::Key_Left);
      EXPECT_EQ(guide->guideOffsetMinutes(), 45) << "from a programme's start to the one before";
      // Film began at 20:00, 30 minutes before the grid start, so its offset would be -30 and is
      // held at 0.
      h.tap(Qt::Key_Left);
      EXPECT_EQ(guide->guideOffsetMinutes(), 0) << "a start before the grid start gives 0";
    }
  }
  // A channel without a guide id moves by 30 minutes.
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(2, 1001, 1, 0);
  Guide* guide = h.open(params());
  h.tap(Qt::Key_Right);
  h.tap(Qt::Key_Right);
  EXPECT_EQ(guide->guideOffsetMinutes(), 60);
  h.tap(Qt::Key_Down);
  EXPECT_EQ(guide->guideOffsetMinutes(), 0) << "another channel starts at the grid start";
}

// At 20:29:00 the window starts at 20:00. The 61 seconds bring the clock to 20:30:01, past the
// half hour, and header, clock text, rows and programme requests must all follow without a key.
TEST_F(GuideTest, AHalfHourCrossingMovesTheShownGuide) {
  GuideHarness h(at(20, 29, 0));
  h.catalog.categories[7] = makeChannels(3);
  Guide* guide = h.open(params());
  EXPECT_EQ(guide->header()->labels().first(), "8:00 PM") << "never a 12-hour time without its day period";
  EXPECT_EQ(guide->header()->clock()->text(), "8:29 PM");
  // Both counts are taken after opening, so the comparisons below see just the work caused by the
  // half hour passing.
  const size_t batches = h.catalog.batches.size();
  const int rebuilds = guide->rebuildCount();
  h.advance(61s);
  EXPECT_EQ(guide->header()->labels().first(), "8:30 PM");
  EXPECT_EQ(guide->header()->clock()->text(), "8:30 PM");
  EXPECT_GT(guide->rebuildCount(), rebuilds);
  EXPECT_GT(h.catalog.batches.size(), batches) << "the rows ask for the moved window";
  EXPECT_EQ(guide->list()->windowStart(), at(20, 30));

  // The home shell's request reaches the shown guide the same way.
  const int before = guide->rebuildCount();
  shellGuideRebuild(h.context())(true);
  h.settle();
  EXPECT_GT(guide->rebuildCount(), before);
}

// An empty answer is cached like any other, so the row would keep its placeholder after the
// import. The shell's rebuild has to drop the cached windows, and not merely redraw, for the row
// to ask again.
TEST_F(GuideTest, TheShellsRebuildAfterAGuideImportShowsProgrammesCachedEmptyBefore) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(3);
  h.catalog.events["epg1"] = {};  // asked while the guide was still being imported
  Guide* guide = h.open(params());
  // Gives the rows' batch time to go out and be answered before the cells are read.
  h.advance(200ms);
  ASSERT_FALSE(h.catalog.batches.empty());
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, "Information Unavailable");
  h.catalog.events["epg1"] = {makeEvent(at(20, 0), at(21, 15), "Film")};
  const size_t asked = h.catalog.batches.size();
  shellGuideRebuild(h.context())(true);
  h.settle();
  // One rebuild leads to one new batch that covers the rows together, not to one request per row.
  ASSERT_EQ(h.catalog.batches.size(), asked + 1);
  EXPECT_TRUE(h.catalog.batches.back().contains("epg1"));
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, "Film");
}

TEST_F(GuideTest, NowLineAndRowCellsWithTheLiveBadge) {
  GuideHarness h(at(20, 59, 59));  // the last second of the window's first half hour
  h.catalog.categories[7] = makeChannels(3);
  h.catalog.events["epg1"] = {makeEvent(at(20, 0), at(21, 15), "Film")};
  h.catalog.events["epg2"] = {makeEvent(at(20, 45), at(21, 30), "Other")};
  // The live badge needs all three: the row's channel is the current stream, that stream is live,
  // and playback is running. Channel 1001 is the first row, so the second row's programme stays
  // without a badge although it is on air as well.
  globals(h.context()).currentStreamId = 1001;
  globals(h.context()).setCurrentLiveStream(true);
  h.playing.setValue(true);
  Guide* guide = h.open(params());
  h.advance(200ms);
  ASSERT_TRUE(guide->nowLine()->lineX());
  // The window starts at 20:30, so 29 min 59 s of its 120 minutes have passed. Over a width of 800
  // that is about 199.9, and the remaining 240 lie left of the timeline.
  EXPECT_NEAR(*guide->nowLine()->lineX(), 440, 0.2);
  EXPECT_EQ(guide->nowLine()->geometry().top(), guide->header()->geometry().top()) << "over the header and rows";

  const auto first = guide->list()->cellsOfRow(0);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(first[0].title, "Film");
  // Film began before the window and is cut at its left edge: 20:30 to 21:15 leaves 45 minutes, a
  // width of 300.
  EXPECT_NEAR(first[0].width, 800.0 * 45 / 120, 1e-6);
  EXPECT_TRUE(first[0].focused);
  EXPECT_TRUE(first[0].live);
  const auto second = guide->list()->cellsOfRow(1);
  // A row is filled from edge to edge: a gap from 20:30 to 20:45, the programme until 21:30, then
  // a gap up to the window's end at 22:30.
  ASSERT_EQ(second.size(), 3);
  EXPECT_FALSE(second[0].programme);
  EXPECT_NEAR(second[0].width, 800.0 * 15 / 120, 1e-6);
  EXPECT_FALSE(second[1].live);
  EXPECT_EQ(guide->list()->cellsOfRow(2)[0].title, "Information Unavailable");
  // The cells must follow the playing value on the open guide, with no rebuild asked for.
  h.playing.setValue(false);
  EXPECT_FALSE(guide->list()->cellsOfRow(0)[0].live);
}

// A failure is remembered per guide channel as the clock time before which the prefetch skips it.
// Without that, every focus move would send the failing batch again.
TEST_F(GuideTest, AFailedBatchIsLeftAloneForAWhileThenAskedAgain) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(60);
  h.catalog.events["epg1"] = {makeEvent(at(20, 0), at(21, 15), "Film")};
  h.catalog.failBatches = true;
  Guide* guide = h.open(params());
  h.advance(200ms);
  ASSERT_EQ(h.catalog.batches.size(), 1u);
  EXPECT_EQ(h.catalog.batches[0].size(), 24) << "the visible rows and 15 below, in one batch";
  EXPECT_TRUE(logs.has('E', "GuideState: Batch EPG fetch failed after "));
  h.tap(Qt::Key_Down);  // each focus move runs the prefetch again
  h.tap(Qt::Key_Up);
  EXPECT_EQ(h.catalog.batches.size(), 1u) << "the failed ids are left alone";
  h.catalog.failBatches = false;
  // Matches kFailedBatchBackoffMs, 30000 ms, so the clock has reached the retry time of every id
  // in the failed batch when the next key runs the prefetch.
  h.advance(30s);
  h.tap(Qt::Key_Down);
  ASSERT_EQ(h.catalog.batches.size(), 2u);
  EXPECT_TRUE(h.catalog.batches[1].contains("epg1"));
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, "Film");
}

// A fast walk replaces the guide while its list still waits for the next
// page of channels: the page is abandoned, which is no error (no error line,
// so no toast); a page that fails is still one.
TEST_F(GuideTest, AMorePagePrefetchOvertakenByTheNextGuideIsDroppedQuietly) {
  for (const bool overtaken : {true, false}) {
    SCOPED_TRACE(overtaken ? "overtaken" : "kept");
    // The runs share the captured lines, so they are cleared for each run to be judged by its own.
    logs.clear();
    GuideHarness h(at(20, 35));
    h.catalog.categories[7] = makeChannels(120);
    Guide* guide = h.open(params());
    h.advance(200ms);
    ASSERT_EQ(guide->channels().size(), 50);
    h.catalog.holdPages = true;
    // Forty-nine steps lead from the first row to the fiftieth, the last one loaded. Several of
    // these moves may call for more channels, yet a single page may be in flight.
    for (int i = 0; i < 49; ++i) h.tap(Qt::Key_Down);  // near the end: the list asks for more
    h.settle();
    ASSERT_EQ(h.catalog.heldPages(), 1u);
    // The guide goes while its page is still held, so the answer comes back to a guide that is no
    // longer there. The guide pointer is not used after this in the overtaken run.
    if (overtaken) h.closeGuide();
    h.catalog.releasePage();
    h.settle();
    EXPECT_FALSE(logs.has('E', "Error fetching more channels")) << "an overtaken page is no error";
    if (!overtaken) {
      EXPECT_EQ(guide->channels().size(), 120);
      h.tap(Qt::Key_Down);  // the next key still moves the focus
      // Index 50 is the first channel of the second page, so the focus can reach it just when that
      // page was appended.
      EXPECT_EQ(guide->currentChannelId(), resolvedIdText(guide->channels()[50]));
    }
  }
}

TEST_F(GuideTest, AWalkDownTheRowsAsksOneBatchPerPageAndEveryShownRowIsPainted) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(200);
  for (int i = 1; i <= 200; ++i) {
    h.catalog.events[QStringLiteral("epg%1").arg(i)] = {makeEvent(at(20, 0), at(21, 0), QStringLiteral("Show %1").arg(i))};
  }
  Guide* guide = h.open(params());
  h.advance(200ms);
  // Each fetch is finished before the next begins. The first brings 100 channels, the second the
  // last 50, and the third finds nothing left to load.
  for (int i = 0; i < 3; ++i) app::testing::valueOf(guide->fetchMoreChannels());
  h.settle();
  ASSERT_EQ(guide->channels().size(), 200);
  const size_t before = h.catalog.batches.size();
  auto& list = *guide->list();
  const int painted = list.rowsPainted();
  for (int step = 0; step < 150; ++step) {
    h.tap(Qt::Key_Down);
    // Painting is forced at each step, so that the painted-row counter covers the whole walk
    // rather than whatever repaints happen to be merged.
    list.listView().repaint();
    const int top = static_cast<int>(list.scroll().offset()) / GuideList::kRowHeight;
    const int shown = list.height() / GuideList::kRowHeight;
    // Checks the rows that fit wholly into the list's height from the scrolled top row on, with
    // the end of the 200 channels as the limit.
    for (int row = top; row < std::min(top + shown, 200); ++row) {
      ASSERT_EQ(list.cellsOfRow(row)[0].title, QStringLiteral("Show %1").arg(row + 1)) << "step " << step;
    }
  }
  EXPECT_EQ(guide->currentChannelId(), "1151");
  EXPECT_GT(list.rowsPainted(), painted);
  EXPECT_LE(list.rowsPainted() - painted, 150 * 4) << "a step draws the rows whose focus changed and the one coming in";
  const size_t asked = h.catalog.batches.size() - before;
  // 150 / 30 allows five batches for the walk, which holds if the prefetch fetches well ahead of
  // the focus.
  EXPECT_LE(asked, 150u / 30) << "a batch brings a page of rows, not one row a step";
  // Collects the ids of all batches sent during the walk. An id turning up twice would mean that a
  // row's window was evicted or ignored while still needed.
  QSet<QString> ids;
  for (size_t b = before; b < h.catalog.batches.size(); ++b) {
    for (const QString& id : h.catalog.batches[b]) {
      EXPECT_FALSE(ids.contains(id)) << "asked twice: " << id.toStdString();
      ids.insert(id);
    }
  }
  // The walk passes more than 100 guide channels, so the cache has to evict. The windows stored
  // longest ago go first, and on the way down those belong to rows already left behind.
  EXPECT_LE(h.state().catalogEpgByChannel.size(), GuideWindowState::kEpgCacheCapacity);
}

TEST_F(GuideTest, ThePaneRefusesAnAnswerForAChannelNoLongerFocused) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(2);
  h.catalog.events["epg1"] = {makeEvent(at(20, 10), at(21, 0), "First", "About one")};
  h.catalog.events["epg2"] = {makeEvent(at(20, 30), at(21, 0), "Second")};
  // Held before opening, so the requests for the first and the second channel are both in flight
  // and can be answered in reverse order.
  h.catalog.holdWindows = true;
  Guide* guide = h.open(params());
  h.tap(Qt::Key_Down);
  ASSERT_GE(h.catalog.heldWindows(), 2u);
  h.catalog.releaseWindow(static_cast<int>(h.catalog.heldWindows()) - 1);  // the second channel's answer first
  h.settle();
  EXPECT_EQ(guide->pane()->title(), "Second");
  EXPECT_EQ(guide->pane()->details(), "8:30 PM - 9:00 PM") << "no description: the times alone";
  h.catalog.releaseWindow();  // the first channel's late answer
  h.settle();
  EXPECT_EQ(guide->pane()->title(), "Second");
  h.catalog.holdWindows = false;
  // The late answer was refused for the pane, but returning to the first row must still show that
  // channel's own programme.
  h.tap(Qt::Key_Up);
  EXPECT_EQ(guide->pane()->title(), "First");
  EXPECT_EQ(guide->pane()->details(), "About one\n8:10 PM - 9:00 PM");
}

TEST_F(GuideTest, ThePaneAsksForTheChannelItOpenedOnOnceItsPageArrives) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(3);
  h.catalog.events["epg2"] = {makeEvent(at(20, 0), at(21, 0), "Second")};
  // Set before the guide opens, so it starts with a wanted id but no channel list, and the pane
  // has no channel to ask programmes for.
  h.catalog.holdPages = true;
  Guide* guide = h.open(params(7, QStringLiteral("1002")));
  EXPECT_EQ(guide->pane()->title(), QString()) << "nothing to say before the channel is known";
  h.catalog.releasePage();
  h.settle();
  EXPECT_EQ(guide->pane()->currentChannelId(), "1002");
  EXPECT_EQ(guide->pane()->title(), "Second") << "without a key or a half hour passing";
}

// There is one channel, so the late answer carries the id that is still focused. Comparing ids is
// not enough to refuse it; the pane must also compare the grid start the answer was asked for.
TEST_F(GuideTest, ThePaneRefusesAnAnswerForTheGridBeforeTheHour) {
  GuideHarness h(at(20, 59, 50));  // grid start 20:30
  h.catalog.categories[7] = makeChannels(1);
  h.catalog.events["epg1"] = {makeEvent(at(20, 0), at(21, 0), "Before"), makeEvent(at(21, 0), at(22, 0), "After")};
  h.catalog.holdWindows = true;
  Guide* guide = h.open(params());
  const size_t before = h.catalog.heldWindows();
  ASSERT_GE(before, 1u);
  // Brings the clock to 21:00:05, which moves the grid start from 20:30 to 21:00.
  h.advance(15s);
  ASSERT_EQ(guide->list()->windowStart(), at(21, 0));
  ASSERT_GT(h.catalog.heldWindows(), before) << "asked again for the grid at 21:00";
  h.catalog.releaseWindow(static_cast<int>(h.catalog.heldWindows()) - 1);  // the new grid's answer first
  h.settle();
  EXPECT_EQ(guide->pane()->title(), "After");
  h.catalog.releaseWindow();  // the answers for 20:30, late
  h.settle();
  EXPECT_EQ(guide->pane()->title(), "After") << "the grid moved on; its answer is not the pane's any more";
}

// With a source id of 0 the row goes by its record id, here 4. If the check for an unchanged row
// compared against the source id, such a row would never match and would be remade on every build.
TEST_F(GuideTest, RowsOfAChannelWithoutSourceIdAreNotRemadeOnEveryBuild) {
  GuideHarness h(at(20, 35));
  auto channels = makeChannels(4);
  channels.last().sourceStreamId = 0;  // addressed by its record id
  h.catalog.categories[7] = channels;
  Guide* guide = h.open(params());
  const int made = guide->list()->rowRebuilds();
  for (int i = 0; i < 3; ++i) {
    // Setting the same params again makes the guide build once more with nothing changed, so the
    // counter of remade rows has to stand still.
    guide->setParams(guide->params());
    h.settle();
  }
  EXPECT_EQ(guide->list()->rowRebuilds(), made);
  EXPECT_EQ(guide->list()->rows().last().streamId, 4);
}

TEST_F(GuideTest, ACategorySeenBeforeStartsFromItsCachedListAndFocus) {
  GuideHarness h(at(20, 35));
  // Ids start at 100 times the category number, so category 1 holds 100 to 104 and two steps down
  // reach 102. Five channels are less than a page, so each category costs one request.
  for (qint64 c = 1; c <= 6; ++c) h.catalog.categories[c] = makeChannels(5, c * 100);
  Guide* guide = h.open(params(1));
  h.tap(Qt::Key_Down);
  h.tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), "102");
  h.closeGuide();
  const size_t asked = h.catalog.pages.size();
  guide = h.open(params(1));
  EXPECT_EQ(h.catalog.pages.size(), asked) << "from the cache";
  EXPECT_EQ(guide->currentChannelId(), "102");
  for (qint64 c = 2; c <= 6; ++c) h.open(params(c));
  guide = h.open(params(1));
  // Five requests for categories 2 to 6 and one more for category 1, whose list had been pushed
  // out.
  EXPECT_EQ(h.catalog.pages.size(), asked + 6) << "evicted by five others, asked again";
  EXPECT_EQ(guide->currentChannelId(), "102") << "the remembered channel outlives the list cache";
}

// The two conditions are checked apart: first a guide that is not interactive with the home state
// present, then an interactive guide without the home state.
TEST_F(GuideTest, NotInteractiveOrWithoutHomeItIgnoresKeys) {
  GuideHarness h(at(20, 35));
  h.catalog.categories[7] = makeChannels(3);
  auto p = params();
  p.interactive = false;
  Guide* guide = h.open(p);
  // Focus is requested by hand so that the keys do reach the guide, and it is the guide that turns
  // them down rather than a missing focus.
  guide->activeFocusNode()->requestFocus();
  h.settle();
  h.tap(Qt::Key_Down);
  h.tap(Qt::Key_Return);
  EXPECT_EQ(guide->currentChannelId(), "1001");
  EXPECT_TRUE(h.launches.empty());
  // Calls playback directly, past the key handling, because it has to check for itself that the
  // guide is interactive.
  guide->playChannel("1002");
  EXPECT_TRUE(h.launches.empty()) << "a preview guide plays nothing";
  EXPECT_TRUE(logs.has('I', "Guide KeyboardListener: Ignoring event as guide is not interactive."));
  h.homeState = false;
  p.interactive = true;
  guide = h.open(p);
  h.tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), "1001");
  EXPECT_TRUE(logs.has('I', "handleKeyboard: MyHomePageState is null, ignoring key event."));
}

// A guide opened on an id its list does not hold (another provider's playing
// channel, a remembered row that has left the category) focuses a listed row,
// and select plays that row from this guide's provider.
TEST_F(GuideTest, AGuideAlwaysFocusesAListedRowAndSelectPlaysIt) {
  // The last case is the subtle one: id 1002 is in this list, but it is playing from another
  // provider, so matching by id alone would focus the wrong row. A playing id of -1 stands for
  // nothing playing.
  struct Case {
    const char* name;
    QString playingProvider;
    qint64 playingId;
    std::optional<QString> initial;
    QString remembered;
    QString focused;
  } cases[] = {
      {"another provider's channel plays", QStringLiteral("Other"), 95439, QStringLiteral("95439"), {}, "1001"},
      {"the remembered row left the category", {}, -1, std::nullopt, QStringLiteral("999"), "1001"},
      {"this provider's listed channel plays", QStringLiteral("Fixture"), 1003, std::nullopt, {}, "1003"},
      {"another provider's channel of the same id", QStringLiteral("Other"), 1002, std::nullopt, {}, "1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuideHarness h(at(20, 35));
    h.catalog.categories[7] = makeChannels(3);
    auto& g = globals(h.context());
    // The playing channel and the remembered row are put in place before the guide opens, because
    // they take part in choosing its first focus.
    if (c.playingId > 0) {
      ChannelLaunch launch;
      launch.providerName = c.playingProvider;
      launch.channel.streamId = c.playingId;
      g.currentChannel = launch;
      g.currentStreamId = c.playingId;
      g.setCurrentLiveStream(true);
    }
    if (!c.remembered.isEmpty()) h.state().lastFocusedChannelByCategory.insert("Fixture:7", c.remembered);
    Guide* guide = h.open(params(7, c.initial));
    EXPECT_EQ(guide->currentChannelId(), c.focused);
    const QString model = guide->focusModel().currentChannelId;
    // The focus model may still be empty right after opening. What it must not do is name a row
    // other than the one shown focused.
    EXPECT_TRUE(model.isEmpty() || model == c.focused) << "the focus model names another row: " << model.toStdString();
    EXPECT_EQ(guide->list()->currentChannelId(), c.focused) << "the row shown focused";
    h.tap(Qt::Key_Return);
    ASSERT_EQ(h.launches.size(), 1u);
    EXPECT_EQ(h.launches[0].providerName, "Fixture");
    EXPECT_EQ(QString::number(h.launches[0].channel.streamId), c.focused);
    EXPECT_FALSE(logs.has('W', "Could not find ExtendedChannelInfo"));
  }
}

}  // namespace
}  // namespace app::guide

namespace app::guide {
namespace {

// The sum of the three colour parts, from 0 for black to 765 for white; enough to tell a bright
// line from its darker surroundings.
int brightness(const QColor& c) { return c.red() + c.green() + c.blue(); }

TEST_F(GuideTest, PaintedPixelsShowTheNowLineOverHeaderAndRowsAndTheFocusedCell) {
  GuideHarness h(at(20, 59, 59));
  // Background, surface and card are near grey, with blue at most 4 above red, while the primary
  // colour has 225 more blue than red. A clear surplus of blue therefore marks the primary colour.
  toolkit::ThemeColors theme;
  theme.primaryColor = QColor(30, 90, 255);
  theme.backgroundColor = QColor(16, 16, 20);
  theme.surfaceColor = QColor(24, 24, 28);
  theme.cardColor = QColor(32, 32, 36);
  theme.textColor = QColor(255, 255, 255);
  theme.secondaryTextColor = QColor(180, 180, 180);
  h.context().theme().setValue(theme);
  h.catalog.categories[7] = makeChannels(6);
  // Every row has one programme that spans the line's place, so the line is compared with plain
  // cell colour and not with the edge between two cells.
  for (int i = 1; i <= 6; ++i) h.catalog.events[QStringLiteral("epg%1").arg(i)] = {makeEvent(at(20, 0), at(22, 0), "Show")};
  Guide* guide = h.open(params());
  h.advance(200ms);
  EXPECT_EQ(guide->pane()->title(), "Show") << "the pane describes the first channel without a key";
  const QImage image = guide->grab().toImage();
  const int lineX = static_cast<int>(*guide->nowLine()->lineX());
  const int headerY = guide->header()->geometry().center().y();
  const int rowTop = guide->list()->geometry().top();
  // Samples the header, then 20 pixels into the second row and the middle of the fourth, with rows
  // 58 pixels high. The focused first row is left out.
  for (int y : {headerY, rowTop + 58 + 20, rowTop + 3 * 58 + 29}) {
    SCOPED_TRACE(y);
    int line = 0;
    // The line's x is a fraction cut to a whole pixel, so the brightest of five neighbouring
    // pixels is taken and compared with one 8 pixels to the right.
    for (int x = lineX - 2; x <= lineX + 2; ++x) line = std::max(line, brightness(image.pixelColor(x, y)));
    EXPECT_GT(line, brightness(image.pixelColor(lineX + 8, y)) + 30) << "the line at the clock's x";
  }
  // The first row is focused: its programme cell in the primary colour.
  const QColor focused = image.pixelColor(kChannelColumnWidth + 12, rowTop + 58 - 8);
  EXPECT_GT(focused.blue(), focused.red() + 60) << focused.name().toStdString();
  // The same spot one row lower, 8 pixels above the second row's lower edge, so that the two
  // colours differ by focus alone.
  const QColor other = image.pixelColor(kChannelColumnWidth + 12, rowTop + 2 * 58 - 8);
  EXPECT_LT(other.blue(), focused.blue() - 40) << "a row that is not focused";
  image.save(QDir::temp().filePath("guide_offscreen.png"));

  // The player lies behind the UI layer: its channel shows through the
  // preview's rectangle, not a box painted over it.
  auto* player = new QWidget(h.context().root());
  QPalette blue = player->palette();
  blue.setColor(QPalette::Window, QColor(0, 0, 255));
  player->setPalette(blue);
  // A plain child widget does not fill itself by default, so without this the blue palette would
  // have no effect.
  player->setAutoFillBackground(true);
  player->setGeometry(h.context().root()->rect());
  player->show();
  // A new child is stacked on top of its siblings; it has to go to the bottom, or it would cover
  // the guide and the check would pass without any opening in it.
  player->lower();
  h.settle();
  const QImage window = h.context().root()->grab().toImage();
  // A widget's geometry is relative to its parent, so the rectangle is shifted by the guide's
  // place in the root to match the picture taken of the root.
  const QRect preview = guide->videoArea()->geometry().translated(guide->mapTo(h.context().root(), QPoint(0, 0)));
  ASSERT_FALSE(preview.isEmpty());
  EXPECT_EQ(window.pixelColor(preview.center()), QColor(0, 0, 255)) << "the channel's colour in the preview";
  // Deleting a child widget also takes it out of its parent, so the root does not delete it a
  // second time.
  delete player;
}

}  // namespace
}  // namespace app::guide
