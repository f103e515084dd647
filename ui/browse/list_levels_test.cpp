// The browse drawer in the home shell on a fake clock, keys through the
// window's FocusManager, over a scripted catalogue: a snapshot of the state
// after each key, the loads it makes, the channel it starts.
#include "browse/list_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include "animation/shimmer_paint.h"
#include "browse/embedded_guide.h"
#include "guide/guide_window_state.h"
#include "browse/grid_streams.h"
#include "lists/positioned_list.h"
#include "search/search_list.h"
#include "search/search_services.h"
#include "services/focus_service.h"
#include "theme/fonts.h"
#include "ui_support/browse_fakes.h"
#include "ui_support/icon_match.h"
#include "ui_support/shell_fixture.h"

namespace app::browse {
namespace {

using app::testing::FakeBrowseCatalog;

struct Launch {
  QString provider;
  qint64 streamId;
  QString categoryId;
  qint64 atMs;
};

class ListLevelsTest : public app::testing::ShellFixture {
 public:
  using ShellFixture::advance;
  using ShellFixture::focused;
  using ShellFixture::navigator;
  virtual QSize size() const { return QSize(1920, 1080); }
  void SetUp() override {
    window = std::make_unique<toolkit::testing::UiTestWindow>(size());
    // Alpha (Xtream): News 350 channels, Sports 30; Action 12 movies, an
    // empty Drama; Shows 3 series. Beta (M3U): Music 20.
    fake.addProvider("Alpha", true);
    fake.addProvider("Beta", false);
    news = fake.addLiveCategory("Alpha", "n1", "News", 350, 1000);
    sports = fake.addLiveCategory("Alpha", "s1", "Sports", 30, 2000);
    music = fake.addLiveCategory("Beta", "m1", "Music", 20, 3000);
    action = fake.addVodCategory("Alpha", "a1", "Action", 12);
    fake.addVodCategory("Alpha", "d1", "Drama", 0);
    fake.addSeriesCategory("Alpha", "sh", "Shows", 3);
    for (int i : {5, 9}) {
      catalog::XChannelHistory f;
      f.providerName = "Alpha";
      f.categoryIndex = "n1";
      f.channel.name = QString("News %1").arg(i + 1);
      f.channel.streamId = 1000 + i;
      fake.favourites.append(f);
    }
    configure();
    screens.listLevels = ListLevels::make;
    beforeMount();
    ShellFixture::SetUp();
  }
  virtual void beforeMount() {}
  void TearDown() override {
    ShellFixture::TearDown();
    // The window's drawer reads the fake catalogue: it goes first.
    window.reset();
  }
 protected:
  void configure() {
    BrowseEnvironment& env = context().service<BrowseEnvironment>();
    env.setCatalog(&fake);
    env.plex.registry = &plex;
    // As the playback bridge does, the started channel becomes the playback state's.
    env.launchVideo = [this](const QString& p, const catalog::XChannel& x, const QString& c) {
      launches.push_back({p, x.streamId, c, window->clock().now().count()});
      PlaybackService& playback = globals(context()).playbackService();
      playback.streamId = x.streamId;
      playback.providerName = p;
      playback.categoryIndex = c;
      playback.listType = "tv";
    };
  }
 public:
  void open() {
    shell->openDrawer();
    settle();
    advance(20);
  }
  ListLevels* drawer() { return context().service<BrowseEnvironment>().currentState; }
  QJsonObject snap() { return drawer() ? drawer()->snapshot() : QJsonObject{}; }
  // Press and release, as a remote does.
  void tap(int key) {
    window->tap(key);
    settle();
    advance(20);
  }
  QStringList firstRows() {
    QStringList rows;
    for (const auto& v : snap()["firstRows"].toArray()) rows << v.toString();
    return rows;
  }
  // The video rectangles the lists asked the host for, in order.
  std::vector<QRect> videoRects() {
    std::vector<QRect> out;
    for (const auto& c : host.calls) {
      if (c.method != "resizeVLC") continue;
      const auto* m = c.arguments.get_if<toolkit::codec::EncodableMap>();
      if (!m) continue;
      const auto integer = [m](const char* key) {
        const auto* v = m->find(key);
        return v && v->is<int64_t>() ? static_cast<int>(*v->get_if<int64_t>()) : -1;
      };
      out.emplace_back(integer("x"), integer("y"), integer("width"), integer("height"));
    }
    return out;
  }
  int hostCalls(const std::string& method) {
    int n = 0;
    for (const auto& c : host.calls) n += c.method == method;
    return n;
  }

  FakeBrowseCatalog fake;
  app::testing::FakePlexRegistry plex;
  std::vector<Launch> launches;
  qint64 news = 0, sports = 0, music = 0, action = 0;
};

class ListLevelsSmallTest : public ListLevelsTest {
 protected:
  QSize size() const override { return QSize(1000, 700); }
};

struct KeyStep {
  int key;
  std::string expect;  // "field=value;..." checked against the snapshot
};

void checkSteps(ListLevelsTest& t, const std::vector<KeyStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].key) t.tap(steps[i].key);
    const QJsonObject s = t.snap();
    for (const QString& pair : QString::fromStdString(steps[i].expect).split(';', Qt::SkipEmptyParts)) {
      const QString field = pair.section('=', 0, 0), value = pair.section('=', 1);
      const QJsonValue got = s.value(field);
      const QString text = got.isString() ? got.toString() : got.isBool() ? (got.toBool() ? "true" : "false")
                                                                          : QString::number(got.toInt());
      EXPECT_EQ(text, value) << "step " << i << " field " << field.toStdString();
    }
  }
}

