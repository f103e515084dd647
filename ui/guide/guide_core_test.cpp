// The guide over the real core and the fixture's guide catalogue: the core's
// worker and stores in a private folder, its local server on a loopback
// port, the fixture panel synced as the provider (News holds 1,100 channels,
// guide ids on odd positions only, News 5 has catch-up) with the generated
// 2,000-channel, 7-day XMLTV guide around the real now. Keys go through the
// window's FocusManager on a fake clock set near the real now, so the
// programmes the rows ask for are the core's.
#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "catalog_fixture.h"
#include "guide/channel_info_pane.h"
#include "guide/guide_catalog.h"
#include "guide/guide_header.h"
#include "guide/guide_list.h"
#include "guide/guide_operations.h"
#include "guide/guide_row_layout.h"
#include "guide/list_focus_model.h"
#include "guide/now_line_indicator.h"
#include "guide/shell_guide.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog/log_lines.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "ui_support/guide/guide_harness.h"
#include "utils/clock_text.h"
#include "utils/error_handler.h"

namespace app::guide {
namespace {

using namespace std::chrono_literals;
using app::testing::valueOf;

constexpr int kNews = 1100;
constexpr qint64 kPanelBase = 100000;  // the fixture panel's live ids: base + number

// The fixture's guide id of a panel channel by its number, as the generator names it.
QString guideIdOf(int number) { return QString::fromStdString(catalog_fixture::generated_guide_id(number)); }

// The last second of the first half hour of the current real half hour:
// the now line then sits one slot into the window.
// A minute into the current real half hour: the keys and waits of a test
// have half an hour of the fake clock before the grid moves.
QDateTime startOfHalfHour() { return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 1800 * 1800 + 60); }

QDateTime endOfFirstHalfHour() {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  return QDateTime::fromSecsSinceEpoch(now / 1800 * 1800 + 1799);
}

// The header's label of a time: the program's clock.
QString headerLabel(const QDateTime& at) { return clockText(at); }

// The window's client, counting the channel pages the guides ask.
class CountingCatalog : public ClientGuideCatalog {
 public:
  using ClientGuideCatalog::ClientGuideCatalog;
  toolkit::Future<QList<catalog::ChannelSummaryDto>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                      const QString& sort) override {
    ++pages[categoryId];
    return ClientGuideCatalog::fetchChannelPage(categoryId, limit, offset, sort);
  }
  std::map<qint64, int> pages;
};

class GuideCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture = new catalog_fixture::CatalogFixture(catalog_fixture::guide_options()); }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }

  // Starts the core on the panel and waits for the sync: News full and,
  // with `waitForGuide`, its guide imported.
  void start(const QDateTime& at, bool waitForGuide = true) {
    now = at;
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(dir));
    ErrorHandler::setToastPresenter([](const QString&) {});
    h = std::make_unique<testing::GuideHarness>(now);
    toolkit::WindowContext& ctx = h->context();
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, dir));

    catalog::ProviderDetails details;
    details.name = "Fixture Panel";
    details.url = QString::fromStdString(fixture->panel().url);
    details.username = QString::fromStdString(fixture->panel().username);
    details.password = QString::fromStdString(fixture->panel().password);
    client = valueOf(catalog::CatalogClient::startForProviders(ctx, {{"Fixture Panel", details}}));
    ASSERT_NE(client, nullptr);
    adapter = std::make_unique<CountingCatalog>(*client);
    h->state().ports.catalog = [this]() -> GuideCatalog* { return adapter.get(); };

    // The sync has landed when News is full and its guide is in.
    ASSERT_TRUE(toolkit::testing::run_until(
        [&] {
          if (newsId < 0 || kidsId < 0) {
            const auto categories = valueOf(client->fetchCategories());
            for (const auto& category : categories.value()) {
              categoryIds[category.name] = category.id;
              if (category.providerCategoryId == "1") newsId = category.id;
              if (category.providerCategoryId == "3") kidsId = category.id;
            }
            return false;
          }
          if (valueOf(client->getChannels(newsId, 1, kNews - 1)).value().isEmpty()) return false;
          if (!waitForGuide) return true;
          const auto batch = valueOf(client->fetchEpgBatch({guideIdOf(1)}, now, now.addSecs(3600)));
          return batch.hasValue() && !batch.value().value(guideIdOf(1)).isEmpty();
        },
        240000))
        << "category " << newsId;
  }
  void TearDown() override {
    fixture->server("Fixture Panel").release();
    if (h) valueOf(LocalVodProxyManager::instance(h->context()).dispose());
    h.reset();
    ErrorHandler::setToastPresenter(nullptr);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  GuideParams params(qint64 categoryId, const QString& providerCategory, std::optional<QString> initial = {}) {
    GuideParams p;
    p.providerName = "Fixture Panel";
    p.providerCategoryId = providerCategory;
    p.categoryId = categoryId;
    p.initialStreamId = std::move(initial);
    p.embedded = true;
    return p;
  }
  bool waitFor(const std::function<bool()>& condition) { return toolkit::testing::run_until(condition, 30000); }
  // Runs the fake clock past the client's quiet period until `condition`
  // holds, giving the core real time between turns: a clock run as fast as
  // the loop turns passes the client's request timeout and the next half
  // hours before the core has answered, and the guide then rightly shows a
  // later grid than the test started with.
  bool advanceUntil(const std::function<bool()>& condition) {
    return waitFor([&] {
      h->advance(250ms);
      return toolkit::testing::run_until(condition, 20);
    });
  }
  // The title of the core's programme of guide channel `number` airing at `at`.
  QString coreTitleAt(int number, const QDateTime& at) {
    for (const auto& e : coreEvents(number, at.addSecs(-3 * 3600), at.addSecs(3 * 3600))) {
      if (e.start <= at && at < e.end) return e.title;
    }
    return {};
  }
  bool hasStream(const Guide* guide, qint64 streamId) {
    for (const auto& c : guide->channels()) {
      if (c.sourceStreamId == streamId) return true;
    }
    return false;
  }
  // The core's programmes of one guide id over the list's window.
  QList<catalog::EpgEventDto> coreEvents(int number, const QDateTime& from, const QDateTime& to) {
    const auto batch = valueOf(client->fetchEpgBatch({guideIdOf(number)}, from, to));
    return batch.hasValue() ? batch.value().value(guideIdOf(number)) : QList<catalog::EpgEventDto>{};
  }

  static inline catalog_fixture::CatalogFixture* fixture = nullptr;
  QDateTime now;
  QTemporaryDir dir;
  std::unique_ptr<testing::GuideHarness> h;
  catalog::CatalogClient* client = nullptr;
  std::unique_ptr<CountingCatalog> adapter;
  qint64 newsId = -1;
  qint64 kidsId = -1;
  std::map<QString, qint64> categoryIds;  // the panel's, by name
  catalog::testing::LogLines logs;
};

