// The browse drawer in the home shell over the real core: the window's
// worker and stores in a private folder, the fixture catalogue's panel
// synced as the provider, the drawer reading the window's own catalogue
// layer, keys through the window's FocusManager on the fake clock. A second
// window over the same folder is the program's next start.
#include "browse/list_levels.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWheelEvent>

#include "browse/grid_streams.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "ports/screen_hooks.h"
#include "services/local_vod_proxy_manager.h"
#include "support/event_loop_wait.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fixture.h"

namespace app::browse {
namespace {

struct CoreLaunch {
  QString provider;
  qint64 streamId;
  QString categoryId;
  qint64 atMs;
};

class ListLevelsCoreTest : public app::testing::ShellFixture {
 protected:
  virtual QSize size() const { return QSize(1920, 1080); }
  virtual catalog_fixture::FixtureOptions fixtureOptions() const { return {}; }
  void SetUp() override {
    fixture = std::make_unique<catalog_fixture::CatalogFixture>(fixtureOptions());
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(home));
    ASSERT_NO_FATAL_FAILURE(start());
    ShellFixture::SetUp();
  }
  void TearDown() override {
    ShellFixture::TearDown();
    closeWindow();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // A window as the program starts one: the stores, the provider, the
  // catalogue's start and sync, the saved playback state.
  void start() {
    window = std::make_unique<toolkit::testing::UiTestWindow>(size());
    toolkit::WindowContext& ctx = context();
    // What the window asks of the core's server, as it answers.
    QObject::connect(&ctx.network(), &QNetworkAccessManager::finished, &ctx.network(), [this](QNetworkReply* reply) {
      const QUrl url = reply->request().url();
      if (url.host() == "127.0.0.1" && url.path().startsWith("/api/v1/")) asked.push_back(url);
    });
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, home));
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().initialize(globals(ctx).prefs)));
    catalog::ProviderDetails d;
    d.name = "Fixture Panel";
    d.url = QString::fromStdString(fixture->panel().url);
    d.username = QString::fromStdString(fixture->panel().username);
    d.password = QString::fromStdString(fixture->panel().password);
    layer.service().putProvider(d);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().saveProviderDetails(globals(ctx).prefs)));
    QStringList phases;
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    ASSERT_NO_FATAL_FAILURE(wait(layer.startForProviders({{"Fixture Panel", d}})));
    layer.bootstrap().initCatalogEventBridge();
    const auto synced = [&] { return phases.contains("fullReady"); };
    for (int i = 0; i < 2400 && !synced(); ++i) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(synced, 50);
    }
    ASSERT_TRUE(synced()) << phases.join(",").toStdString();
    ASSERT_NO_FATAL_FAILURE(wait(layer.bootstrap().preloadCatalogSummaries()));
    ASSERT_NO_FATAL_FAILURE(wait(globals(ctx).playbackService().loadFromPrefs()));
    window->clock().advance(toolkit::Millis(QDateTime::currentMSecsSinceEpoch() - window->clock().epochMillis()));
    settle();
    screens.listLevels = ListLevels::make;
    // As the playback bridge does, the started channel becomes the playback state's.
    context().service<BrowseEnvironment>().launchVideo = [this](const QString& p, const catalog::XChannel& x,
                                                                const QString& c) {
      launches.push_back({p, x.streamId, c, window->clock().now().count()});
      PlaybackService& playback = globals(context()).playbackService();
      playback.streamId = x.streamId;
      playback.providerName = p;
      playback.categoryIndex = c;
      playback.listType = "tv";
    };
  }
  void closeWindow() {
    delete shell.data();
    settle();
    if (window) wait(LocalVodProxyManager::instance(context()).dispose());
    host.detach();
    window.reset();
  }
  // The program's next start over the same stores.
  void restart() {
    closeWindow();
    ASSERT_NO_FATAL_FAILURE(start());
    mount();
  }

  template <typename T>
  void wait(const toolkit::Future<T>& future) {
    ASSERT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
    ASSERT_FALSE(future.hasError()) << future.error().message;
  }
  // Pages and guide batches come from the core on the event loop.
  void loaded() {
    for (int i = 0; i < 40; ++i) {
      toolkit::testing::run_until([] { return false; }, 25);
      advance(25);
    }
  }
  void open() {
    shell->openDrawer();
    settle();
    loaded();
  }
  ListLevels* drawer() { return context().service<BrowseEnvironment>().currentState; }
  QJsonObject snap() { return drawer() ? drawer()->snapshot() : QJsonObject{}; }
  void tap(int key) {
    window->tap(key);
    settle();
    advance(20);
    loaded();
  }
  QStringList rows(const char* field) {
    QStringList out;
    for (const auto& v : snap()[field].toArray()) out << v.toString();
    return out;
  }
  // "field=value;..." against the snapshot after each key.
  void steps(const std::vector<std::pair<int, std::string>>& table) {
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].first) tap(table[i].first);
      const QJsonObject s = snap();
      for (const QString& pair : QString::fromStdString(table[i].second).split(';', Qt::SkipEmptyParts)) {
        const QString field = pair.section('=', 0, 0), value = pair.section('=', 1);
        const QJsonValue got = s.value(field);
        const QString text = got.isString() ? got.toString()
                             : got.isBool() ? (got.toBool() ? "true" : "false")
                                            : QString::number(got.toInt());
        EXPECT_EQ(text.toStdString(), value.toStdString())
            << "step " << i << " field " << field.toStdString() << " in "
            << QJsonDocument(s).toJson(QJsonDocument::Compact).left(400).toStdString();
      }
    }
  }
  const catalog_fixture::Category& panelLive(const std::string& name) {
    for (const auto& c : fixture->catalogue().providers.front().live)
      if (c.name == name) return c;
    throw std::runtime_error("no category " + name);
  }

  // The core's answers so far whose path is `path` ("/api/v1/epg/batch").
  std::vector<QUrl> askedFor(const QString& path) const {
    std::vector<QUrl> out;
    for (const QUrl& url : asked)
      if (url.path() == path) out.push_back(url);
    return out;
  }
  // The host's video rectangles so far, "x,y,WxH".
  std::vector<std::string> videoRects() const {
    std::vector<std::string> out;
    for (const auto& c : host.calls) {
      if (c.method != "resizeVLC") continue;
      const auto* m = c.arguments.get_if<toolkit::codec::EncodableMap>();
      if (!m) continue;
      const auto integer = [m](const char* key) {
        const auto* v = m->find(key);
        return v && v->is<int64_t>() ? *v->get_if<int64_t>() : int64_t{-1};
      };
      out.push_back(std::to_string(integer("x")) + "," + std::to_string(integer("y")) + "," +
                    std::to_string(integer("width")) + "x" + std::to_string(integer("height")));
    }
    return out;
  }

  QTemporaryDir home;
  std::unique_ptr<catalog_fixture::CatalogFixture> fixture;
  std::vector<CoreLaunch> launches;
  std::vector<QUrl> asked;
};

