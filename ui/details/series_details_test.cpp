// The series page over the real history store and a loopback catalogue
// answer: season order, expansion rules and the initial focus, the key table
// with held arrows on the fake clock, the resume dialog's keys, downloads by
// select, watched toggles, and a series of 600 episodes in one list.
#include "details/series_details.h"

#include <QLabel>

#include "details/detail_elements.h"
#include "details/resume_dialog.h"
#include "details/series_order.h"
#include "focus/focus_node.h"
#include "ui_support/details/details_harness.h"

namespace app::details {
namespace {

class SeriesDetailsTest : public testing::DetailsHarness {
 protected:
  // `historyFirst`: the details wait until the page has its watch history.
  SeriesDetails* open(const QList<std::pair<QString, int>>& seasons, bool historyFirst = false) {
    stub.json("/api/v1/series/details", seriesAnswer(seasons));
    if (historyFirst) stub.hold("/api/v1/series/details");
    catalog::XSeriesInfo info;
    info.name = "Show";
    info.seriesId = "55";
    info.categoryId = "9";
    info.releaseDate = "2019-05-01";
    auto* page = new SeriesDetails(ctx(), info, "Panel");
    ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, SeriesDetails::kRouteName});
    if (historyFirst) {
      EXPECT_TRUE(until([&] { return !page->watchHistory().isEmpty(); }));
      advance(1);
      settle();
      stub.release();
    }
    EXPECT_TRUE(until([&] { return !page->isLoading(); }));
    advance(320);  // the initial focus comes 300 ms after the load
    return page;
  }
  void episodeHistory(int64_t season, int64_t episode, int64_t progress, bool watched) {
    testing::valueOf(history().updateEpisodeHistory("Show", season, episode, "Panel", progress, std::nullopt,
                                                    std::nullopt, watched));
  }
  QStringList keys(SeriesDetails* page) {
    QStringList out;
    for (const auto& s : page->seasons()) out << s.key;
    return out;
  }
  QString where(SeriesDetails* page) {
    if (page->focusedElementType() == FocusedElementType::seasonHeader)
      return "H" + QString::number(page->focusedSeasonIndex());
    const auto at = page->focusedEpisode();
    if (!at) return "none";
    const QString kind = page->focusedElementType() == FocusedElementType::episode          ? ""
                         : page->focusedElementType() == FocusedElementType::downloadButton ? "/dl"
                                                                                            : "/w";
    return "S" + at->first + "E" + QString::number(at->second) + kind;
  }
};

// The grid's record holds the name, the cover and the date: the rating and
// the description come with the details, and the page shows them.
TEST_F(SeriesDetailsTest, TheDetailsFillTheRatingAndTheDescriptionTheRecordLacked) {
  SeriesDetails* page = open({{"1", 2}});
  auto* header = page->findChild<DetailHeader*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->ratingLine(), "Rating: 8.0");
  QStringList plots;
  for (auto* section : page->findChildren<MetadataSection*>())
    if (section->label() == "Plot") plots << section->value();
  EXPECT_EQ(plots, QStringList{"A <b>plot</b>"});
  // What the record had stays.
  bool dated = false;
  for (auto* label : page->findChildren<QLabel*>()) dated = dated || label->text() == "Released: 2019-05-01";
  EXPECT_TRUE(dated);
}