TEST_F(GuideCoreTest, PagesOf50Then100AndTheExtendedSearchOverTheCore) {
  ASSERT_NO_FATAL_FAILURE(start(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 + 5)));
  // Kids (200): 50, then 100 more, then a page of 50 where 100 were asked ends the paging.
  Guide* guide = h->open(params(kidsId, "3"));
  ASSERT_TRUE(waitFor([&] { return guide->channelsLoaded() && !guide->isLoading(); }));
  EXPECT_EQ(guide->channels().size(), 50);
  EXPECT_TRUE(guide->hasMoreChannels());
  valueOf(guide->fetchMoreChannels());
  EXPECT_EQ(guide->channels().size(), 150);
  EXPECT_TRUE(guide->hasMoreChannels());
  valueOf(guide->fetchMoreChannels());
  EXPECT_EQ(guide->channels().size(), 200);
  EXPECT_FALSE(guide->hasMoreChannels());
  h->closeGuide();

  struct Case {
    int position;   // in News, which starts at number 1
    int loaded;     // channels held when the search ends (a find near the end pages on)
    bool found;
  };
  for (const Case& c : {Case{620, 650, true}, Case{1040, 1050, true}, Case{1060, 1050, false}}) {
    SCOPED_TRACE(c.position);
    h->state().categoryCache = CategoryListCache();  // a first visit each time
    logs.clear();
    guide = h->open(params(newsId, "1", QString::number(kPanelBase + c.position)));
    if (c.found) {
      ASSERT_TRUE(waitFor([&] {
        h->settle();
        return hasStream(guide, kPanelBase + c.position) && !guide->isLoading();
      }));
      EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + c.position));
      EXPECT_FALSE(logs.has('W', "Safety limit reached"));
      EXPECT_GE(guide->channels().size(), c.loaded);
    } else {
      ASSERT_TRUE(waitFor([&] { return logs.has('W', "after extended fetch"); }));
      EXPECT_TRUE(logs.has('W', "Safety limit reached (1000 channels), stopping search"));
      EXPECT_EQ(guide->channels().size(), c.loaded);
    }
    h->closeGuide();
  }
}

// A favourite keeps only its provider, stream id, name and logo: the
// Favorites guide finds the catalogue's record of each (its guide id and
// category), in the favourites' order, and keeps the favourite's own record
// for one the catalogue no longer holds.
TEST_F(GuideCoreTest, TheFavoritesGuideListsTheCataloguesRecordsOfTheFavourites) {
  ASSERT_NO_FATAL_FAILURE(start(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 + 5),
                                false));
  auto favourite = [](qint64 streamId, const QString& name) {
    catalog::XChannelHistory f;
    f.providerName = "Fixture Panel";
    f.channel.streamId = streamId;
    f.channel.name = name;
    return f;
  };
  const QList<catalog::XChannelHistory> favourites{favourite(kPanelBase + 1102, "Sports 2"),
                                                   favourite(999999, "Gone"), favourite(kPanelBase + 5, "News 5")};
  h->state().ports.favourites = [favourites] { return favourites; };
  GuideParams p = params(-1, "favorites");
  p.providerName.clear();
  Guide* guide = h->open(p);
  ASSERT_TRUE(waitFor([&] { return guide->channelsLoaded() && !guide->isLoading(); }));
  const auto& rows = guide->channels();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].sourceStreamId, kPanelBase + 1102);
  EXPECT_NE(rows[0].id, 0);
  EXPECT_EQ(rows[0].providerCategoryId, "2");
  EXPECT_EQ(rows[1].name, "Gone");
  EXPECT_EQ(rows[1].id, 0);  // not in the catalogue: the favourite's own record
  EXPECT_FALSE(rows[1].epgChannelId.has_value());
  EXPECT_EQ(rows[2].sourceStreamId, kPanelBase + 5);
  EXPECT_EQ(rows[2].epgChannelId.value_or(QString()), guideIdOf(5));
  EXPECT_EQ(rows[2].providerCategoryId, "1");
  EXPECT_FALSE(guide->hasMoreChannels());
  EXPECT_TRUE(adapter->pages.find(-1) == adapter->pages.end());  // no category pages for -1
}