void walkTheLevels(ListLevelsTest& t) {
  t.open();
  ASSERT_NE(t.drawer(), nullptr);
  EXPECT_EQ(t.focused(), "TopListFocus-1");
  QStringList top;
  for (const auto& v : t.snap()["topRows"].toArray()) top << v.toString();
  EXPECT_EQ(top, (QStringList{"Alpha", "   TV (380)", "   Movies (12)", "   TV Series (3)", "Beta", "   TV (20)",
                              "Search", "Watch History", "Downloads", "Settings"}));
  EXPECT_EQ(t.firstRows(),
            (QStringList{"Favorites (2)", "Alpha", "News (350)", "Sports (30)", "Beta", "Music (20)"}));
  checkSteps(t, {
                    {0, "listType=tv;lastFocus=0;topIndex=0;firstIndex=2;guideExpanded=false"},
                    {Qt::Key_Up, "topIndex=0"},                        // the first entry: nothing moves
                    {Qt::Key_Right, "lastFocus=1;firstIndex=2"},       // TV of Alpha: its first category
                    {Qt::Key_Down, "firstIndex=3"},
                    {Qt::Key_Down, "firstIndex=5"},                    // the Beta header is skipped
                    {Qt::Key_Down, "firstIndex=5"},                    // the end
                    {Qt::Key_Up, "firstIndex=3"},
                    {Qt::Key_Up, "firstIndex=2"},
                    {Qt::Key_Up, "firstIndex=0"},                      // header skipped onto the favourites
                    {Qt::Key_Left, "lastFocus=0"},
                    {Qt::Key_Down, "topIndex=1;listType=vods"},        // the release previews Alpha's movies
                    {Qt::Key_Down, "topIndex=2;listType=series"},
                    {Qt::Key_Down, "topIndex=3;listType=tv"},          // Beta's TV
                    {Qt::Key_Down, "topIndex=4;listType=tv"},          // Search: no preview
                    {Qt::Key_Up, "topIndex=3"},
                    {Qt::Key_Up, "topIndex=2"},
                    {Qt::Key_Up, "topIndex=1;listType=vods"},
                    {Qt::Key_Right, "lastFocus=1;listType=vods;firstIndex=0"},
                });
  EXPECT_EQ(t.firstRows(), QStringList{"Action (12)"});
  EXPECT_EQ(t.drawer()->drawerWidth(), t.size().width() / 2);
  t.tap(Qt::Key_Return);
  toolkit::Route* top_route = t.navigator().current();
  ASSERT_EQ(top_route->name(), "/grid_streams");
  auto* grid = qobject_cast<GridStreams*>(top_route->content());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->count(), 12);
  EXPECT_EQ(t.fake.vodLimits, std::vector<int>{200});
  // Back returns to the same indices with the focus in the first list.
  t.tap(Qt::Key_Escape);
  t.advance(50);
  EXPECT_NE(t.navigator().current()->name(), "/grid_streams");
  checkSteps(t, {{0, "listType=vods;firstIndex=0;topIndex=1;lastFocus=1"}});
}

TEST_F(ListLevelsTest, KeysWalkTopListCategoriesAndGrid) { walkTheLevels(*this); }
TEST_F(ListLevelsSmallTest, KeysWalkTopListCategoriesAndGrid) { walkTheLevels(*this); }

// The window grows while the lists are open (maximised, made full screen):
// the drawer and its guide take the new width, not the left part of it, and
// the guide's preview the new height's share.
TEST_F(ListLevelsSmallTest, TheOpenListsFollowTheWindowWhenItGrows) {
  open();
  advance(400);
  ASSERT_EQ(navigator().current()->content()->width(), 1000);
  const QSize grown(2000, 1000);
  window->root()->window()->resize(grown);
  window->root()->resize(grown);
  advance(400);
  EXPECT_EQ(navigator().current()->content()->width(), 2000) << "the drawer";
  EXPECT_EQ(drawer()->width(), 2000);
  tap(Qt::Key_Right);
  tap(Qt::Key_Right);
  advance(400);
  ASSERT_TRUE(snap()["guideExpanded"].toBool());
  // 35 % of the height high, 16/9 of that wide.
  EXPECT_EQ(videoRects().back(), QRect(0, 0, 622, 350)) << "the expanded guide's preview";
}

TEST_F(ListLevelsTest, GuideTakesTheKeysAndTheLeftAfterItsCollapseIsConsumed) {
  open();
  checkSteps(*this, {
                        {Qt::Key_Right, "lastFocus=1"},
                        {Qt::Key_Right, "guideExpanded=true;lastFocus=1"},
                        {Qt::Key_Down, "guideExpanded=true;firstIndex=2"},  // the guide's key
                        {Qt::Key_Left, "guideExpanded=false;lastFocus=1"},  // the guide's exit
                        {Qt::Key_Down, "firstIndex=3;lastFocus=1"},         // other keys work meanwhile
                        {Qt::Key_Left, "lastFocus=1"},                      // consumed
                        {Qt::Key_Left, "lastFocus=0"},
                    });
}

TEST_F(ListLevelsTest, HoverEntersOnlyTheSettledCategoryAndAsksItsGuideOnce) {
  open();
  tap(Qt::Key_Right);
  advance(300);
  const size_t asked = fake.epgAsks.size();
  // Two moves 20 ms apart: only the category under the cursor 150 ms later.
  window->tap(Qt::Key_Down);
  settle();
  advance(20);
  window->tap(Qt::Key_Down);
  settle();
  advance(200);
  EXPECT_EQ(snap()["secondCategory"].toInt(), 5);
  ASSERT_EQ(fake.epgAsks.size(), asked + 1);
  EXPECT_EQ(fake.epgAsks.back().size(), 20);
  EXPECT_EQ(fake.epgAsks.back().front(), "music-1.beta");
  // Back on Sports, then Music again: its guide was asked, nothing more.
  tap(Qt::Key_Up);
  advance(200);
  tap(Qt::Key_Down);
  advance(200);
  EXPECT_EQ(fake.epgAsks.size(), asked + 2);
}

TEST_F(ListLevelsTest, FailedPagesAndBatchesAreAskedAgain) {
  fake.failChannelPages = true;
  fake.failEpg = true;
  open();
  tap(Qt::Key_Right);  // News is entered
  advance(300);
  EXPECT_EQ(snap()["secondLength"].toInt(), 0);
  const size_t pages = fake.pageAsks.size();
  ASSERT_GE(pages, 1u);
  fake.failChannelPages = false;
  tap(Qt::Key_Down);
  advance(200);
  tap(Qt::Key_Up);  // News again: its failed page is not an empty category
  advance(200);
  EXPECT_GT(fake.pageAsks.size(), pages);
  EXPECT_EQ(snap()["secondLength"].toInt(), 200);
  // The failed batch asked nothing: the same channels are asked again.
  const size_t batches = fake.epgAsks.size();
  fake.failEpg = false;
  tap(Qt::Key_Down);
  advance(200);
  tap(Qt::Key_Up);
  advance(200);
  ASSERT_GT(fake.epgAsks.size(), batches);
  EXPECT_EQ(fake.epgAsks.back().front(), "news-1.alpha");
}

class RestoreTest : public ListLevelsTest, public ::testing::WithParamInterface<int> {};