TEST_F(ListLevelsCoreTest, KeysWalkTheSyncedPanelAndItsMovieGrid) {
  open();
  ASSERT_NE(drawer(), nullptr);
  EXPECT_EQ(focused(), "TopListFocus-1");
  EXPECT_EQ(rows("topRows"), (QStringList{"Fixture Panel", "   TV (300)", "   Movies (60)", "   TV Series (12)",
                                          "Search", "Watch History", "Downloads", "Settings"}));
  EXPECT_EQ(rows("firstRows"),
            (QStringList{"Fixture Panel", "News (210)", "Sports (45)", "Kids (30)", "Documentary (15)"}));
  steps({
      {0, "listType=tv;lastFocus=0;topIndex=0;firstIndex=1;guideExpanded=false"},
      {Qt::Key_Up, "topIndex=0"},
      {Qt::Key_Right, "lastFocus=1;firstIndex=1"},
      {Qt::Key_Up, "firstIndex=1"},  // the provider's header is no stop
      {Qt::Key_Down, "firstIndex=2"},
      {Qt::Key_Down, "firstIndex=3"},
      {Qt::Key_Down, "firstIndex=4"},
      {Qt::Key_Down, "firstIndex=4"},  // the end
      {Qt::Key_Left, "lastFocus=0"},
      {Qt::Key_Down, "topIndex=1;listType=vods"},
      {Qt::Key_Down, "topIndex=2;listType=series"},
      {Qt::Key_Down, "topIndex=3;listType=series"},  // Search: no preview
      {Qt::Key_Up, "topIndex=2"},
      {Qt::Key_Up, "topIndex=1;listType=vods"},
      {Qt::Key_Right, "lastFocus=1;listType=vods;firstIndex=0"},
  });
  const auto& movies = fixture->catalogue().providers.front().vod;
  ASSERT_FALSE(movies.empty());
  EXPECT_EQ(rows("firstRows").size(), static_cast<qsizetype>(movies.size()));
  tap(Qt::Key_Return);
  toolkit::Route* route = navigator().current();
  ASSERT_EQ(route->name(), "/grid_streams");
  auto* grid = qobject_cast<GridStreams*>(route->content());
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 200 && grid->count() == 0; ++i) loaded();
  EXPECT_EQ(grid->count(), static_cast<int>(movies.front().movies.size()));
  tap(Qt::Key_Escape);
  EXPECT_NE(navigator().current()->name(), "/grid_streams");
  steps({{0, "listType=vods;firstIndex=0;topIndex=1;lastFocus=1"}});
}