TEST_F(GuideCoreTest, RowsNowLineHalfHourStepsAndACatchUpChannelPlayedOnce) {
  ASSERT_NO_FATAL_FAILURE(start(endOfFirstHalfHour()));
  globals(h->context()).currentStreamId = kPanelBase + 1;
  globals(h->context()).setCurrentLiveStream(true);
  h->playing.setValue(true);
  Guide* guide = h->open(params(newsId, "1"));
  h->advance(200ms);  // the rows' first prefetch; the half hour still ahead
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    const auto cells = guide->list()->cellsOfRow(0);
    return !cells.isEmpty() && cells[0].title.startsWith("Programme ");
  }));

  // The cell table: News 1's cells are the core's programmes cut to the
  // window (800 px for two hours in a 1,040 px guide); News 2 has no guide id.
  const QDateTime start = guide->list()->windowStart();
  const QDateTime end = start.addSecs(2 * 3600);
  const auto events = coreEvents(1, start, end);
  ASSERT_FALSE(events.isEmpty());
  const auto cells = guide->list()->cellsOfRow(0);
  double expectedWidth = 0;
  QStringList titles;
  for (const auto& e : events) {
    if (e.end <= start || e.start >= end) continue;
    const QDateTime from = std::max(e.start, start), to = std::min(e.end, end);
    if (titles.isEmpty()) expectedWidth = 800.0 * from.secsTo(to) / (2 * 3600);
    titles << e.title;
  }
  ASSERT_FALSE(titles.isEmpty());
  EXPECT_EQ(cells[0].title, titles[0]);
  EXPECT_NEAR(cells[0].width, expectedWidth, 1e-6);
  EXPECT_TRUE(cells[0].focused);
  EXPECT_TRUE(cells[0].live) << "the channel playing here, airing now";
  double total = 0;
  for (const auto& cell : cells) total += cell.width;
  EXPECT_NEAR(total, 800.0, 1e-6);
  EXPECT_EQ(guide->list()->cellsOfRow(1)[0].title, "Information Unavailable");
  EXPECT_FALSE(guide->list()->cellsOfRow(2)[0].live);

  // The now line one slot in, over header and rows.
  ASSERT_TRUE(guide->nowLine()->lineX());
  EXPECT_NEAR(*guide->nowLine()->lineX(), 440, 0.2);
  EXPECT_EQ(guide->nowLine()->geometry().top(), guide->header()->geometry().top());

  // The half-hour crossing moves the shown header and the rows' window.
  const QString firstLabel = guide->header()->labels().first();
  h->advance(2s);
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    return guide->list()->windowStart() == start.addSecs(1800);
  }));
  EXPECT_NE(guide->header()->labels().first(), firstLabel);

  // Right steps to the next start among the core's programmes.
  const QDateTime moved = guide->list()->windowStart();
  qint64 nextStart = -1;
  for (const auto& e : coreEvents(1, moved.addSecs(-4 * 3600), moved.addSecs(6 * 3600))) {
    if (e.start > moved) {
      nextStart = e.startSecs();
      break;
    }
  }
  ASSERT_GT(nextStart, 0);
  h->tap(Qt::Key_Right);
  ASSERT_TRUE(advanceUntil([&] { return guide->guideOffsetMinutes() != 0; }));
  EXPECT_EQ(guide->guideOffsetMinutes(), (nextStart - moved.toSecsSinceEpoch()) / 60);
  h->tap(Qt::Key_Left);
  ASSERT_TRUE(advanceUntil([&] { return guide->guideOffsetMinutes() == 0; }));
  EXPECT_EQ(guide->list()->windowStart(), moved);

  // Down four rows to News 5: a held select plays it once, catch-up kept.
  for (int i = 0; i < 4; ++i) h->tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + 5));
  h->press(Qt::Key_Return);
  h->press(Qt::Key_Return, true);
  h->press(Qt::Key_Return, true);
  h->release(Qt::Key_Return);
  ASSERT_EQ(h->launches.size(), 1u);
  EXPECT_EQ(h->launches[0].channel.streamId, kPanelBase + 5);
  EXPECT_TRUE(h->launches[0].channel.hasCatchUp());
  EXPECT_EQ(h->launches[0].channel.tvArchiveDuration, catalog_fixture::kGuideArchiveDays);
  EXPECT_EQ(h->launches[0].providerName, "Fixture Panel");
}