TEST_P(RestoreTest, ReopeningHighlightsThePlayingChannelAndSelectStartsIt) {
  const int position = GetParam();
  PlaybackService& playback = globals(context()).playbackService();
  playback.providerName = "Alpha";
  playback.categoryIndex = "n1";
  playback.listType = "tv";
  playback.channelListIndex = position;
  playback.streamId = 1000 + position;
  globals(context()).navigationService().setCurrentProviderName("Alpha");
  globals(context()).navigationService().lastCategoryIdMap()["Alpha"] = "n1";
  open();
  advance(300);
  checkSteps(*this, {{0, "lastFocus=2;firstIndex=2;secondCategory=2"}});
  EXPECT_EQ(snap()["secondIndex"].toInt(), position);
  // The playing channel past the first page needed the next one.
  EXPECT_EQ(fake.pageAsks.back().offset, position >= 200 ? 200 : 0);
  tap(Qt::Key_Down);
  EXPECT_EQ(snap()["secondIndex"].toInt(), position + 1);
  const qint64 before = window->clock().now().count();
  tap(Qt::Key_Return);
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_TRUE(launches.empty());
  advance(300);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].provider, "Alpha");
  EXPECT_EQ(launches[0].streamId, 1000 + position + 1);
  EXPECT_EQ(launches[0].categoryId, "n1");
  EXPECT_GE(launches[0].atMs - before, 300);
  // The next opening lands on the same category and channel.
  open();
  advance(300);
  checkSteps(*this, {{0, "lastFocus=2;firstIndex=2"}});
  EXPECT_EQ(snap()["secondIndex"].toInt(), position + 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, RestoreTest, ::testing::Values(57, 300));

TEST_F(ListLevelsTest, GuideVideoRectangleFollowsThePanel) {
  open();
  advance(400);
  // Collapsed with the focus on the top list: top 480 + first 260 at 1920.
  ASSERT_FALSE(videoRects().empty());
  EXPECT_EQ(videoRects().back(), QRect(740, 0, 576, 324));
  EXPECT_GE(hostCalls("vlcViewFront"), 1);
  tap(Qt::Key_Right);
  advance(400);
  EXPECT_EQ(videoRects().back(), QRect(380, 0, 576, 324));  // top 120 + first 260
  const size_t sent = videoRects().size();
  tap(Qt::Key_Down);
  advance(400);
  EXPECT_EQ(videoRects().size(), sent);  // same size and edge: nothing sent
  tap(Qt::Key_Right);
  advance(400);
  EXPECT_EQ(videoRects().back(), QRect(0, 0, 672, 378));  // expanded over the whole drawer
}

// The drawer lies over the video with nothing dark between: the guide's
// preview (a hole down to the player) shows the video as it is, collapsed
// and expanded, and beside a half-width movie list the video is bare.
TEST_F(ListLevelsTest, TheVideoShowsUndimmedInTheGuidesPreviewAndBesideTheLists) {
  const QColor video(255, 0, 0);
  const auto shown = [&](QPoint at) {
    QImage shot(navigator().size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(video);
    navigator().render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    return QColor(shot.pixel(at));
  };
  guide::GuideWindowState::of(context()).ports = guide::GuidePorts::forWindow(context());
  useEmbeddedGuide(context());
  open();
  advance(400);
  ASSERT_FALSE(videoRects().empty());
  EXPECT_EQ(shown(videoRects().back().center()), video) << "collapsed guide's preview";
  tap(Qt::Key_Right);
  tap(Qt::Key_Right);
  advance(400);
  ASSERT_TRUE(snap()["guideExpanded"].toBool());
  EXPECT_EQ(shown(videoRects().back().center()), video) << "expanded guide's preview";
  // The lists themselves let the video through only faintly.
  EXPECT_LT(shown(QPoint(size().width() / 2, size().height() - 20)).red(), 80) << "the guide's rows";
  for (int i = 0; i < 4 && snap()["lastFocus"].toInt() != 0; ++i) tap(Qt::Key_Left);
  ASSERT_EQ(snap()["lastFocus"].toInt(), 0);
  tap(Qt::Key_Down);  // Alpha's movies: the drawer takes half the window
  advance(400);
  ASSERT_EQ(snap()["listType"].toString(), "vods");
  EXPECT_EQ(shown(QPoint(size().width() * 3 / 4, size().height() / 2)), video) << "beside the movie lists";
}

// The guide panel's small video rectangle must not outlive the drawer, also
// when the user moved on from live TV to a movie list before it closed.
TEST_F(ListLevelsTest, ClosingAfterLeavingLiveTvGivesTheVideoTheWholeWindow) {
  open();
  advance(400);
  ASSERT_GE(hostCalls("resizeVLC"), 1);
  tap(Qt::Key_Down);  // Alpha's movies
  advance(400);
  ASSERT_NE(drawer(), nullptr);
  ASSERT_NE(drawer()->currentListType(), "tv");
  const int before = hostCalls("resizeVLCFull");
  shell->closeDrawer();
  settle();
  advance(400);
  EXPECT_GT(hostCalls("resizeVLCFull"), before);
}

TEST_F(ListLevelsTest, WatchdogWarnsThenRecoversAHeldLoad) {
  fake.holdChannelPages = true;
  open();
  tap(Qt::Key_Right);
  advance(5000);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const QString& l) { return l.contains("Loading taking longer than expected..."); }));
  advance(10000);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
    return l.contains("Loading timed out. Try again or select a different category.");
  }));
  // The late answer is still accepted.
  fake.holdChannelPages = false;
  fake.releaseHeld();
  settle();
  advance(20);
  EXPECT_EQ(snap()["secondLength"].toInt(), 200);
}

TEST_F(ListLevelsTest, RefreshBurstKeepsItsLastRequest) {
  open();
  ListLevels::refreshDrawer(context());
  fake.addLiveCategory("Beta", "w1", "Weather", 4, 4000);
  advance(100);
  ListLevels::refreshDrawer(context());  // inside the 500 ms window: folded, not dropped
  advance(100);
  EXPECT_FALSE(firstRows().contains("Weather (4)"));
  advance(400);
  EXPECT_TRUE(firstRows().contains("Weather (4)"));
}

TEST_F(ListLevelsTest, LongListKeepsItsFavouritesAndFirstProvider) {
  for (int i = 0; i < 1100; ++i) fake.addLiveCategory("Beta", QString("x%1").arg(i), QString("X%1").arg(i), 1, 9000);
  open();
  tap(Qt::Key_Down);  // rebuilds the top list, which trims the caches
  tap(Qt::Key_Up);
  const CategoryLookup& lookup = drawer()->tvCategoryLookup();
  EXPECT_TRUE(lookup.value(0).contains("favorites"));
  EXPECT_EQ(lookup.value(1).value("header").toString(), "Alpha");
  EXPECT_EQ(lookup.size(), 1 + 1 + 2 + 1 + 1101);
  // The wheel moves the long list one 50 px row per event, the same
  // direction throttled for 12 ms.
  toolkit::FixedExtentList* list = drawer()->firstListView();
  const auto wheel = [list](int angle) {
    QWheelEvent event(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &event);
  };
  const double start = list->controller()->offset();
  wheel(-120);
  EXPECT_DOUBLE_EQ(list->controller()->offset(), start + 50);
  window->clock().advance(toolkit::Millis(5));
  wheel(-120);
  EXPECT_DOUBLE_EQ(list->controller()->offset(), start + 50);
  window->clock().advance(toolkit::Millis(20));
  wheel(-3);
  EXPECT_DOUBLE_EQ(list->controller()->offset(), start + 100);
}

