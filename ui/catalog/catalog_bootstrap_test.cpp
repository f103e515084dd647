// The bootstrap's caches on a scripted client: what an answer replaces, what
// a failure keeps, one run at a time, and the event bridge's phases.
#include "catalog/catalog_bootstrap.h"

#include <gtest/gtest.h>

#include "support/event_loop_wait.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/catalog/log_lines.h"

namespace app::catalog {
namespace {

using testing::FakeCatalogApi;
using testing::LogLines;

// The channel count is fixed at 3, so a test can tell this row from one whose channels were not
// stored yet, which it makes by setting the count to 0.
CategorySummaryDto live(qint64 id, const QString& provider, const QString& name = QStringLiteral("News")) {
  CategorySummaryDto c;
  c.id = id;
  c.providerName = provider;
  c.providerCategoryId = QString::number(id);
  c.name = name;
  c.channelCount = 3;
  return c;
}
// One raw row as the summaries document carries it, for `fromJson` to read. Its count of 2 differs
// from the 3 of `live`, so a cached count shows which of the two answers filled the cache.
QJsonObject summary(qint64 id, const QString& provider) {
  return {{"dbCategoryId", id}, {"providerCategoryId", QString::number(id)}, {"name", "C"},
          {"providerName", provider}, {"count", 2}};
}

// Turns the event loop until the future is done, then requires a value. A fatal assertion returns
// from this function alone, so the calling test goes on to its next line even after a time-out
// here.
template <typename T>
void settle(const toolkit::Future<T>& future) {
  ASSERT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }));
  ASSERT_TRUE(future.hasValue());
}

class CatalogBootstrapTest : public ::testing::Test {
 protected:
  // The lambdas read the fixture's fields at each call, so a test can change `sort`, `workerReady`
  // or `withClient` between two preloads without building a new bootstrap.
  CatalogBootstrap::Hooks hooks() {
    CatalogBootstrap::Hooks h;
    h.client = [this] { return withClient ? &api : nullptr; };
    h.sortCategories = [this] { return sort; };
    h.workerReady = [this] { return workerReady; };
    h.nativeCoverage = [this] { return testing::answer(nativeCoverage, "native coverage"); };
    h.showToastLong = [this](const QString& text) { toasts << text; };
    return h;
  }
  // The condition is never true, so the loop turns for the whole limit. This gives queued stream
  // deliveries their later turn, and gives a request that must not happen the chance to show
  // itself.
  void pump() { toolkit::testing::run_until([] { return false; }, 30); }

  FakeCatalogApi api;
  bool withClient = true;
  bool sort = false;
  bool workerReady = true;
  // A document without "providerCoverage" sends the coverage preload on to the client's own
  // coverage request; no value at all makes the native read fail.
  std::optional<QJsonObject> nativeCoverage = QJsonObject{};
  QStringList toasts;
  // Declared last because its hooks use the fields above: members are built in order of
  // declaration and destroyed in reverse, so those fields outlive the bootstrap.
  CatalogBootstrap bootstrap{hooks()};
};

TEST_F(CatalogBootstrapTest, FailedRequestsKeepEveryCache) {
  api.categories = QList{live(1, "A"), live(2, "B")};
  api.vodCategories = QList{VodCategorySummaryDto::fromJson(summary(5, "A"))};
  api.seriesCategories = QList{SeriesCategorySummaryDto::fromJson(summary(6, "A"))};
  api.coverage = QList{EpgCoverageSummaryDto{"A", 10, 4}};
  nativeCoverage.reset();
  settle(bootstrap.preloadTvCategorySummaries());
  settle(bootstrap.preloadVodSeriesSummaries());
  settle(bootstrap.preloadEpgCoverageSummaries());
  ASSERT_EQ(bootstrap.globalCachedCategories.size(), 2);
  ASSERT_EQ(bootstrap.globalCachedVodCategories.size(), 1);
  ASSERT_EQ(bootstrap.globalCachedSeriesCategories.size(), 1);
  ASSERT_EQ(bootstrap.globalCachedEpgCoverage.size(), 1);

  // An optional without a value makes the fake fail the request. An empty list would be an answer
  // and would replace the cache, as the end of this test shows.
  api.categories.reset();
  api.vodCategories.reset();
  api.seriesCategories.reset();
  api.coverage.reset();
  LogLines log;
  settle(bootstrap.preloadTvCategorySummaries());
  settle(bootstrap.preloadVodSeriesSummaries());
  settle(bootstrap.preloadEpgCoverageSummaries());
  auto all = bootstrap.preloadCatalogSummaries();
  settle(all);
  // The value counts the live categories held after the run, so it is the 2 kept from before and
  // not a 0 for the failed request.
  EXPECT_EQ(all.value(), 2);
  EXPECT_EQ(bootstrap.globalCachedCategories.size(), 2);
  EXPECT_EQ(bootstrap.globalCachedProviderNames, (QStringList{"A", "B"}));
  EXPECT_EQ(bootstrap.globalCachedVodCategories.size(), 1);
  EXPECT_EQ(bootstrap.globalCachedSeriesCategories.size(), 1);
  EXPECT_EQ(bootstrap.globalCachedEpgCoverage.size(), 1);
  EXPECT_TRUE(log.has('I', "[CatalogBootstrap] preloadTvCategorySummaries error: categories failed"));

  // An answer that is empty is the core's word: it replaces.
  api.categories = QList<CategorySummaryDto>{};
  settle(bootstrap.preloadTvCategorySummaries());
  EXPECT_TRUE(bootstrap.globalCachedCategories.isEmpty());
  // The provider names come from the live list, so they go when it is replaced by an empty one.
  EXPECT_TRUE(bootstrap.globalCachedProviderNames.isEmpty());
}