TEST_F(GuideCoreTest, AGuideOpenedBeforeTheGuideImportShowsItsProgrammesAfterTheShellsRebuild) {
  auto& panel = fixture->server("Fixture Panel");
  panel.hold("/xmltv.php");
  ASSERT_NO_FATAL_FAILURE(start(startOfHalfHour(), false));
  ASSERT_TRUE(panel.wait_until_held(240000)) << "the core asks for the guide after the channels";
  Guide* guide = h->open(params(newsId, "1", QString::number(kPanelBase + 1)));
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    return guide->channelsLoaded() && !guide->isLoading();
  }));
  ASSERT_TRUE(advanceUntil([&] {
    return guide->pane()->currentChannelId() == QString::number(kPanelBase + 1) &&
           guide->pane()->title() == "Information Unavailable";
  }));
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, "Information Unavailable");
  // Steps while there is no guide fall back to half an hour.
  h->tap(Qt::Key_Right);
  ASSERT_TRUE(advanceUntil([&] { return guide->guideOffsetMinutes() == 30; }));
  h->tap(Qt::Key_Left);
  ASSERT_TRUE(advanceUntil([&] { return guide->guideOffsetMinutes() == 0; }));

  panel.release();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !coreEvents(1, now, now.addSecs(3600)).isEmpty(); }, 240000));
  shellGuideRebuild(h->context())(true);  // what the shell does when the sync's update arrives
  const QDateTime gridStart = guide->list()->windowStart();
  const QString airing = coreTitleAt(1, gridStart);
  ASSERT_FALSE(airing.isEmpty());
  ASSERT_TRUE(advanceUntil([&] { return guide->list()->cellsOfRow(0)[0].title == airing; }));
  ASSERT_TRUE(advanceUntil([&] { return guide->pane()->title() == airing; }))
      << "the pane's empty answer from before the import is not shown again: " << guide->pane()->title().toStdString();
  EXPECT_TRUE(guide->pane()->details().startsWith("Episode ")) << guide->pane()->details().toStdString();

  // The steps follow the imported programmes, not the empty windows from before.
  qint64 nextStart = -1;
  for (const auto& e : coreEvents(1, gridStart.addSecs(-6 * 3600), gridStart.addSecs(6 * 3600))) {
    if (e.start > gridStart) {
      nextStart = e.startSecs();
      break;
    }
  }
  ASSERT_GT(nextStart, 0);
  h->tap(Qt::Key_Right);
  ASSERT_TRUE(advanceUntil([&] { return guide->guideOffsetMinutes() != 0; }));
  EXPECT_EQ(guide->guideOffsetMinutes(), (nextStart - gridStart.toSecsSinceEpoch()) / 60);
}