// The playing channel is highlighted past the first page of its category;
// select starts the next one 300 ms after the close; a reopening and the
// program's next start land on that category and channel.
TEST_F(ListLevelsCoreTest, PlayingChannelIsHighlightedAndARestartLandsOnTheStartedOne) {
  const auto& news = panelLive("News");
  ASSERT_GT(news.channels.size(), 202u);
  const int position = 201;
  PlaybackService& playback = globals(context()).playbackService();
  playback.providerName = "Fixture Panel";
  playback.categoryIndex = QString::fromStdString(news.id);
  playback.listType = "tv";
  playback.channelListIndex = position;
  playback.streamId = news.channels[position].stream_id;
  globals(context()).navigationService().setCurrentProviderName("Fixture Panel");
  globals(context()).navigationService().lastCategoryIdMap()["Fixture Panel"] = QString::fromStdString(news.id);
  open();
  steps({{0, "lastFocus=2;firstIndex=1;secondCategory=1"}});
  EXPECT_EQ(snap()["secondIndex"].toInt(), position);
  tap(Qt::Key_Down);
  EXPECT_EQ(snap()["secondIndex"].toInt(), position + 1);
  const qint64 before = window->clock().now().count();
  window->tap(Qt::Key_Return);
  settle();
  EXPECT_FALSE(shell->isDrawerOpen());
  EXPECT_TRUE(launches.empty());
  advance(300);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].provider, "Fixture Panel");
  EXPECT_EQ(launches[0].streamId, news.channels[position + 1].stream_id);
  EXPECT_EQ(launches[0].categoryId, QString::fromStdString(news.id));
  EXPECT_GE(launches[0].atMs - before, 300);

  open();
  steps({{0, "firstIndex=1;secondCategory=1"}});
  EXPECT_EQ(snap()["secondIndex"].toInt(), position + 1);
  shell->closeDrawer();
  settle();
  advance(400);
  // The closing drawer's save reaches the preferences the next start reads.
  const auto saved = [&] {
    return globals(context()).prefs->getInt("current_stream_id").value_or(0) == news.channels[position + 1].stream_id &&
           globals(context()).prefs->getInt("channel_list_index").value_or(-1) == position + 1;
  };
  ASSERT_TRUE(toolkit::testing::run_until(saved, 10000));

  ASSERT_NO_FATAL_FAILURE(restart());
  open();
  ASSERT_NE(drawer(), nullptr);
  // A start with a channel playing opens the guide panel on it.
  steps({{0, "listType=tv;firstIndex=1;secondCategory=1;guideExpanded=true;lastFocus=1"}});
  EXPECT_EQ(snap()["secondIndex"].toInt(), position + 1);
  EXPECT_EQ(globals(context()).playbackService().streamId, news.channels[position + 1].stream_id);
}

