// The search drawer over the real core: the window's worker and stores in a
// private folder, the fixture catalogue's panel synced as the provider, keys
// through the window's focus manager and its fake clock driving the
// debounce. The drawer's catalogue is the window's own, seen through a
// recorder that logs every search and guide batch handed to the core (the
// fixture logs only what reaches the panel, not the core's own routes), and
// can hold one query's answer back.
#include "search/search_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDateTime>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "search/search_services.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "utils/preferences.h"

namespace app {
namespace {

using catalog::CatalogResult;

// One line of the log. The helpers tell the two kinds of call apart by whether query is empty, so
// a search logged with an empty query would be counted as a guide batch.
struct CoreSearchCall {
  QString query;  // empty for a guide batch
  int limit = 0;
  int ids = 0;
};

// The window's catalogue with a log of what went to the core.
class RecordingSearchCatalog : public SearchCatalog {
 public:
  // The log is held by reference, so the vector passed in has to outlive the recorder.
  RecordingSearchCatalog(toolkit::WindowContext& context, std::vector<CoreSearchCall>& log)
      : real_(context), log_(log) {}
  bool hasClient() const override { return real_.hasClient(); }
  toolkit::Future<CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList& types, int limit,
                                                                      const QString& query) override {
    // Logged before it is forwarded, so a query counts as having reached the core even while its
    // answer is held back.
    log_.push_back({query, limit, 0});
    auto answer = real_.searchAll(types, limit, query);
    // The comparison is exact and made at call time, so held has to be set before the query is
    // typed. Other queries get the core's own future, untouched.
    if (query != held) return answer;
    // Passed on only once released: the core has answered, the drawer has not heard yet.
    toolkit::Promise<CatalogResult<catalog::SearchAllResult>> later;
    // The callback keeps a copy of the answer and the promise inside release. A filled release
    // therefore tells the test that the core has answered, while the drawer's future is still
    // pending.
    answer.then(nullptr, [this, later](const CatalogResult<catalog::SearchAllResult>& value) {
      release = [later, value] { later.complete(value); };
    });
    return later.future();
  }
  toolkit::Future<CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                                  const QDateTime& end) override {
    // The empty query marks this entry as a guide batch, and ids keeps how many channels it asked
    // for.
    log_.push_back({QString(), 0, static_cast<int>(ids.size())});
    return real_.fetchEpgBatch(ids, start, end);
  }
  bool providerEnabled(const QString& name) const override { return real_.providerEnabled(name); }
  int providerCount() const override { return real_.providerCount(); }

  QString held;
  // Empty until the held answer has come in. Calling it completes the drawer's future, so a test
  // that has called it sets it back to null to keep TearDown from completing the same promise
  // again.
  std::function<void()> release;

 private:
  WindowSearchCatalog real_;
  std::vector<CoreSearchCall>& log_;
};