TEST_F(GuideCoreTest, ALateAnswerLeavesThePaneAloneAndRecentCategoriesComeFromTheirLists) {
  ASSERT_NO_FATAL_FAILURE(start(startOfHalfHour()));
  // The pane: News 1 answered and kept by the client, then News 3 asked and,
  // before its answer lands, the focus back on News 1 answered at once.
  Guide* guide = h->open(params(newsId, "1", QString::number(kPanelBase + 1)));
  const QDateTime gridStart = getFirstGuideDateTime(guideNow(h->context()));
  QString first;
  ASSERT_TRUE(advanceUntil([&] {
    first = guide->pane()->title();
    return first.startsWith("Programme ") && first.endsWith(" on 0");
  })) << first.toStdString();
  const QString third = coreTitleAt(3, gridStart);
  h->tap(Qt::Key_Down);
  EXPECT_EQ(guide->pane()->title(), "Information Unavailable") << "News 2 has no guide id";
  h->tap(Qt::Key_Down);
  h->tap(Qt::Key_Up);
  h->tap(Qt::Key_Up);
  EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + 1));
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    return guide->pane()->title() == first;
  }));
  // News 3's question goes to the core now; asked again it joins it, and is ready once answered.
  const QDateTime paneEnd = gridStart.addSecs(qint64(getMaxNumberShowTimes(QSizeF(guide->size()))) * 1800);
  ASSERT_TRUE(advanceUntil([&] { return client->fetchEpgWindowByEpgChannelId(guideIdOf(3), gridStart, paneEnd).isReady(); }));
  h->settle();
  EXPECT_NE(third, first);
  EXPECT_EQ(guide->pane()->title(), first) << "News 3's late answer is refused";
  EXPECT_EQ(guide->pane()->currentChannelId(), QString::number(kPanelBase + 1));

  // The lists of the five categories shown last are kept: News and the
  // panel's three others, then News again from its list, focus and all.
  h->tap(Qt::Key_Down);
  h->tap(Qt::Key_Down);
  EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + 3));
  h->closeGuide();
  EXPECT_EQ(adapter->pages[newsId], 1);
  const std::vector<std::pair<QString, QString>> others{{"Sports", "2"}, {"Kids", "3"}, {"Documentary", "4"}};
  for (const auto& [name, providerCategory] : others) {
    const qint64 id = categoryIds.at(name);
    guide = h->open(params(id, providerCategory));
    ASSERT_TRUE(waitFor([&] {
      h->settle();
      return guide->channelsLoaded() && !guide->isLoading();
    }));
    EXPECT_FALSE(guide->channels().isEmpty()) << name.toStdString();
    h->closeGuide();
  }
  guide = h->open(params(newsId, "1"));
  EXPECT_EQ(adapter->pages[newsId], 1) << "from the list cache, not the core";
  EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + 3));
  EXPECT_TRUE(guide->channelsLoaded());
  h->closeGuide();

  // Two more make six: Sports, shown longest ago, is asked of the core
  // again; News, shown since, still comes from its list.
  for (const auto& [name, providerCategory] : std::vector<std::pair<QString, QString>>{{"Music", "5"}, {"Weather", "6"}}) {
    guide = h->open(params(categoryIds.at(name), providerCategory));
    ASSERT_TRUE(waitFor([&] {
      h->settle();
      return guide->channelsLoaded() && !guide->isLoading();
    }));
    EXPECT_EQ(guide->channels().size(), 10) << name.toStdString();
    h->closeGuide();
  }
  const qint64 sportsId = categoryIds.at("Sports");
  EXPECT_EQ(adapter->pages[sportsId], 1);
  guide = h->open(params(sportsId, "2"));
  ASSERT_TRUE(waitFor([&] {
    h->settle();
    return guide->channelsLoaded() && !guide->isLoading();
  }));
  EXPECT_EQ(adapter->pages[sportsId], 2) << "evicted by the sixth category";
  h->closeGuide();
  guide = h->open(params(newsId, "1"));
  EXPECT_EQ(adapter->pages[newsId], 1) << "News was shown after Sports, so it stays";
  EXPECT_EQ(guide->currentChannelId(), QString::number(kPanelBase + 3));
}