TEST(SeriesOrderTest, IntegerKeysNumericallyThenOthersInTextOrder) {
  EXPECT_EQ(orderSeasonKeys({"10", "2", "1"}), (QStringList{"1", "2", "10"}));
  EXPECT_EQ(orderSeasonKeys({"x", "10", "Specials", "2"}), (QStringList{"2", "10", "Specials", "x"}));
  SeriesWatchHistory history;
  EpisodeWatchHistoryItem partial;
  partial.progressMs = 5;
  history["2"][1] = partial;
  EXPECT_EQ(determineExpandedSeasons({"1"}, 4, history), (QSet<QString>{"1"}));
  EXPECT_EQ(determineExpandedSeasons({"1", "2"}, 7, history), (QSet<QString>{"7"}));
  EXPECT_EQ(determineExpandedSeasons({"1", "2"}, std::nullopt, history), (QSet<QString>{"2"}));
  EXPECT_TRUE(determineExpandedSeasons({"1", "2"}, std::nullopt, {}).isEmpty());
  EXPECT_NEAR(episodeProgressFraction(600000, false), 1.0 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(episodeProgressFraction(2700000, false), 0.95);
  EXPECT_DOUBLE_EQ(episodeProgressFraction(2700000, true), 0.0);
}

TEST(ResumeDialogTextTest, MinutesAreNotWrappedAtAnHour) {
  EXPECT_EQ(resumePositionText(125000), "02:05");
  EXPECT_EQ(resumePositionText(3725000), "62:05");
}

TEST_F(SeriesDetailsTest, SeasonsInNumericOrderAnOddKeyToleratedAndFocusOnTheFirstHeader) {
  SeriesDetails* page = open({{"10", 2}, {"2", 2}, {"1", 2}, {"Specials", 1}});
  EXPECT_FALSE(page->errorMessage().has_value());
  EXPECT_EQ(keys(page), (QStringList{"1", "2", "10", "Specials"}));
  EXPECT_TRUE(page->expandedSeasons().isEmpty());
  EXPECT_EQ(where(page), "H0");
  // Episodes come in episode order whatever the panel's order.
  EXPECT_EQ(page->seasons()[0].episodes[0].episodeNum, 1);
}

TEST_F(SeriesDetailsTest, TheResumeEpisodeOpensItsSeasonAndTakesTheFocus) {
  episodeHistory(2, 5, 120000, false);
  ASSERT_TRUE(testing::valueOf(history().getResumeEpisode("Panel", "Show")).has_value());
  stub.hold("/api/v1/series/details");  // the history arrives first
  stub.json("/api/v1/series/details", seriesAnswer({{"1", 3}, {"2", 6}, {"3", 2}}));
  catalog::XSeriesInfo info;
  info.name = "Show";
  info.seriesId = "55";
  auto* page = new SeriesDetails(ctx(), info, "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, SeriesDetails::kRouteName});
  ASSERT_TRUE(until([&] { return !page->watchHistory().isEmpty(); }));
  stub.release();
  ASSERT_TRUE(until([&] { return !page->isLoading(); }));
  EXPECT_EQ(page->expandedSeasons(), (QSet<QString>{"2"}));
  advance(320);
  EXPECT_EQ(where(page), "S2E5");
}

// A series reopened after an episode was played to its end offers the one
// after it, across a season's end too, rather than the finished one again.
TEST_F(SeriesDetailsTest, AFinishedEpisodeHandsTheFocusToTheNextOne) {
  struct Case {
    int64_t season, episode;
    const char* focused;
    const char* expanded;
  };
  for (const Case& c : {Case{2, 5, "S2E6", "2"}, Case{2, 6, "S3E1", "3"}}) {
    SCOPED_TRACE(c.focused);
    testing::valueOf(history().clearHistory());
    episodeHistory(c.season, c.episode, 99000, true);
    SeriesDetails* page = open({{"1", 3}, {"2", 6}, {"3", 2}}, true);
    EXPECT_EQ(where(page), c.focused);
    EXPECT_TRUE(page->expandedSeasons().contains(c.expanded));
    ctx().navigator().pop();
    settle();
  }
}

TEST_F(SeriesDetailsTest, KeyTableWithHeldArrowsRunningIntoTheNextExpandedSeason) {
  SeriesDetails* page = open({{"1", 3}, {"2", 3}, {"3", 1}});
  ASSERT_EQ(where(page), "H0");
  tap(Qt::Key_Down);  // collapsed: the next header
  EXPECT_EQ(where(page), "H1");
  tap(Qt::Key_Return);  // expand season 2
  tap(Qt::Key_Up);      // up from a header: the previous header
  EXPECT_EQ(where(page), "H0");
  tap(Qt::Key_Return);  // expand season 1
  EXPECT_EQ(page->expandedSeasons(), (QSet<QString>{"1", "2"}));
  tap(Qt::Key_Left);  // not consumed on a header: nothing changes
  EXPECT_EQ(where(page), "H0");
  tap(Qt::Key_Down);  // expanded: its first episode
  EXPECT_EQ(where(page), "S1E1");
  tap(Qt::Key_Right);
  EXPECT_EQ(where(page), "S1E1/dl");
  tap(Qt::Key_Right);
  EXPECT_EQ(where(page), "S1E1/w");
  tap(Qt::Key_Right);
  EXPECT_EQ(where(page), "S1E1/w");
  tap(Qt::Key_Left);
  EXPECT_EQ(where(page), "S1E1/dl");
  // Held down: one step at once; after a 350 ms delay the page repeats every
  // 120 ms, from season 1's last episode straight into season 2's first.
  window->press(Qt::Key_Down);
  settle();
  EXPECT_EQ(where(page), "S1E2");
  advance(350);
  EXPECT_EQ(where(page), "S1E2");
  advance(110);
  EXPECT_EQ(where(page), "S1E2");
  advance(10);
  EXPECT_EQ(where(page), "S1E3");
  advance(120);
  EXPECT_EQ(where(page), "S2E1");
  advance(120);
  EXPECT_EQ(where(page), "S2E2");
  window->release(Qt::Key_Down);
  settle();
  advance(600);
  EXPECT_EQ(where(page), "S2E2");
  tap(Qt::Key_Down);
  tap(Qt::Key_Down);  // the last visible episode: the next season's header
  EXPECT_EQ(where(page), "H2");
  tap(Qt::Key_Down);  // the last season, collapsed: nothing further
  EXPECT_EQ(where(page), "H2");
  // Up from the first visible episode: the first expanded season's header.
  tap(Qt::Key_Up);
  tap(Qt::Key_Up);
  EXPECT_EQ(where(page), "H0");
  tap(Qt::Key_Down);
  tap(Qt::Key_Up);
  EXPECT_EQ(where(page), "H0");
  tap(Qt::Key_Up);  // above header 0: the details, and no episode focus
  EXPECT_EQ(page->focusedEpisodeIndex(), -1);
  tap(Qt::Key_Escape);
  EXPECT_EQ(topRoute(), "/grid_streams");
}

TEST_F(SeriesDetailsTest, ResumeDialogKeysDecideWherePlaybackStarts) {
  episodeHistory(1, 2, 125000, false);
  struct Case {
    std::vector<int> keys;
    int64_t start;
  };
  const Case cases[] = {{{Qt::Key_Return}, 125000},
                        {{Qt::Key_Right, Qt::Key_Return}, 0},
                        {{Qt::Key_Down, Qt::Key_Right, Qt::Key_Left, Qt::Key_Return}, 125000},
                        {{Qt::Key_Escape}, 125000}};
  for (const Case& c : cases) {
    SeriesDetails* page = open({{"1", 3}}, true);
    settle();
    EXPECT_EQ(where(page), "S1E2");  // the resume episode has the focus
    tap(Qt::Key_Return);
    ASSERT_EQ(topRoute(), ResumeDialog::kRouteName);
    auto* dialog = qobject_cast<ResumeDialog*>(ctx().navigator().current()->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->positionText(), "02:05");
    launches.clear();
    for (int key : c.keys) tap(key);
    advance(20);
    ASSERT_TRUE(until([&] { return !launches.empty(); }));
    EXPECT_EQ(launches[0].progressMs, c.start);
    EXPECT_EQ(launches[0].stream.link, "http://127.0.0.1:9/series/user/pass/102.mp4");
    EXPECT_EQ(launches[0].stream.name, "Episode title 1-2");
    EXPECT_EQ(topRoute(), "/");
    EXPECT_EQ(globals(ctx()).lastSeriesYear(), std::optional<QString>("2019"));
    ctx().navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/grid_streams"});
    settle();
  }
}

TEST_F(SeriesDetailsTest, SelectOnADownloadActsAsThePressAndWatchedKeepsThePosition) {
  episodeHistory(1, 1, 400000, false);
  SeriesDetails* page = open({{"1", 2}}, true);
  settle();
  ASSERT_EQ(where(page), "S1E1");
  tap(Qt::Key_Right);
  struct Case {
    std::optional<DownloadStatus> status;
    const char* label;
    bool enqueues, resumes;
  };
  const Case cases[] = {{DownloadStatus::queued, "Queued", false, false},
                        {DownloadStatus::downloading, "Downloading", false, false},
                        {DownloadStatus::paused, "Resume", false, true},
                        {std::nullopt, "Download", true, false}};
  for (const Case& c : cases) {
    downloadItems.clear();
    if (c.status) {
      DownloadItem item;
      item.id = "Panel:series:101";
      item.status = *c.status;
      downloadItems.insert("101", item);
    }
    enqueued.clear();
    resumed.clear();
    EXPECT_EQ(page->downloadLabel(page->seasons()[0].episodes[0]), c.label);
    tap(Qt::Key_Return);
    EXPECT_EQ(!enqueued.isEmpty(), c.enqueues) << c.label;
    EXPECT_EQ(!resumed.isEmpty(), c.resumes) << c.label;
  }
  enqueueFails = true;
  downloadItems.clear();
  tap(Qt::Key_Return);  // caught, the page stays
  EXPECT_EQ(topRoute(), SeriesDetails::kRouteName);

  // Watched and back: the stored 400,000 ms stay; an unplayed episode gets no position.
  tap(Qt::Key_Right);
  ASSERT_EQ(where(page), "S1E1/w");
  tap(Qt::Key_Return);
  auto entry = [&](int64_t e) { return testing::valueOf(history().getEpisodeHistory("Show", 1, e, "Panel")); };
  auto shown = [&](int64_t e) {
    const auto season = page->watchHistory().value("1");
    return season.contains(e) && season.value(e).watched;
  };
  ASSERT_TRUE(until([&] { return entry(1) && entry(1)->watched && shown(1); }));
  EXPECT_EQ(entry(1)->progressMs, 400000);
  tap(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return entry(1) && !entry(1)->watched && !shown(1); }));
  EXPECT_EQ(entry(1)->progressMs, 400000);
  tap(Qt::Key_Down);
  tap(Qt::Key_Right);
  tap(Qt::Key_Right);
  tap(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return entry(2) && entry(2)->watched; }));
  EXPECT_EQ(entry(2)->progressMs, 0);
}