// The live part of the combined summaries is treated differently from the answer of
// `preloadTvCategorySummaries`: when empty, it leaves the cached categories alone. The movies of
// the same document are applied all the same.
TEST_F(CatalogBootstrapTest, AnEmptyLiveListKeepsTheCachedOnesWhileMoviesReplace) {
  api.categories = QList{live(1, "A")};
  settle(bootstrap.preloadTvCategorySummaries());
  api.summaries = QJsonObject{{"live", QJsonArray{}}, {"vod", QJsonArray{summary(5, "A"), summary(6, "B")}}};
  api.coverage = QList<EpgCoverageSummaryDto>{};
  LogLines log;
  settle(bootstrap.preloadCatalogSummaries());
  EXPECT_EQ(bootstrap.globalCachedCategories.size(), 1);
  EXPECT_TRUE(log.has('I', "[CatalogBootstrap] Skipping empty TV summary update (keeping 1 cached categories)"));
  // This line counts the rows of the answer, 0, while the line before it counts the 1 category
  // that stays cached.
  EXPECT_TRUE(log.has('I', "[CatalogBootstrap] Loaded 0 TV categories"));
  EXPECT_EQ(bootstrap.globalCachedVodCategories.size(), 2);
  EXPECT_EQ(bootstrap.globalCachedVodCategories[0].itemCount, 2);
  ASSERT_EQ(bootstrap.globalCachedVodCategoriesByProvider.size(), 2u);
  // The rows come as A, then B, and the groups keep that order of first appearance, so B is at
  // index 1.
  EXPECT_EQ(bootstrap.globalCachedVodCategoriesByProvider[1].first, "B");
  EXPECT_TRUE(bootstrap.vodSeriesReady());
  EXPECT_TRUE(bootstrap.vodSeriesCategoriesReady());
}

// An empty document is not taken as a catalogue without content: the readiness flag stays down and
// the coverage, which follows the summaries, is not asked for.
TEST_F(CatalogBootstrapTest, AnEmptySummariesAnswerChangesNothingAndLoadsNoCoverage) {
  api.summaries = QJsonObject{};
  settle(bootstrap.preloadCatalogSummaries());
  EXPECT_EQ(api.callsOf("coverage"), 0);
  EXPECT_FALSE(bootstrap.vodSeriesCategoriesReady());
  withClient = false;
  settle(bootstrap.preloadCatalogSummaries());
  // The call count covers the whole test, so it is still the 1 of the run made with a client.
  EXPECT_EQ(api.callsOf("summaries"), 1) << "without a client nothing is asked";
}