// A fixed time: 25 minutes before the hour the fixture's guide was built
// around (H), so the grid starts at H-30 min and the uneven Documentary
// channels air a programme from H-1h to H+15 min. Steps go to the core's
// next starts (45, then 90 minutes on), or by 30 minutes past a guide's
// last programme; then the hour comes and pane, rows and header move to H
// together, each showing what the core has airing at the grid's start.
TEST_F(GuideCoreTest, AtAnHourTheStepsPaneRowsAndHeaderFollowTheCoresProgrammes) {
  const qint64 hour = fixture->started_at() / 3600 * 3600;
  ASSERT_NO_FATAL_FAILURE(start(QDateTime::fromSecsSinceEpoch(hour - 25 * 60)));
  const QDateTime gridStart = QDateTime::fromSecsSinceEpoch(hour - 1800);
  const int uneven = catalog_fixture::kGuideUnevenNumbers[0], ending = catalog_fixture::kGuideEndingNumber;
  const int regular = uneven + 4;  // Documentary 5: hour-long programmes on the half hour
  const qint64 documentary = categoryIds.at("Documentary");
  Guide* guide = h->open(params(documentary, "4", QString::number(kPanelBase + uneven)));
  ASSERT_TRUE(advanceUntil([&] {
    const auto cells = guide->list()->cellsOfRow(0);
    return !cells.isEmpty() && cells[0].title.startsWith("Programme ") && !guide->pane()->title().isEmpty() &&
           guide->pane()->title() != kInformationUnavailable;
  }));
  ASSERT_EQ(guide->list()->windowStart(), gridStart);
  const QString airing = coreTitleAt(uneven, gridStart);
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, airing);
  EXPECT_EQ(guide->pane()->title(), airing);
  EXPECT_NEAR(guide->list()->cellsOfRow(0)[0].width, 800.0 * 45 / 120, 1e-6) << "airing until H+15 min";

  struct Step {
    int key;
    int offset;
  };
  const auto walk = [&](const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      h->tap(step.key);
      // The offset moves at once; the header follows with the next build.
      const QString label = headerLabel(gridStart.addSecs(step.offset * 60));
      EXPECT_TRUE(advanceUntil([&] {
        return guide->guideOffsetMinutes() == step.offset && guide->header()->labels().first() == label;
      })) << "to " << step.offset << ", at " << guide->guideOffsetMinutes() << ", header "
          << guide->header()->labels().first().toStdString();
      EXPECT_EQ(guide->focusModel().offsetMinutes, step.offset);
    }
  };
  walk({{Qt::Key_Right, 45}, {Qt::Key_Right, 90}, {Qt::Key_Left, 45}, {Qt::Key_Left, 0}});
  h->tap(Qt::Key_Down);
  h->tap(Qt::Key_Down);
  ASSERT_EQ(guide->currentChannelId(), QString::number(kPanelBase + ending));
  walk({{Qt::Key_Right, 45}, {Qt::Key_Right, 75}, {Qt::Key_Left, 45}, {Qt::Key_Left, 0}});

  h->tap(Qt::Key_Down);
  h->tap(Qt::Key_Down);
  ASSERT_EQ(guide->currentChannelId(), QString::number(kPanelBase + regular));
  const QString before = coreTitleAt(regular, gridStart);
  ASSERT_TRUE(advanceUntil([&] { return guide->pane()->title() == before; })) << guide->pane()->title().toStdString();
  EXPECT_EQ(guide->list()->cellsOfRow(4)[0].title, before);
  const QString firstLabel = guide->header()->labels().first();

  // Up to five seconds before the hour nothing moves; then the hour.
  h->advance(std::chrono::milliseconds(QDateTime::fromSecsSinceEpoch(hour - 5).toMSecsSinceEpoch() -
                                       h->clock().epochMillis()));
  ASSERT_EQ(guide->list()->windowStart(), gridStart) << "the steps above kept within the half hour";
  h->advance(10s);
  const QDateTime atHour = QDateTime::fromSecsSinceEpoch(hour);
  const QString after = coreTitleAt(regular, atHour);
  ASSERT_NE(after, before);
  ASSERT_TRUE(advanceUntil([&] {
    return guide->list()->windowStart() == atHour && guide->pane()->title() == after &&
           guide->list()->cellsOfRow(4)[0].title == after && guide->header()->labels().first() == headerLabel(atHour);
  })) << guide->pane()->title().toStdString() << " / " << guide->list()->cellsOfRow(4)[0].title.toStdString()
      << ", the core airs " << after.toStdString() << ", header " << guide->header()->labels().first().toStdString();
  EXPECT_NE(guide->header()->labels().first(), firstLabel);
  EXPECT_EQ(guide->list()->cellsOfRow(0)[0].title, coreTitleAt(uneven, atHour));
}

}  // namespace
}  // namespace app::guide