// The live categories column holds what the top list offers and what the
// catalogue holds now: no category without channels, no provider that the
// top list does not show; the favourites stay first.
struct LiveColumnCase {
  const char* name;
  std::function<void(FakeBrowseCatalog&)> change;
  QStringList rows;
};

const LiveColumnCase kLiveColumnCases[] = {
    {"AsSynced", [](FakeBrowseCatalog&) {},
     {"Favorites (2)", "Alpha", "News (350)", "Sports (30)", "Beta", "Music (20)"}},
    {"ACategoryEmptiedByALaterSync",
     [](FakeBrowseCatalog& f) { f.addLiveCategory("Alpha", "e1", "Empty", 0, 5000); },
     {"Favorites (2)", "Alpha", "News (350)", "Sports (30)", "Beta", "Music (20)"}},
    {"EveryCategoryOfAProviderEmpty",
     [](FakeBrowseCatalog& f) {
       f.live.clear();
       f.addLiveCategory("Alpha", "n1", "News", 350, 1000);
       f.addLiveCategory("Beta", "m1", "Music", 0, 3000);
     },
     {"Favorites (2)", "Alpha", "News (350)"}},
    {"ADisabledProvider", [](FakeBrowseCatalog& f) { f.providerList[1].enabled = false; },
     {"Favorites (2)", "Alpha", "News (350)", "Sports (30)"}},
    {"AProviderRemovedSinceTheSummariesWereCached",
     [](FakeBrowseCatalog& f) { f.providerList.erase(f.providerList.begin()); },
     {"Favorites (2)", "Beta", "Music (20)"}},
};

void PrintTo(const LiveColumnCase& c, std::ostream* os) { *os << c.name; }

class LiveColumnTest : public ListLevelsTest, public ::testing::WithParamInterface<LiveColumnCase> {
  void beforeMount() override { GetParam().change(fake); }
};