// During a first sync the categories exist before their channels: a request
// made while an earlier one runs must see the newer counts, not share the
// earlier, emptier answer.
TEST_F(CatalogBootstrapTest, ARequestDuringARunGetsOneFurtherRunSharedByAllThatWaited) {
  // While a promise is held here, the fake leaves the categories request open. The first run is
  // therefore still going when the second and third requests come in.
  api.heldCategories = toolkit::Promise<QList<CategorySummaryDto>>();
  auto first = bootstrap.preloadTvCategorySummaries();
  auto second = bootstrap.preloadTvCategorySummaries();
  auto third = bootstrap.preloadTvCategorySummaries();
  pump();
  EXPECT_EQ(api.callsOf("categories"), 1) << "one run at a time";
  CategorySummaryDto empty = live(1, "A");
  empty.channelCount = 0;
  // The first promise is copied out before the field gets a new one. Completing it starts the
  // further run, and that run must find an open promise of its own; otherwise it could finish
  // before the checks on `second`.
  auto held = *api.heldCategories;
  api.heldCategories = toolkit::Promise<QList<CategorySummaryDto>>();
  held.complete({empty});
  settle(first);
  EXPECT_FALSE(second.isReady()) << "the later requests wait for the run after the first";
  EXPECT_EQ(api.callsOf("categories"), 2);
  api.heldCategories->complete({live(1, "A")});
  settle(second);
  settle(third);
  EXPECT_EQ(api.callsOf("categories"), 2) << "waiting requests share the one further run";
  ASSERT_EQ(bootstrap.globalCachedCategories.size(), 1);
  // The first run answered with 0 channels and the further one with 3, so a 3 shows that the later
  // answer is the one in the cache.
  EXPECT_EQ(bootstrap.globalCachedCategories.front().channelCount, 3);
  // With no promise held, the fake answers from `api.categories` again.
  api.heldCategories.reset();
  api.categories = QList{live(1, "A")};
  settle(bootstrap.preloadTvCategorySummaries());
  EXPECT_EQ(api.callsOf("categories"), 3) << "a finished run frees the slot";
}

// The combined summaries are asked first and the categories second, but the second answer comes
// back first. When the summaries arrive, a newer live answer has been applied, so their count of 0
// must not overwrite the 3.
TEST_F(CatalogBootstrapTest, AnOlderLiveAnswerArrivingLastDoesNotReplaceANewerOne) {
  api.heldSummaries = toolkit::Promise<QJsonObject>();
  auto summaries = bootstrap.preloadCatalogSummaries();
  api.categories = QList{live(1, "A")};
  settle(bootstrap.preloadTvCategorySummaries());
  ASSERT_EQ(bootstrap.globalCachedCategories.size(), 1);
  QJsonObject stale = summary(1, "A");
  stale["count"] = 0;
  api.heldSummaries->complete(QJsonObject{{"live", QJsonArray{stale}}});
  settle(summaries);
  ASSERT_EQ(bootstrap.globalCachedCategories.size(), 1);
  EXPECT_EQ(bootstrap.globalCachedCategories.front().channelCount, 3);
}

TEST_F(CatalogBootstrapTest, ProviderNamesAreSortedIgnoringCaseOnlyWhenCategorySortingIsOn) {
  api.categories = QList{live(1, "beta"), live(2, "Alpha"), live(3, "gamma"), live(4, "beta")};
  settle(bootstrap.preloadTvCategorySummaries());
  EXPECT_EQ(bootstrap.globalCachedProviderNames, (QStringList{"beta", "Alpha", "gamma"}));
  // The first group is "beta", and it holds both rows of that name, ids 1 and 4. The repeated name
  // joins its group instead of opening a fourth one.
  ASSERT_EQ(bootstrap.globalCachedCategoriesByProvider[0].second.size(), 2);
  sort = true;
  // The sort switch is asked again for this run, so the same four rows now give another order of
  // providers.
  settle(bootstrap.preloadTvCategorySummaries());
  EXPECT_EQ(bootstrap.globalCachedProviderNames, (QStringList{"Alpha", "beta", "gamma"}));
}

TEST_F(CatalogBootstrapTest, CoverageReadsTheCoresCountOrFallsBackToTheApi) {
  nativeCoverage = QJsonObject{
      {"providerCoverage",
       QJsonObject{{"A", QJsonObject{{"totalChannels", "15"}, {"channelsWithEpgId", 9}, {"channelsWithEpgData", 7}}},
                   {"B", QJsonObject{{"totalChannels", 3.9}, {"channelsWithEpg", 2}}}}}};
  settle(bootstrap.preloadEpgCoverageSummaries());
  ASSERT_EQ(bootstrap.globalCachedEpgCoverage.size(), 2);
  // The text "15" is read as 15. Of the two guide counts "channelsWithEpgData" is the one used,
  // hence 7 and not the 9 of "channelsWithEpgId".
  EXPECT_EQ(bootstrap.globalCachedEpgCoverage[0], (EpgCoverageSummaryDto{"A", 15, 7}));
  // The real 3.9 loses its fraction. Without "channelsWithEpgData" the count is taken from
  // "channelsWithEpg", here 2.
  EXPECT_EQ(bootstrap.globalCachedEpgCoverage[1], (EpgCoverageSummaryDto{"B", 3, 2}));
  EXPECT_EQ(api.callsOf("coverage"), 0);

  struct Case {
    const char* what;
    bool ready;
    std::optional<QJsonObject> native;
  } fallbacks[] = {{"no providerCoverage", true, QJsonObject{{"totalChannels", 4}}},
                   {"worker not ready", false, QJsonObject{}},
                   {"native read failed", true, std::nullopt}};
  // The fake counts calls over the whole test, so each fallback must add exactly one to the total.
  int calls = 0;
  for (const Case& c : fallbacks) {
    SCOPED_TRACE(c.what);
    workerReady = c.ready;
    nativeCoverage = c.native;
    api.coverage = QList{EpgCoverageSummaryDto{"Z", 1, 1}};
    settle(bootstrap.preloadEpgCoverageSummaries());
    EXPECT_EQ(api.callsOf("coverage"), ++calls);
    EXPECT_EQ(bootstrap.globalCachedEpgCoverage, QList{(EpgCoverageSummaryDto{"Z", 1, 1})});
  }
}