class SearchListCoreTest : public ::testing::Test {
 protected:
  // Built in order of need: the private folder, the window, its stores, a synced catalogue, then
  // the recorder. The helpers use ASSERT, which returns only from the helper itself, so each call
  // is wrapped to stop SetUp as well.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(home));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, home));
    // The sync moves the fake clock in 50 ms steps, so it runs before the jump to real time. The
    // difference computed there then takes in what the sync has used up.
    ASSERT_NO_FATAL_FAILURE(sync());
    // The fixture's guide is around the real now: the fake clock goes there.
    window->clock().advance(toolkit::Millis(QDateTime::currentMSecsSinceEpoch() - window->clock().epochMillis()));
    settle();
    auto recorder = std::make_unique<RecordingSearchCatalog>(ctx, calls);
    // Ownership moves to the services two lines on; this plain pointer stays behind so that tests
    // can set held and call release.
    catalogue = recorder.get();
    auto& services = ctx.service<SearchServices>();
    services.catalog = std::move(recorder);
    // Records "provider/channel" instead of starting playback, for example "Fixture Panel/Sports
    // 1".
    services.launchVideo = [this](const QString& p, const catalog::XChannel& c, const QString&) {
      launched << p + "/" + c.name;
    };
    services.openDetails = [](const QString&, const XChannelSearch&) {};
  }
  void TearDown() override {
    // A test that stopped halfway may still hold an answer; it is delivered while the drawer and
    // the window exist. catalogue is null if SetUp failed before the recorder was made.
    if (catalogue && catalogue->release) catalogue->release();
    // The drawer goes before the window whose context it uses. If open() never ran, this deletes a
    // null pointer, which does nothing.
    delete list.data();
    settle();
    // The proxy manager is reached through the window's context, so its disposal has to finish
    // before the window is reset.
    if (window) wait(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    // Environment variables belong to the process, so they are cleared to keep later tests from
    // looking in this test's folder.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // Runs the event loop for up to 60 seconds of real time until the future is ready. The error is
  // read only after that, and a failure here ends the caller only if the call is wrapped in
  // ASSERT_NO_FATAL_FAILURE.
  template <typename T>
  void wait(const toolkit::Future<T>& future) {
    ASSERT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
    ASSERT_FALSE(future.hasError()) << future.error().message;
  }
  void sync() {
    toolkit::WindowContext& ctx = window->context();
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().initialize(globals(ctx).prefs)));
    catalog::ProviderDetails d;
    d.name = "Fixture Panel";
    d.url = QString::fromStdString(fixture.panel().url);
    d.username = QString::fromStdString(fixture.panel().username);
    d.password = QString::fromStdString(fixture.panel().password);
    layer.service().putProvider(d);
    ASSERT_NO_FATAL_FAILURE(wait(layer.service().saveProviderDetails(globals(ctx).prefs)));
    QStringList phases;
    // Subscribed before the start below, so a phase reported early is not missed.
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    ASSERT_NO_FATAL_FAILURE(wait(layer.startForProviders({{"Fixture Panel", d}})));
    layer.bootstrap().initCatalogEventBridge();
    // The rows' programmes need the guide in as well as the channels.
    const auto synced = [&] { return phases.contains("fullReady") && phases.contains("epgReady"); };
    // The sync needs both kinds of time: the fake clock for timers and the event loop for the
    // core's real work. The limit is 2400 rounds of 50 ms, or two minutes on either clock.
    for (int i = 0; i < 2400 && !synced(); ++i) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(synced, 50);
    }
    ASSERT_TRUE(synced()) << phases.join(",").toStdString();
    ASSERT_NO_FATAL_FAILURE(wait(layer.bootstrap().preloadCatalogSummaries()));
  }

  void open() {
    // The window's root is the parent, and the QPointer turns null if the drawer is deleted from
    // that side first.
    list = new SearchList(window->context(), window->root());
    list->setGeometry(window->root()->rect());
    list->show();
    settle();
    advance(60);  // the scope, then the field 50 ms later
    ASSERT_TRUE(list->fieldNode()->hasPrimaryFocus());
    advance(300);
    ASSERT_FALSE(list->isLoading());
    // Counts in the tests start from zero here, whatever opening the drawer may have logged.
    calls.clear();
  }
  static void settle() {
    // Handling one event can post another, so the queue is emptied several times over.
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
  }
  void advance(int ms) {
    window->clock().advance(toolkit::Millis(ms));
    settle();
  }
  // Real answers from the core arrive on the event loop; the clock stays put.
  bool answered() {
    // Both conditions matter, since a finished search may leave no rows. A query that matches
    // nothing waits out the 30 seconds and gives false, so this suits queries with hits.
    return toolkit::testing::run_until([&] { return !list->isLoading() && !list->results().isEmpty(); }, 30000);
  }
  void type(const QString& text) {
    // The keys go straight to the field, one character at a time, not through the focus manager.
    QTest::keyClicks(list->field(), text);
    settle();
  }
  void retype(const QString& text) {
    // With the old text selected, the first new character replaces it, so the field never passes
    // through an empty state.
    list->field()->selectAll();
    type(text);
  }
  int searches() const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return !c.query.isEmpty(); }));
  }
  int batches() const { return static_cast<int>(calls.size()) - searches(); }
  // The live rows' names, in order.
  QStringList liveNames() const {
    QStringList out;
    bool inLive = false;
    for (const auto& r : list->results()) {
      // Each header switches the flag on or off, so rows under Movies or Series are left out. The
      // load-more row can stand under the live header and is skipped by its kind.
      if (r.isHeader()) inLive = r.headerTitle() == "Live TV Channels";
      else if (inLive && r.kind() != SearchRowKind::loadMore) out << r.displayName();
    }
    return out;
  }
  QStringList headers() const {
    QStringList out;
    for (const auto& r : list->results()) {
      if (r.isHeader()) out << r.headerTitle();
    }
    return out;
  }

  // Members are destroyed in reverse order, so the folder and the fixture panel outlast the window
  // that uses them.
  QTemporaryDir home;
  catalog_fixture::CatalogFixture fixture;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  // The recorder refers to this vector, which is declared after window and so destroyed before it.
  // The explicit window.reset() in TearDown is what lets the recorder go first.
  std::vector<CoreSearchCall> calls;
  RecordingSearchCatalog* catalogue = nullptr;
  QPointer<SearchList> list;
  QStringList launched;
};