// The live categories column holds what the top list offers and what the
// catalogue holds now: no category without channels, no provider that the
// top list does not show; the favourites stay first.
TEST_P(LiveColumnTest, ShowsOnlyTheTopListsProvidersAndCategoriesThatHoldChannels) {
  open();
  EXPECT_EQ(firstRows(), GetParam().rows);
  QStringList topTv;  // the providers whose live TV the top list offers
  QString header;
  for (const auto& v : snap()["topRows"].toArray()) {
    const QString row = v.toString();
    if (!row.startsWith(' ')) header = row;
    if (row.startsWith("   TV (")) topTv << header;
  }
  for (const QString& row : firstRows()) {
    if (!row.contains('(')) {
      EXPECT_TRUE(topTv.contains(row)) << row.toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveColumnTest, ::testing::ValuesIn(kLiveColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The movie column previewed for a second provider stays that provider's
// through a catalogue refresh: the top list still shows its Movies entry.
TEST_F(ListLevelsTest, ARefreshKeepsThePreviewedProvidersMoviesBesideItsEntry) {
  fake.addProvider("Gamma", true);
  fake.addLiveCategory("Gamma", "g1", "Local", 5, 6000);
  fake.addVodCategory("Gamma", "w1", "1842", 1);
  open();
  // Alpha's TV, Movies, Series; Beta's TV; Gamma's TV, then its Movies.
  for (int i = 0; i < 5; ++i) tap(Qt::Key_Down);
  ASSERT_EQ(snap()["topIndex"].toInt(), 5);
  ASSERT_EQ(firstRows(), QStringList{"1842 (1)"});
  fake.addVodCategory("Gamma", "w2", "1900", 2);
  ListLevels::refreshDrawer(context());
  advance(600);
  EXPECT_EQ(snap()["topIndex"].toInt(), 5);
  EXPECT_EQ(firstRows(), (QStringList{"1842 (1)", "1900 (2)"}));
}

// A refresh that changes the top list's entries while the lists are open
// (a provider's form saved and synced again, its live channels gone for a
// while): the highlight stays on the entry it was on, wherever that moved,
// and when that entry is gone it falls back to another entry of the same
// provider, whose column replaces the one shown. The column is never another
// entry's ("TV (3,000)" highlighted beside "No series available").
TEST_F(ListLevelsTest, TheColumnFollowsTheHighlightedEntryThroughARefreshThatMovesOrTakesIt) {
  open();
  // Beta's TV: after Alpha's TV, Movies and TV Series.
  checkSteps(*this, {{Qt::Key_Down, "topIndex=1"}, {Qt::Key_Down, "topIndex=2"}, {Qt::Key_Down, "topIndex=3;listType=tv"}});
  const auto highlighted = [this] {
    const TopListItemData* entry = entryForAction(drawer()->topEntries(), snap()["topIndex"].toInt());
    return entry ? entry->providerName + " " + entry->actionId : QString("none");
  };
  ASSERT_EQ(highlighted(), "Beta chans");
  const auto withoutAlphasChannels = [this] {
    fake.live.erase(std::remove_if(fake.live.begin(), fake.live.end(),
                                   [](const auto& c) { return c.providerName == "Alpha"; }),
                    fake.live.end());
    ListLevels::refreshDrawer(context());
    advance(600);
  };
  withoutAlphasChannels();  // Alpha's TV entry goes: Beta's moves up by one
  EXPECT_EQ(highlighted(), "Beta chans");
  checkSteps(*this, {{0, "listType=tv"}});
  EXPECT_EQ(firstRows(), (QStringList{"Favorites (2)", "Beta", "Music (20)"}));
  checkSteps(*this, {{Qt::Key_Down, "listType=tv"}});  // the next key moves on from there
  EXPECT_EQ(highlighted(), " search") << "Search, after Beta's TV";

  // Alpha's TV highlighted, then gone: Alpha's Movies and their column.
  fake.addLiveCategory("Alpha", "n1", "News", 350, 1000);
  ListLevels::refreshDrawer(context());
  advance(600);
  for (int i = 0; i < 5; ++i) tap(Qt::Key_Up);
  ASSERT_EQ(highlighted(), "Alpha chans");
  withoutAlphasChannels();
  EXPECT_EQ(highlighted(), "Alpha vods");
  checkSteps(*this, {{0, "listType=vods"}});
  EXPECT_EQ(firstRows(), QStringList{"Action (12)"});
}

TEST_F(ListLevelsTest, GuideFindsThePlayedChannelByItsProvider) {
  globals(context()).currentStreamId = 3005;
  globals(context()).setCurrentLiveStream(true);
  globals(context()).playbackService().providerName = "Beta";
  fake.locations[{"Beta", 3005}] = catalog::ChannelLocationDto{"Beta", "m1", 5};
  open();
  advance(50);
  ASSERT_EQ(fake.locationAsks.size(), 1u);
  EXPECT_EQ(fake.locationAsks[0], (std::pair<QString, qint64>{"Beta", 3005}));
  checkSteps(*this, {{0, "guideExpanded=true;firstIndex=5"}});
}

// The lists open on the video's channel with its guide expanded, the
// categories column hidden behind it; its category lies far down the
// column. Left folds the guide: the column shows that category highlighted,
// and Down moves to the next one in sight.
TEST_F(ListLevelsTest, TheFoldedGuidesCategoryIsInSightInTheColumnItWasHiddenFrom) {
  for (int i = 0; i < 40; ++i) fake.addLiveCategory("Alpha", QString("x%1").arg(i), QString("X%1").arg(i), 1, 9000 + i);
  fake.addLiveCategory("Beta", "w1", "Weather", 3, 8000);
  globals(context()).currentStreamId = 3005;
  globals(context()).setCurrentLiveStream(true);
  globals(context()).playbackService().providerName = "Beta";
  fake.locations[{"Beta", 3005}] = catalog::ChannelLocationDto{"Beta", "m1", 5};
  open();
  advance(50);
  ASSERT_TRUE(snap()["guideExpanded"].toBool());
  const int music = snap()["firstIndex"].toInt();
  ASSERT_EQ(firstRows().value(music), "Music (20)");
  const auto inSight = [this](int row) {
    const toolkit::ScrollController* scroll = drawer()->firstListView()->controller();
    return scroll->hasExtents() && row * 50.0 >= scroll->offset() &&
           (row + 1) * 50.0 <= scroll->offset() + scroll->viewportExtent();
  };
  checkSteps(*this, {{Qt::Key_Left, "guideExpanded=false;lastFocus=1"}});
  advance(100);
  EXPECT_EQ(snap()["firstIndex"].toInt(), music);
  EXPECT_TRUE(inSight(music)) << "offset " << drawer()->firstListView()->controller()->offset();
  checkSteps(*this, {{Qt::Key_Down, "lastFocus=1"}});
  advance(100);
  EXPECT_EQ(snap()["firstIndex"].toInt(), music + 1);
  EXPECT_TRUE(inSight(music + 1));
}

TEST_F(ListLevelsTest, PlexSectionShowsViewOptionsAndOpensThePage) {
  plex.list = {{"srv", "Home", {{"7", "Films|MOVIE"}, {"__plex_live_tv__", "Live|livetv"}}}};
  auto service = std::make_shared<app::testing::FakePlexService>();
  service->servers = {{"Other", "x1", {}},
                      {"Home", "srv",
                       {{"https://remote", "https", false, false}, {"http://lan", "http", true, false}}}};
  std::vector<QString> asked;
  BrowseEnvironment& env = context().service<BrowseEnvironment>();
  env.plex.bootstrap = [service](const QString&, const QString&, const QString&, const QString&) {
    return toolkit::Future<std::shared_ptr<PlexServicePort>>::ready(service);
  };
  QString chosenUri;
  env.plex.gridPage = [&chosenUri](const PlexPageRequest& request) {
    chosenUri = request.server.connections.value(0).uri;
    auto* page = new QWidget;
    page->setObjectName("PlexGridScaffold");
    return page;
  };
  open();
  QStringList top;
  for (const auto& v : snap()["topRows"].toArray()) top << v.toString();
  const int films = static_cast<int>(top.indexOf("   Films"));
  ASSERT_GT(films, 0);
  const int filmsAction = drawer()->topEntries()[films].actionIndex;
  for (int i = 0; i < filmsAction; ++i) tap(Qt::Key_Down);
  tap(Qt::Key_Right);
  checkSteps(*this, {{0, "listType=plex;lastFocus=1;firstIndex=0;topIndex=" + std::to_string(filmsAction)}});
  EXPECT_EQ(firstRows(), (QStringList{"All Items", "Recently Added", "Continue Watching", "By Year", "By Genre",
                                      "By Rating", "Alphabetical"}));
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);
  advance(50);
  EXPECT_EQ(navigator().current()->name(), "/plex/srv/7/recent");
  EXPECT_EQ(chosenUri, "http://lan");
  // A server the account does not list: the error dialog names what it found.
  navigator().pop();
  settle();
  service->servers = {{"Other", "x1", {}}};
  tap(Qt::Key_Return);
  advance(50);
  ASSERT_EQ(navigator().current()->name(), "plex_error");
  EXPECT_EQ(navigator().current()->content()->property("text").toString(),
            "Error: Server srv not found. Available: x1\n\nPlease check your connection and try again.");
  // Its OK, focused when it comes, closes it.
  settle();
  tap(Qt::Key_Return);
  advance(50);
  EXPECT_NE(navigator().current()->name(), "plex_error");
}

// The first sync runs while the program's window does not have the keyboard
// (started behind another window, or before a person first touches it): the
// lists open, the catalogue phases rebuild them again and again, the shell's
// start-up probe looks for the focus. When the window gets the keyboard the
// lists must take the arrows at once.
TEST_F(ListLevelsTest, ListsKeepTheFocusThroughAFirstSyncInABackgroundWindow) {
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  settle();
  // The catalogue's "categories loaded" opens the lists, then every phase redraws them.
  shell->handleUIUpdate("categories", "all");
  settle();
  advance(20);
  ASSERT_NE(drawer(), nullptr);
  for (const char* phase : {"categoriesReady", "channelsReady", "coreReady", "fullReady"}) {
    fake.phases.add(phase);
    shell->handleUIUpdate("categories", "all");
    settle();
    advance(400);
  }
  advance(3500);  // past the shell's key responsiveness probe
  EXPECT_FALSE(said("NO PRIMARY FOCUS - Key events may not work"));
  window->root()->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->root()->window()));
  settle();
  EXPECT_EQ(focused(), "TopListFocus-1");
  checkSteps(*this, {{Qt::Key_Down, "lastFocus=0;topIndex=1;listType=vods"}, {Qt::Key_Up, "topIndex=0;listType=tv"}});
}

// The user clicks into the title band's search box while the lists that
// just opened still settle their focus: the typing stays in the box.
TEST_F(ListLevelsTest, TheListsLeaveTheKeyboardToTheSearchBoxClickedWhileTheyOpen) {
  auto* box = new QLineEdit(window->root()->window());
  box->setGeometry(0, 0, 150, 20);
  box->show();
  window->root()->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->root()->window()));
  shell->handleUIUpdate("categories", "all");
  settle();
  advance(20);
  ASSERT_NE(drawer(), nullptr);
  box->setFocus(Qt::MouseFocusReason);
  settle();
  ASSERT_TRUE(box->hasFocus());
  advance(600);  // past the lists' second look at their focus
  settle();
  EXPECT_TRUE(box->hasFocus()) << "the lists took the keys from the search box";
  delete box;
}