// Reals are cut towards zero, so -2.5 gives -2 and not -3. A text must be a whole integer apart
// from blanks around it: " 8 " gives 8, but "1.5" gives 0 and not 1.
TEST(LooseIntegerTest, NumbersTextsAndEverythingElse) {
  struct Case {
    QJsonValue value;
    qint64 expected;
  } cases[] = {{12, 12}, {3.7, 3}, {-2.5, -2}, {"12", 12}, {" 8 ", 8}, {"1.5", 0}, {"x", 0},
               {QJsonValue(), 0}, {QJsonValue(QJsonValue::Undefined), 0}, {true, 0}, {QJsonArray{1}, 0}};
  for (const Case& c : cases) EXPECT_EQ(looseInteger(c.value), c.expected);
}

class EventBridgeTest : public CatalogBootstrapTest {
 protected:
  // Both streams write into the one list `order`, so a test can check that the progress of an
  // event is delivered before the phases it opens.
  void SetUp() override {
    phases = bootstrap.catalogPhaseStream().subscribe(nullptr, [this](const QString& p) {
      order << QStringLiteral("phase:") + p;
    });
    progress = bootstrap.onLoadProgress().subscribe(nullptr, [this](const LoadProgress& p) {
      received.push_back(p);
      order << QStringLiteral("progress:") + p.stage;
    });
    bootstrap.initCatalogEventBridge();
  }
  // Wraps the data in the envelope of a sync progress event, then turns the loop, since the
  // streams deliver in a later turn.
  void send(const QJsonObject& data) {
    api.events.add(QJsonObject{{"type", "sync_progress"}, {"data", data}});
    pump();
  }
  toolkit::Subscription phases;
  toolkit::Subscription progress;
  QStringList order;
  std::vector<LoadProgress> received;
};

TEST_F(EventBridgeTest, APhaseOpensAndEachStoredKindIsReadAtOnce) {
  // One provider's sync as the core reports it: a phase's first record opens
  // it, its byte counts open nothing, its stored count (1.0) makes the kind read.
  struct Case {
    const char* stage;
    double progress;
    QStringList phases;
    ProviderSyncPhase after;
    // The text decides between two states in the Categories rows: "Checking the account..." leaves
    // the provider at `checkingAccount`, the next text moves it to `running`.
    const char* message = "";
  } cases[] = {
      {"Categories", 0, {"categoriesReady"}, ProviderSyncPhase::checkingAccount, "Checking the account..."},
      {"Categories", 0, {}, ProviderSyncPhase::running, "Fetching live categories..."},
      {"Channels", 0, {"channelsReady"}, ProviderSyncPhase::running},
      {"Channels", 0.4, {}, ProviderSyncPhase::running},
      {"Channels", 1.0, {"channelsReady"}, ProviderSyncPhase::running},
      {"Vod", 0, {"vodSeriesCategoriesReady"}, ProviderSyncPhase::running},
      {"Vod", 0.5, {}, ProviderSyncPhase::running},
      {"Vod", 1.0, {"vodSeriesReady"}, ProviderSyncPhase::running},
      {"Series", 1.0, {"vodSeriesCategoriesReady", "vodSeriesReady"}, ProviderSyncPhase::running},
      {"Epg", 0, {"epgReady"}, ProviderSyncPhase::running},
      {"Epg", 0.3, {}, ProviderSyncPhase::running},
      {"Complete", 1.0, {"coreReady", "vodSeriesReady", "fullReady"}, ProviderSyncPhase::ended},
      {"complete", 1.0, {}, ProviderSyncPhase::ended},
      {"Failed", 0, {"fullReady"}, ProviderSyncPhase::failed},
  };
  // All rows run against one bootstrap, so each starts from what the rows before it left. The
  // second Categories row, also at progress 0, opens nothing because the first did. The Series row
  // arrives at 1.0 without an earlier record, so it both opens its phase and reports its content.
  EXPECT_EQ(bootstrap.syncStates().phase("A"), ProviderSyncPhase::unknown);
  for (const Case& c : cases) {
    order.clear();
    send(QJsonObject{{"provider", "A"}, {"stage", c.stage}, {"progress", c.progress}, {"message", c.message}});
    QStringList expected{QStringLiteral("progress:") + QString::fromLatin1(c.stage).toLower()};
    for (const QString& phase : c.phases) expected << "phase:" + phase;
    EXPECT_EQ(order, expected) << c.stage << " " << c.progress;
    EXPECT_EQ(bootstrap.syncStates().phase("A"), c.after) << c.stage << " " << c.progress;
  }
  EXPECT_EQ(bootstrap.syncStates().phase("B"), ProviderSyncPhase::unknown) << "per provider";
  // The Failed row has an empty message, so the toast falls back to "Sync failed" after the
  // provider's name.
  EXPECT_EQ(toasts, QStringList{"A: Sync failed"}) << "only the failure is a toast";
}