// Two moves 20 ms apart: only the category under the cursor when the hover
// settles is entered, and the core is asked its first channels and one guide
// batch; back on a category whose guide came, nothing is asked again.
TEST_F(ListLevelsCoreTest, HoverEntersOnlyTheSettledCategoryAndAsksItsGuideOnce) {
  open();
  tap(Qt::Key_Right);
  steps({{0, "lastFocus=1;firstIndex=1;secondCategory=1"}});
  const auto categoryIdAt = [this](int row) {
    return drawer()->tvCategoryLookup().value(row).value("categoryId").toString();
  };
  const auto pages = [this] { return askedFor("/api/v1/catalog/items"); };
  const auto batches = [this] { return askedFor("/api/v1/epg/batch"); };
  ASSERT_FALSE(pages().empty());
  EXPECT_EQ(QUrlQuery(pages().back()).queryItemValue("category_id"), categoryIdAt(1));
  const size_t pagesBefore = pages().size(), batchesBefore = batches().size();
  ASSERT_GE(batchesBefore, 1u);  // News' own

  window->tap(Qt::Key_Down);
  settle();
  advance(20);
  window->tap(Qt::Key_Down);
  settle();
  advance(200);
  loaded();
  steps({{0, "firstIndex=3;secondCategory=3"}});
  ASSERT_EQ(pages().size(), pagesBefore + 1);  // Sports was passed over
  EXPECT_EQ(QUrlQuery(pages().back()).queryItemValue("category_id"), categoryIdAt(3));
  ASSERT_EQ(batches().size(), batchesBefore + 1);
  const auto& kids = panelLive("Kids");
  const QStringList ids = QUrlQuery(batches().back()).queryItemValue("ids").split(',');
  ASSERT_EQ(ids.size(), 20);
  EXPECT_EQ(ids.front().toStdString(), kids.channels.front().guide_id);
  EXPECT_GT(snap()["secondLength"].toInt(), 0);

  tap(Qt::Key_Up);  // Sports settles: its own batch
  EXPECT_EQ(batches().size(), batchesBefore + 2);
  tap(Qt::Key_Down);  // Kids again: its guide came
  EXPECT_EQ(batches().size(), batchesBefore + 2);
  steps({{0, "firstIndex=3;secondCategory=3"}});
}

// The video rectangle beside the guide panel follows the columns' widths at
// 1920 px; a move that keeps them sends nothing.
TEST_F(ListLevelsCoreTest, GuideVideoRectangleFollowsThePanel) {
  open();
  advance(400);
  ASSERT_FALSE(videoRects().empty());
  EXPECT_EQ(videoRects().back(), "740,0,576x324");  // top 480 + first 260
  tap(Qt::Key_Right);
  advance(400);
  EXPECT_EQ(videoRects().back(), "380,0,576x324");  // top 120 + first 260
  const size_t sent = videoRects().size();
  tap(Qt::Key_Down);
  advance(400);
  EXPECT_EQ(videoRects().size(), sent);
  tap(Qt::Key_Right);
  advance(400);
  EXPECT_EQ(videoRects().back(), "0,0,672x378");  // expanded over the whole drawer
  // The closed drawer gives the video the whole window back.
  size_t full = 0;
  for (const auto& c : host.calls) full += c.method == "resizeVLCFull";
  shell->closeDrawer();
  settle();
  advance(400);
  size_t fullAfter = 0;
  for (const auto& c : host.calls) fullAfter += c.method == "resizeVLCFull";
  EXPECT_GT(fullAfter, full);
}

// The call a live launch makes through the window's hooks (as the window's
// entry fills them) once it knows the channel's provider: with the drawer's
// guide expanded, the guide moves to the channel's category, which it asks
// the core for.
TEST_F(ListLevelsCoreTest, AnExpandedGuideMovesToAChannelStartedElsewhere) {
  open();
  tap(Qt::Key_Right);  // the categories
  tap(Qt::Key_Right);  // the guide panel, expanded
  ASSERT_TRUE(drawer()->guideExpanded());
  const QJsonValue shown = snap()["guideCategoryId"];
  const catalog_fixture::Category& documentary = panelLive("Documentary");
  std::optional<double> wanted;  // the core's id of the panel's category
  for (const auto& c : context().service<BrowseEnvironment>().catalog().liveCategories())
    if (c.providerCategoryId == QString::fromStdString(documentary.id)) wanted = double(c.id);
  ASSERT_TRUE(wanted.has_value());
  ASSERT_NE(shown, QJsonValue(*wanted));
  // What the launch writes before it calls the hook.
  globals(context()).playbackService().providerName = "Fixture Panel";
  const auto& follow = context().service<ScreenHooks>().guideFollowsChannel;
  ASSERT_TRUE(follow) << "the window's hooks are filled";
  follow(QString::number(documentary.channels.front().stream_id));
  for (int i = 0; i < 100 && snap()["guideCategoryId"] != QJsonValue(*wanted); ++i) {
    toolkit::testing::run_until([] { return false; }, 25);
    advance(50);
  }
  EXPECT_EQ(snap()["guideCategoryId"], QJsonValue(*wanted));
  EXPECT_TRUE(drawer()->guideExpanded());
}