// A first start: the lists open before the live categories have come in and
// the channels' phase (or a refresh) arrives first. Nothing is wrong, so no
// error line and no toast; the categories, once in, fill the lists.
// A provider whose first sync failed has no categories: the lists ask once,
// and again when the catalogue says it changed, not at every redraw (which
// asked about two hundred times a second, each ask a few log lines).
TEST_F(ListLevelsTest, AnEmptyCategoryAnswerIsAskedAgainOnlyWhenTheCatalogueChanges) {
  const auto categories = fake.live;
  fake.live.clear();
  open();
  ASSERT_NE(drawer(), nullptr);
  for (int i = 0; i < 20; ++i) advance(100);
  EXPECT_LE(fake.tvPreloads, 2);
  const int asked = fake.tvPreloads;
  fake.phases.add("catalogChanged");
  for (int i = 0; i < 20; ++i) advance(100);
  EXPECT_GE(fake.tvPreloads, asked + 1) << "a change is asked about";
  EXPECT_LE(fake.tvPreloads, asked + 2);
  fake.live = categories;
  fake.phases.add("categoriesReady");
  advance(600);
  EXPECT_EQ(firstRows(), (QStringList{"Favorites (2)", "Alpha", "News (350)", "Sports (30)", "Beta", "Music (20)"}));
}

TEST_F(ListLevelsTest, ChannelsBeforeCategoriesIsNoError) {
  const auto categories = fake.live;
  fake.live.clear();
  open();
  ASSERT_NE(drawer(), nullptr);
  fake.phases.add("channelsReady");
  settle();
  ListLevels::refreshDrawer(context());
  advance(600);
  for (const QString& line : lines) EXPECT_FALSE(line.contains("handleSecondJump ERROR")) << line.toStdString();
  fake.live = categories;
  fake.phases.add("categoriesReady");
  settle();
  advance(600);
  EXPECT_EQ(firstRows(), (QStringList{"Favorites (2)", "Alpha", "News (350)", "Sports (30)", "Beta", "Music (20)"}));
  ListLevels::refreshDrawer(context());
  advance(600);
  EXPECT_EQ(snap()["secondCategory"].toInt(), snap()["firstIndex"].toInt());
  EXPECT_GE(snap()["firstIndex"].toInt(), 0);
}

// ---- what the lists draw: icons, fills, placeholders ----

// A search that never answers, so the search screen stays in its loading state.
class HeldSearchCatalog : public SearchCatalog {
 public:
  bool hasClient() const override { return true; }
  toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList&, int,
                                                                               const QString&) override {
    ++asked;
    return held.future();
  }
  toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList&, const QDateTime&,
                                                                           const QDateTime&) override {
    return toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>>::ready({});
  }
  bool providerEnabled(const QString&) const override { return true; }
  int providerCount() const override { return 1; }
  int asked = 0;
  toolkit::Promise<catalog::CatalogResult<catalog::SearchAllResult>> held;
};

class ListLevelsDrawnTest : public ListLevelsTest {
 protected:
  void beforeMount() override {
    screens.searchList = makeSearchList;
    auto catalog = std::make_unique<HeldSearchCatalog>();
    search = catalog.get();
    context().service<SearchServices>().catalog = std::move(catalog);
    context().animations().setEnabled(true);
    toolkit::ThemeColors theme;
    theme.textColor = Qt::white;
    theme.secondaryTextColor = QColor(180, 180, 180);
    theme.backgroundColor = QColor(0x0F, 0x14, 0x19);
    theme.listBackgroundColor = QColor(0x26, 0x2C, 0x36);
    theme.selectedItemColor = QColor(0x45, 0x5A, 0x64);
    theme.focusedItemColor = QColor(0x37, 0x47, 0x4F);
    theme.primaryColor = QColor(0x19, 0x76, 0xD2);
    context().theme().setValue(theme);
  }
  void open() {
    ListLevelsTest::open();
    advance(500);  // the drawer's slide
  }
  int rowOf(const QString& actionId) {
    const auto& entries = drawer()->topEntries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].actionId == actionId) return static_cast<int>(i);
    return -1;
  }
  QImage topRow(int row) {
    // From the drawer, so the row shows over the panel the drawer paints behind the list.
    toolkit::FixedExtentList* list = drawer()->topListView();
    // Below the row's first 2 px, where the Search entry draws its separator.
    const QPoint origin = list->mapTo(drawer(), QPoint(0, row * ListLevels::kRowHeight + 2));
    return drawer()->grab(QRect(origin, QSize(list->width(), ListLevels::kRowHeight - 2))).toImage();
  }
  HeldSearchCatalog* search = nullptr;
};

using app::testing::firstInkedColumn;
using app::testing::iconMatch;

TEST_F(ListLevelsDrawnTest, TopListDrawsEachEntrysIconBesideItsLabelAndOnlyTheIconWhenCollapsed) {
  ASSERT_TRUE(toolkit::iconFontAvailable());
  open();
  ASSERT_NE(drawer(), nullptr);
  const std::vector<std::pair<const char*, char32_t>> entries{{"vods", toolkit::icons::kMovie},
                                                               {"series", iconCodePoint("subscriptions")},
                                                               {"search", toolkit::icons::kSearch},
                                                               {"settings", toolkit::icons::kSettings}};
  // Expanded (the top list has the focus): the icon, then the label after it.
  for (const auto& [id, icon] : entries) {
    const QImage row = topRow(rowOf(id));
    const int left = firstInkedColumn(row);
    ASSERT_GE(left, 0) << id;
    // The icon's box begins where the ink does, give or take the glyph's bearing.
    double best = 0;
    for (int shift = -3; shift <= 0; ++shift)
      best = std::max(best, iconMatch(row, icon, QRectF(left + shift, 15, 16, 16), 16, 0, left + 17));
    EXPECT_GT(best, 0.45) << id;
    EXPECT_GT(row.width() - left, 60) << id << ": a label follows the icon";
  }
  tap(Qt::Key_Right);  // the focus to the categories: the top list collapses to 120 px
  ASSERT_EQ(drawer()->lastFocus(), 1);
  ASSERT_EQ(drawer()->topListView()->width(), 120);
  for (const auto& [id, icon] : std::vector<std::pair<const char*, char32_t>>{
           {"chans", iconCodePoint("tv")}, {"search", toolkit::icons::kSearch}, {"downloads", toolkit::icons::kDownload}}) {
    const QImage row = topRow(rowOf(id));
    const QRectF box(0, -2, row.width(), ListLevels::kRowHeight);
    const double own = iconMatch(row, icon, box, 16);
    EXPECT_GT(own, 0.45) << id << ": the icon alone";
    EXPECT_GT(own, iconMatch(row, toolkit::icons::kSettings, box, 16) + 0.15) << id << ": not another icon";
  }
}