TEST_F(EventBridgeTest, AFailureIsAToastWithItsReasonAndStaysInTheProvidersProgress) {
  send(QJsonObject{{"provider", "Home"}, {"stage", "Failed"}, {"progress", 0.0},
                   {"message", "The playlist is not an M3U playlist"}});
  EXPECT_EQ(toasts, QStringList{"Home: The playlist is not an M3U playlist"});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, "The playlist is not an M3U playlist");
  // The state keeps the provider's last progress record, so the reason can still be read once the
  // toast is gone.
  EXPECT_EQ(bootstrap.syncStates().last("Home")->message, "The playlist is not an M3U playlist");
  // A reason that names its provider is not prefixed with it again.
  send(QJsonObject{{"provider", "Panel"}, {"stage", "Failed"}, {"message", "Wrong user name or password for Panel"}});
  EXPECT_EQ(toasts.last(), "Wrong user name or password for Panel");
}

// A completion with news (the smaller catalogue the guard refused once was
// taken when it came again) tells the user; the plain one does not.
TEST_F(EventBridgeTest, ACompletionWithNewsIsAToast) {
  // The plain text "Sync complete" raises no toast; the longer message below, which begins with
  // the same words, does.
  send(QJsonObject{{"provider", "Home"}, {"stage", "Complete"}, {"progress", 1.0}, {"message", "Sync complete"}});
  EXPECT_TRUE(toasts.isEmpty());
  send(QJsonObject{{"provider", "Home"}, {"stage", "Complete"}, {"progress", 1.0},
                   {"message", "Sync complete. The smaller catalogue came again and replaced the previous one"}});
  EXPECT_EQ(toasts, QStringList{"Home: Sync complete. The smaller catalogue came again and replaced the previous one"});
}

TEST_F(EventBridgeTest, LooseNumbersAndEventsThatAreNotProgress) {
  send(QJsonObject{{"provider", "A"}, {"stage", "Channels"}, {"total", "12"}, {"current", 3.7},
                   {"progress", 0.25}, {"message", "working"}});
  ASSERT_EQ(received.size(), 1u);
  // The text "12" becomes the total 12, and "current", cut from 3.7 to 3, becomes the completed
  // count. The fraction 0.25 is printed as 25% below.
  EXPECT_EQ(received[0], (LoadProgress{"channels", "A", 12, 3, "working", 0.25}));
  EXPECT_EQ(received[0].toString(), "LoadProgress(stage: channels, provider: A, completed: 3/12, progress: 25%)");

  // Three events that must pass without a trace: another type whose stage would otherwise end a
  // sync, a progress event with null data, and a value that is not an object.
  api.events.add(QJsonObject{{"type", "download_progress"}, {"data", QJsonObject{{"stage", "Complete"}}}});
  api.events.add(QJsonObject{{"type", "sync_progress"}, {"data", QJsonValue()}});
  api.events.add(QJsonArray{1, 2});
  pump();
  EXPECT_EQ(received.size(), 1u);

  LogLines log;
  // A provider that is a number is an error: it is logged and no progress goes out. A missing
  // provider, as in the send further down, is accepted and reads as an empty name.
  send(QJsonObject{{"provider", 5}, {"stage", "Complete"}});
  EXPECT_TRUE(log.has('E', "[CatalogBootstrap] Error in event bridge: "));
  EXPECT_EQ(received.size(), 1u);
  send(QJsonObject{{"stage", "Epg"}});
  EXPECT_EQ(received.size(), 2u) << "the bridge keeps listening after a bad event";
  EXPECT_EQ(received[1].provider, "");
}

}  // namespace
}  // namespace app::catalog