// The panel with forty more one-channel categories in a 1000 x 700 window:
// the category list scrolls, by keys and by the wheel's fixed steps.
class ListLevelsCoreSmallTest : public ListLevelsCoreTest {
 protected:
  QSize size() const override { return QSize(1000, 700); }
  catalog_fixture::FixtureOptions fixtureOptions() const override {
    catalog_fixture::FixtureOptions options;
    options.extra_panel_live_categories = 40;
    return options;
  }
};

TEST_F(ListLevelsCoreSmallTest, KeysAndTheWheelWalkALongCategoryList) {
  open();
  ASSERT_NE(drawer(), nullptr);
  EXPECT_EQ(drawer()->drawerWidth(), 1000);  // live TV: the whole width
  const QStringList first = rows("firstRows");
  ASSERT_EQ(first.size(), 45);
  EXPECT_EQ(first.mid(0, 6), (QStringList{"Fixture Panel", "News (210)", "Sports (45)", "Kids (30)",
                                          "Documentary (15)", "Extra 1 (1)"}));
  EXPECT_EQ(first.back(), "Extra 40 (1)");
  steps({
      {Qt::Key_Right, "lastFocus=1;firstIndex=1"},
      {Qt::Key_Up, "firstIndex=1"},  // the header is no stop
      {Qt::Key_Down, "firstIndex=2"},
      {Qt::Key_Up, "firstIndex=1"},
  });

  toolkit::FixedExtentList* list = drawer()->firstListView();
  toolkit::ScrollController* scroll = list->controller();
  ASSERT_GT(scroll->maxExtent(), 1000.0);
  const auto wheel = [list](int angle) {
    QWheelEvent event(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &event);
  };
  const auto later = [this](int ms) { window->clock().advance(toolkit::Millis(ms)); };
  ASSERT_DOUBLE_EQ(scroll->offset(), 0);
  struct WheelCase {
    int angle;
    int afterMs;  // the clock's step before the event
    double offset;
  };
  const std::vector<WheelCase> cases = {
      {120, 20, 0},     // at the top: no step
      {-120, 0, 50},    // down one row, whatever the delta
      {-120, 5, 50},    // the same direction within 12 ms: dropped
      {120, 1, 0},      // the other direction is not held back
      {-3, 20, 50},     // a small delta is a whole row
      {-960, 20, 100},  // so is a large one
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    later(cases[i].afterMs);
    wheel(cases[i].angle);
    EXPECT_DOUBLE_EQ(scroll->offset(), cases[i].offset) << "case " << i;
  }
  // To the end and no further.
  for (int i = 0; i < 60; ++i) {
    later(20);
    wheel(-120);
  }
  EXPECT_DOUBLE_EQ(scroll->offset(), scroll->maxExtent());
}

// A panel whose News holds 350 channels: the playing channel is highlighted
// on the first page and past it, never a neighbour it was clamped onto, and
// select starts the next one.
class ListLevelsCoreRestoreTest : public ListLevelsCoreTest, public ::testing::WithParamInterface<int> {
 protected:
  catalog_fixture::FixtureOptions fixtureOptions() const override {
    catalog_fixture::FixtureOptions options;
    options.channels = 1000;
    return options;
  }
};

TEST_P(ListLevelsCoreRestoreTest, AnOpeningHighlightsThePlayingChannel) {
  const auto& news = panelLive("News");
  ASSERT_EQ(news.channels.size(), 350u);
  const int position = GetParam();
  PlaybackService& playback = globals(context()).playbackService();
  playback.providerName = "Fixture Panel";
  playback.categoryIndex = QString::fromStdString(news.id);
  playback.listType = "tv";
  playback.channelListIndex = position;
  playback.streamId = news.channels[position].stream_id;
  globals(context()).navigationService().setCurrentProviderName("Fixture Panel");
  globals(context()).navigationService().lastCategoryIdMap()["Fixture Panel"] = QString::fromStdString(news.id);
  open();
  steps({{0, "lastFocus=2;firstIndex=1;secondCategory=1"}});
  ASSERT_EQ(snap()["secondIndex"].toInt(), position);
  const auto& shown = drawer()->secondList().channels;
  ASSERT_TRUE(shown.has_value());
  ASSERT_GT(shown->size(), position);
  EXPECT_EQ((*shown)[position].sourceStreamId, news.channels[position].stream_id);
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);
  advance(300);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].streamId, news.channels[position + 1].stream_id);
}