TEST_F(SearchListCoreTest, DebouncedTypingCacheHitReRunRefinementAndPlayByKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  type("spo");
  advance(299);
  EXPECT_EQ(searches(), 0) << "still inside the debounce";
  advance(1);
  ASSERT_TRUE(answered());
  ASSERT_EQ(searches(), 1);
  EXPECT_EQ(calls.front().query, "spo");
  EXPECT_EQ(calls.front().limit, 100);
  const QStringList live = liveNames();
  ASSERT_EQ(live.size(), 45) << live.join(", ").toStdString();  // the panel's Sports category
  EXPECT_EQ(headers().value(0), "Live TV Channels");
  for (const QString& name : live) EXPECT_TRUE(name.startsWith("Sports ")) << name.toStdString();
  EXPECT_EQ(batches(), 1) << "one guide batch for all live rows";
  EXPECT_EQ(calls.back().ids, live.size());
  int onAir = 0;
  // Counts programmes over the whole list, headers included; the sum equals the live row count
  // when each live row has one and nothing else does.
  for (const auto& r : list->results()) onAir += r.epgProg ? 1 : 0;
  EXPECT_EQ(onAir, live.size()) << "the fixture's guide has a programme now on every channel";

  advance(200);  // 500 ms after the last key: the same query again
  settle();
  EXPECT_EQ(searches(), 1) << "the re-run is a cache hit";

  // The 45 rows shown are fewer than the limit of 100, so the answer was complete and a longer
  // query can be filtered from it.
  type("rts 1");  // "sports 1" narrows complete rows: answered from them, 100 ms
  advance(100);
  ASSERT_TRUE(answered());
  const QStringList refined = liveNames();
  // The match is on part of the name: "sports 1" keeps Sports 1 and Sports 19 and drops Sports 2.
  EXPECT_TRUE(refined.contains("Sports 1") && refined.contains("Sports 19") && !refined.contains("Sports 2"))
      << refined.join(", ").toStdString();
  for (const QString& name : refined) EXPECT_TRUE(name.contains('1')) << name.toStdString();
  advance(500);
  EXPECT_EQ(searches(), 1) << "the refinement and its re-run reached no core";

  // Down from the field passes over the header at index 0 and selects index 1, so Return plays the
  // first of the refined names.
  window->tap(Qt::Key_Down);
  settle();
  ASSERT_TRUE(list->resultsFocused());
  window->tap(Qt::Key_Return);
  settle();
  EXPECT_EQ(launched, (QStringList{"Fixture Panel/" + refined.value(0)}));
}

TEST_F(SearchListCoreTest, AHeldOlderAnswerNeverOverwritesTheNewerRows) {
  ASSERT_NO_FATAL_FAILURE(open());
  catalogue->held = "documentary";
  type("documentary");
  advance(300);
  // Waiting for release makes sure the older answer really exists before the newer query is typed;
  // otherwise the test could pass without any late answer.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return bool(catalogue->release); }, 30000))
      << "the core answered the held query";
  retype("kids");
  advance(300);
  ASSERT_TRUE(answered());
  const QStringList kids = liveNames();
  ASSERT_FALSE(kids.isEmpty());
  EXPECT_TRUE(kids.first().startsWith("Kids ")) << kids.join(", ").toStdString();
  catalogue->release();
  catalogue->release = nullptr;
  // The condition is never true, so this simply runs the event loop for 200 ms to let the late
  // answer arrive.
  toolkit::testing::run_until([] { return false; }, 200);
  EXPECT_EQ(liveNames(), kids) << "the older answer was dropped";
  // Passes the re-run of "kids" at 500 ms. The total of 2 is one search for each query.
  advance(500);
  EXPECT_EQ(searches(), 2) << "the newer query was cached";
}

TEST_F(SearchListCoreTest, LoadMoreAsksWith200Then300UntilTheCoreHasNoMore) {
  ASSERT_NO_FATAL_FAILURE(open());
  type("news");  // 210 News channels: 100, 200 (still full), then 210 of 300
  advance(300);
  ASSERT_TRUE(answered());
  ASSERT_EQ(liveNames().size(), 100);
  // 100 rows for a limit of 100 count as limited, because a full answer cannot show whether more
  // exist.
  ASSERT_TRUE(list->lastSearchWasLimited());
  ASSERT_EQ(list->results().last().kind(), SearchRowKind::loadMore);
  list->loadMoreResults();
  // The count is checked along with the loading state, so the wait cannot end before the second
  // request has been logged.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return searches() == 2 && !list->isLoading(); }, 30000));
  EXPECT_EQ(liveNames().size(), 200);
  EXPECT_TRUE(list->lastSearchWasLimited()) << "a full answer may have more";
  list->loadMoreResults();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return searches() == 3 && !list->isLoading(); }, 30000));
  EXPECT_EQ(liveNames().size(), 210);
  EXPECT_FALSE(list->lastSearchWasLimited());
  EXPECT_NE(list->results().last().kind(), SearchRowKind::loadMore) << "nothing more to load";
  std::vector<int> limits;
  for (const auto& c : calls) {
    // Guide batches share the log and have no limit of their own, so they are left out.
    if (!c.query.isEmpty()) limits.push_back(c.limit);
  }
  EXPECT_EQ(limits, (std::vector<int>{100, 200, 300}));
}

}  // namespace
}  // namespace app