// Which columns of `image` carry ink: a pixel off the row's background (white text on a light one here).
std::vector<bool> inkedColumns(const QImage& image, QColor background) {
  std::vector<bool> inked(image.width(), false);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height() && !inked[x]; ++y) {
      const QColor c = image.pixelColor(x, y);
      inked[x] = std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                           std::abs(c.blue() - background.blue())}) > 8;
    }
  return inked;
}

TEST_F(ListLevelsDrawnTest, ACategoryNamedInRightToLeftLettersKeepsItsCountAfterIt) {
  const QString hebrew = QString::fromUtf8("חדשות");
  fake.addLiveCategory("Beta", "h1", hebrew, 76, 4000);
  open();
  ASSERT_NE(drawer(), nullptr);
  ASSERT_EQ(firstRows().value(6).remove(QChar(0x2068)).remove(QChar(0x2069)), hebrew + " (76)");
  toolkit::FixedExtentList* list = drawer()->firstListView();
  // What the row must show, read left to right: the name, then the UI's own " (76)" after it.
  const auto expected = [list](QSize size, QColor background, const QString& name, const QString& count) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    QFont f = list->font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF box = QRectF(QRect(QPoint(0, 0), size)).adjusted(8, 0, -8, 0);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
    p.drawText(box.adjusted(QFontMetricsF(f).horizontalAdvance(name), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               count);
    return image;
  };
  // The Latin row first: the same drawing of the expected order matches it, so it is a fair measure.
  for (const auto& [row, name, count] : {std::tuple{5, QStringLiteral("Music"), QStringLiteral(" (20)")},
                                         std::tuple{6, hebrew, QStringLiteral(" (76)")}}) {
    const QImage drawn =
        list->grab(QRect(0, row * ListLevels::kRowHeight, list->width(), ListLevels::kRowHeight)).toImage();
    const QColor background = drawn.pixelColor(1, 1);
    const std::vector<bool> got = inkedColumns(drawn, background);
    const std::vector<bool> want = inkedColumns(expected(drawn.size(), background, name, count), background);
    int differing = 0, inked = 0;
    for (size_t x = 0; x < got.size(); ++x) {
      differing += got[x] != want[x];
      inked += want[x];
    }
    ASSERT_GT(inked, 20) << row;
    EXPECT_LE(differing, 3) << "row " << row << ": " << inked << " inked columns expected";
  }
}

TEST_F(ListLevelsDrawnTest, TopListFillMovesToTheNewEntryOver200ms) {
  open();
  const int from = rowOf("chans");
  const int to = from + 1;
  const QColor selected = context().theme().colors().selectedItemColor;
  const auto fill = [this](int row) { return topRow(row).pixelColor(2, 25); };
  ASSERT_EQ(fill(from), selected);
  const QColor empty = fill(to);
  ASSERT_NE(empty, selected);
  window->tap(Qt::Key_Down);
  settle();
  fill(from);  // the frame after the key starts both fades
  fill(to);
  advance(100);
  const QColor leaving = fill(from), arriving = fill(to);
  EXPECT_NE(leaving, selected);
  EXPECT_NE(leaving, empty);
  EXPECT_NE(arriving, selected);
  EXPECT_NE(arriving, empty);
  advance(120);
  EXPECT_EQ(fill(from), empty);
  EXPECT_EQ(fill(to), selected);
}

TEST_F(ListLevelsDrawnTest, EmptyCategoryListShimmersUntilItsRowsArrive) {
  const auto categories = fake.live;
  fake.live.clear();
  open();
  ASSERT_NE(drawer(), nullptr);
  toolkit::FixedExtentList* list = drawer()->firstListView();
  ASSERT_GE(list->itemCount(), 8);
  EXPECT_TRUE(context().shimmer().isRunning());
  const auto pixel = [list](int row, int x) {
    return list->grab(QRect(0, row * ListLevels::kRowHeight, list->width(), ListLevels::kRowHeight))
        .toImage()
        .pixelColor(x, 25);
  };
  const QColor base = toolkit::ShimmerTicker::kBase, highlight = toolkit::ShimmerTicker::kHighlight;
  const auto onTheSweep = [&](QColor c) {
    return c.red() >= base.red() - 1 && c.red() <= highlight.red() + 1 && c.red() == c.green() && c.green() == c.blue();
  };
  // Row 0 is a header placeholder (a 120 px bar), row 1 a full-width title bar.
  const int beyondHeader = 8 + 120 + 20;
  EXPECT_TRUE(onTheSweep(pixel(1, beyondHeader)));
  EXPECT_FALSE(onTheSweep(pixel(0, beyondHeader)));
  EXPECT_TRUE(onTheSweep(pixel(5, 40)));
  // The sweep moves across the bars: the same pixel changes over 1500 ms.
  std::set<int> shades;
  for (int i = 0; i < 6; ++i) {
    const QColor c = pixel(1, list->width() / 2);
    EXPECT_TRUE(onTheSweep(c)) << c.name().toStdString();
    shades.insert(c.red());
    advance(250);
  }
  EXPECT_GE(shades.size(), 3u);
  fake.live = categories;
  fake.phases.add("categoriesReady");
  settle();
  advance(600);
  ASSERT_FALSE(firstRows().isEmpty());
  EXPECT_FALSE(context().shimmer().isRunning()) << "no placeholder left to sweep";
}