TEST_F(SeriesDetailsTest, SixHundredEpisodesAreRowsOfOneListNotWidgets) {
  SeriesDetails* page = open({{"1", 600}});
  ASSERT_EQ(page->seasons()[0].episodes.size(), 600);
  EXPECT_TRUE(page->expandedSeasons().contains("1"));  // a single season opens
  EXPECT_EQ(page->list()->itemCount(), 1 + 1 + 600);
  EXPECT_LT(page->findChildren<QWidget*>().size(), 60);
  tap(Qt::Key_Down);
  EXPECT_EQ(where(page), "S1E1");
  window->press(Qt::Key_Down);
  settle();
  advance(350 + 120 * 20);
  window->release(Qt::Key_Down);
  settle();
  EXPECT_EQ(where(page), "S1E22");
  const auto positions = page->list()->itemPositions();
  ASSERT_FALSE(positions.empty());
  bool focusedInView = false;
  for (const auto& p : positions) focusedInView |= p.index == 1 + 1 + 21 && p.leadingEdge >= 0 && p.trailingEdge <= 1;
  EXPECT_TRUE(focusedInView);
}

TEST_F(SeriesDetailsTest, FailuresShowTheErrorPanelAndRetry) {
  stub.json("/api/v1/series/details", "{}", 500);
  catalog::XSeriesInfo info;
  info.name = "Show";
  info.seriesId = "55";
  auto* page = new SeriesDetails(ctx(), info, "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, SeriesDetails::kRouteName});
  ASSERT_TRUE(until([&] { return !page->isLoading(); }));
  EXPECT_EQ(page->errorMessage(), std::optional<QString>("Could not load details."));
  ASSERT_TRUE(until([&] { return page->retryNode()->hasPrimaryFocus(); }));
  stub.json("/api/v1/series/details", seriesAnswer({{"1", 2}}));
  tap(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return !page->isLoading() && !page->seasons().isEmpty(); }));
  EXPECT_FALSE(page->errorMessage().has_value());
}

}  // namespace
}  // namespace app::details