INSTANTIATE_TEST_SUITE_P(Positions, ListLevelsCoreRestoreTest, ::testing::Values(57, 300));

// The movie grid over the core's Action Movies: it opens on the movie
// watched last, sorts by name from its app bar, and Back returns to the
// drawer's same indices.
TEST_F(ListLevelsCoreTest, MovieGridOpensOnTheLastWatchedSortsAndReturns) {
  open();
  steps({{Qt::Key_Down, "topIndex=1;listType=vods"}, {Qt::Key_Right, "lastFocus=1;listType=vods;firstIndex=0"}});
  globals(context()).lastWatchedVodName = QString("Action Movies 14");
  tap(Qt::Key_Return);
  ASSERT_EQ(navigator().current()->name(), "/grid_streams");
  auto* grid = qobject_cast<GridStreams*>(navigator().current()->content());
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 200 && grid->count() == 0; ++i) loaded();
  ASSERT_EQ(grid->count(), 20);
  const int watched = static_cast<int>(grid->displayNames().indexOf("Action Movies 14"));
  ASSERT_GT(watched, 0);
  EXPECT_EQ(grid->selectedIndex(), watched);
  EXPECT_EQ(grid->sortType(), SortType::byTime);
  for (int i = 0; i < 10 && !grid->focusedButton(); ++i) tap(Qt::Key_Up);
  ASSERT_NE(grid->focusedButton(), nullptr);
  // Up lands on the button above the tile's column.
  if (grid->focusedButton()->debugLabel() == "AppBarSortTime") tap(Qt::Key_Left);
  ASSERT_EQ(grid->focusedButton()->debugLabel().toStdString(), "AppBarSortName");
  tap(Qt::Key_Return);
  EXPECT_EQ(grid->sortType(), SortType::byName);
  EXPECT_EQ(grid->displayNames().front(), "Action Movies 1");
  EXPECT_EQ(grid->selectedIndex(), 0);
  tap(Qt::Key_Escape);
  EXPECT_NE(navigator().current()->name(), "/grid_streams");
  steps({{0, "listType=vods;firstIndex=0;topIndex=1;lastFocus=1"}});
}

// The window's own catalogue view, whose channel pages can be held back
// after the core has answered them: a request that hangs, the rest real.
class HeldPagesBrowseCatalog final : public BrowseCatalog {
 public:
  using Page = CatalogResult<QList<catalog::ChannelSummaryDto>>;
  explicit HeldPagesBrowseCatalog(toolkit::WindowContext& context) : inner_(makeCatalogBrowseCatalog(context)) {}

  std::vector<BrowseProvider> providers() const override { return inner_->providers(); }
  QList<catalog::XChannelHistory> favorites() const override { return inner_->favorites(); }
  bool sortCategories() const override { return inner_->sortCategories(); }
  bool sortChannels() const override { return inner_->sortChannels(); }
  bool sortSeries() const override { return inner_->sortSeries(); }
  bool hasClient() const override { return inner_->hasClient(); }
  QList<catalog::CategorySummaryDto> liveCategories() const override { return inner_->liveCategories(); }
  ByProvider<catalog::CategorySummaryDto> liveCategoriesByProvider() const override {
    return inner_->liveCategoriesByProvider();
  }
  QStringList cachedProviderNames() const override { return inner_->cachedProviderNames(); }
  QList<catalog::VodCategorySummaryDto> vodCategories() const override { return inner_->vodCategories(); }
  ByProvider<catalog::VodCategorySummaryDto> vodCategoriesByProvider() const override {
    return inner_->vodCategoriesByProvider();
  }
  QList<catalog::SeriesCategorySummaryDto> seriesCategories() const override { return inner_->seriesCategories(); }
  ByProvider<catalog::SeriesCategorySummaryDto> seriesCategoriesByProvider() const override {
    return inner_->seriesCategoriesByProvider();
  }
  bool vodSeriesReady() const override { return inner_->vodSeriesReady(); }
  bool vodSeriesCategoriesReady() const override { return inner_->vodSeriesCategoriesReady(); }
  toolkit::Future<toolkit::Done> preloadTvCategorySummaries() override { return inner_->preloadTvCategorySummaries(); }
  toolkit::Future<toolkit::Done> preloadVodSeriesSummaries() override { return inner_->preloadVodSeriesSummaries(); }
  toolkit::BroadcastStream<QString>& catalogPhaseStream() override { return inner_->catalogPhaseStream(); }
  toolkit::BroadcastStream<QString>& onCategoryUpdate() override { return inner_->onCategoryUpdate(); }
  toolkit::BroadcastStream<QString>& onChannelUpdate() override { return inner_->onChannelUpdate(); }