// Placeholders stand for rows a sync is bringing: once no sync of the
// list's providers can bring any (failed or ended), the list says it is empty.
TEST_F(ListLevelsDrawnTest, AnEmptyListShimmersOnlyWhileASyncMayFillIt) {
  using Phase = catalog::ProviderSyncPhase;
  fake.live.clear();
  fake.vod.clear();
  fake.seriesCats.clear();
  fake.syncPhases = {{"Alpha", Phase::checkingAccount}, {"Beta", Phase::ended}};
  open();
  ASSERT_NE(drawer(), nullptr);
  toolkit::FixedExtentList* list = drawer()->firstListView();
  auto* label = list->findChild<QLabel*>("FirstListEmptyText");
  ASSERT_NE(label, nullptr);
  const auto shows = [&](const char* text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(snap()["firstText"].toString(), text);
    EXPECT_EQ(label->isVisible(), *text != 0);
    if (*text == 0) {
      EXPECT_GE(list->itemCount(), 8);
      EXPECT_TRUE(context().shimmer().isRunning());
      return;
    }
    EXPECT_EQ(list->itemCount(), 0);
    EXPECT_FALSE(context().shimmer().isRunning());
    EXPECT_EQ(label->text(), text);
    // Drawn in the theme's text colour, in the middle of the column.
    const QImage shot = list->grab().toImage();
    int inked = 0;
    for (int y = shot.height() / 2 - 20; y < shot.height() / 2 + 20; ++y)
      for (int x = 0; x < shot.width(); ++x) inked += shot.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(inked, 20);
  };
  shows("");  // the account is being checked: rows may still come
  fake.syncPhases["Alpha"] = Phase::failed;
  fake.phases.add("fullReady");
  settle();
  advance(600);
  shows("No content available");
  // Alpha's Movies, the first entry here (it has no TV entry): a move away and back previews it.
  tap(Qt::Key_Down);
  for (int i = 0; i < 4 && snap()["listType"].toString() != "vods"; ++i) tap(Qt::Key_Up);
  ASSERT_EQ(snap()["listType"].toString(), "vods");
  advance(600);
  shows("No movies available");
  // The account mended, a new sync runs: its rows may come again.
  fake.syncPhases["Alpha"] = Phase::running;
  fake.phases.add("categoriesReady");
  settle();
  advance(600);
  shows("");
  fake.syncPhases["Alpha"] = Phase::ended;
  fake.phases.add("fullReady");
  settle();
  advance(600);
  shows("No movies available");
}

TEST_F(ListLevelsDrawnTest, SearchEntryOpensANewSearchScreenByKeysWhoseLoadingRowsShimmer) {
  open();
  const int searchEntry = [this] {
    const auto& entries = drawer()->topEntries();
    for (const auto& e : entries)
      if (e.actionId == "search") return e.actionIndex;
    return -1;
  }();
  for (int i = 0; i < searchEntry; ++i) tap(Qt::Key_Down);
  ASSERT_EQ(drawer()->topIndex(), searchEntry);
  tap(Qt::Key_Return);
  advance(400);
  QPointer<SearchList> first = qobject_cast<SearchList*>(shell->searchList());
  ASSERT_NE(first, nullptr) << "the search screen, not a placeholder";
  EXPECT_TRUE(shell->isEndDrawerOpen());
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_EQ(context().service<FocusService>().highestPriorityZone(), FocusZone::search);
  // A query whose search is still out: six channel placeholders under the shimmer.
  QTest::keyClicks(first->field(), "news");
  settle();
  advance(400);
  ASSERT_GE(search->asked, 1);
  ASSERT_TRUE(first->isLoading());
  EXPECT_TRUE(context().shimmer().isRunning());
  toolkit::PositionedList* rows = first->list();
  const QImage before = rows->grab(QRect(0, 0, rows->width(), 60)).toImage();
  advance(500);
  const QImage after = rows->grab(QRect(0, 0, rows->width(), 60)).toImage();
  EXPECT_NE(before, after) << "the sweep moves";
  const QColor box = after.pixelColor(16 + 24, 30);  // inside the leading square
  EXPECT_GE(box.red(), toolkit::ShimmerTicker::kBase.red() - 1);
  EXPECT_LE(box.red(), toolkit::ShimmerTicker::kHighlight.red() + 1);

  // Pressed again from a new drawer: a new search screen.
  key(Qt::Key_Escape);
  advance(400);
  ASSERT_FALSE(shell->isEndDrawerOpen());
  shell->openDrawer();
  advance(500);
  ASSERT_NE(drawer(), nullptr);
  for (int i = drawer()->topIndex(); i < searchEntry; ++i) tap(Qt::Key_Down);
  ASSERT_EQ(drawer()->topIndex(), searchEntry);
  tap(Qt::Key_Return);
  advance(400);
  auto* second = qobject_cast<SearchList*>(shell->searchList());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first.isNull()) << "the first screen went with its drawer";
}

// The played channel moves (a launch found by stream id): an expanded guide
// follows the newest of quick successive launches, a collapsed one stays.
TEST_F(ListLevelsTest, ExpandedGuideFollowsTheLastOfQuickLaunchesElsewhere) {
  fake.locations[{"Alpha", 2003}] = catalog::ChannelLocationDto{"Alpha", "s1", 3};
  fake.locations[{"Beta", 3004}] = catalog::ChannelLocationDto{"Beta", "m1", 4};
  open();
  ASSERT_FALSE(drawer()->guideExpanded());
  globals(context()).playbackService().providerName = "Beta";
  ListLevels::syncGuideWithChannelIfExpanded(context(), "3004");
  advance(400);
  EXPECT_TRUE(fake.locationAsks.empty()) << "a collapsed panel does not follow";

  tap(Qt::Key_Right);  // the categories
  tap(Qt::Key_Right);  // the guide panel, expanded
  ASSERT_TRUE(drawer()->guideExpanded());
  const QJsonValue before = snap()["guideCategoryId"];
  globals(context()).playbackService().providerName = "Alpha";
  ListLevels::syncGuideWithChannelIfExpanded(context(), "2003");
  advance(100);
  globals(context()).playbackService().providerName = "Beta";
  ListLevels::syncGuideWithChannelIfExpanded(context(), "3004");
  advance(250);
  EXPECT_TRUE(fake.locationAsks.empty()) << "the 300 ms restarted with the second call";
  advance(100);
  ASSERT_EQ(fake.locationAsks.size(), 1u);
  EXPECT_EQ(fake.locationAsks[0], (std::pair<QString, qint64>{"Beta", 3004}));
  settle();
  EXPECT_EQ(snap()["guideCategoryId"].toInt(), static_cast<int>(music));
  EXPECT_NE(snap()["guideCategoryId"], before);
  EXPECT_EQ(firstRows().value(snap()["firstIndex"].toInt()), "Music (20)") << "the category list follows the guide";
  ListLevels::syncGuideWithChannelIfExpanded(context(), "not-a-number");
  advance(400);
  EXPECT_TRUE(said("[ListLevels] Invalid streamId: not-a-number"));
  EXPECT_EQ(fake.locationAsks.size(), 1u);
}

}  // namespace
}  // namespace app::browse