  toolkit::Future<Page> fetchChannelPage(qint64 categoryId, int limit, int offset, const QString& sort) override {
    auto answer = inner_->fetchChannelPage(categoryId, limit, offset, sort);
    if (!hold) return answer;
    held_.push_back({toolkit::Promise<Page>(), answer});
    return held_.back().promise.future();
  }
  toolkit::Future<CatalogResult<EpgBatch>> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                         const QDateTime& end) override {
    return inner_->fetchEpgBatch(ids, start, end);
  }
  toolkit::Future<CatalogResult<QList<catalog::VodSummaryDto>>> fetchVodPage(qint64 categoryId, int limit,
                                                                             const QString& sort) override {
    return inner_->fetchVodPage(categoryId, limit, sort);
  }
  toolkit::Future<CatalogResult<QList<catalog::SeriesSummaryDto>>> fetchSeriesPage(qint64 categoryId, int limit,
                                                                                   const QString& sort) override {
    return inner_->fetchSeriesPage(categoryId, limit, sort);
  }
  toolkit::Future<CatalogResult<std::optional<catalog::ChannelLocationDto>>> findChannelLocation(
      const QString& providerName, qint64 streamId) override {
    return inner_->findChannelLocation(providerName, streamId);
  }

  size_t heldCount() const { return held_.size(); }
  // Every held page gets the core's answer.
  void release() {
    hold = false;
    for (auto& h : held_) {
      toolkit::Promise<Page> promise = h.promise;
      h.answer.then(nullptr, [promise](const Page& page) { promise.complete(page); });
    }
    held_.clear();
  }

  bool hold = false;

 private:
  struct Held {
    toolkit::Promise<Page> promise;
    toolkit::Future<Page> answer;
  };
  std::unique_ptr<BrowseCatalog> inner_;
  std::vector<Held> held_;
};

class ListLevelsCoreHeldTest : public ListLevelsCoreTest {
 protected:
  void SetUp() override {
    ListLevelsCoreTest::SetUp();
    held = std::make_unique<HeldPagesBrowseCatalog>(context());
    context().service<BrowseEnvironment>().setCatalog(held.get());
  }
  std::unique_ptr<HeldPagesBrowseCatalog> held;
};

// A channel page that does not come: a warning toast at 5 s, the recovery's
// at 15 s, and the late answer of the core is still taken.
TEST_F(ListLevelsCoreHeldTest, WatchdogWarnsThenRecoversAHeldPage) {
  const auto toasted = [this](const char* text) {
    return std::any_of(lines.begin(), lines.end(), [text](const QString& l) { return l.contains(text); });
  };
  held->hold = true;
  open();
  ASSERT_GE(held->heldCount(), 1u);
  EXPECT_EQ(snap()["secondLength"].toInt(), 0);
  EXPECT_FALSE(toasted("Loading taking longer than expected..."));
  advance(4100);  // the opening's own loads ran 1 s of the 5
  EXPECT_TRUE(toasted("Loading taking longer than expected..."));
  EXPECT_FALSE(toasted("Loading timed out. Try again or select a different category."));
  advance(10000);
  EXPECT_TRUE(toasted("Loading timed out. Try again or select a different category."));
  held->release();
  loaded();
  EXPECT_EQ(snap()["secondLength"].toInt(), 200);  // News' first page
  steps({{Qt::Key_Right, "lastFocus=1;firstIndex=1;secondCategory=1"}});
}

}  // namespace
}  // namespace app::browse
