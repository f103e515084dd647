// The window's catalogue layer against the real core: its worker and stores
// in a private folder, its local server on a loopback port, an Xtream panel
// stub as the provider. Starting the client syncs the panel, the sync's
// phases arrive in order over "/ws", and every query decodes.
#include "catalog/catalog_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "catalog/catalog_client.h"
#include "catalog/channel_location.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/fake_catalog_server.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app::catalog {
namespace {

// Runs the event loop until the future settles or the time is up, since the answers need that loop
// to arrive. A failure or timeout is recorded without stopping the test, and the caller then gets
// a default-constructed value to go on with.
template <typename T>
const T& valueOf(const toolkit::Future<T>& future, int ms = 60000) {
  EXPECT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, ms));
  if (!future.hasValue()) {
    ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
    static const T none{};
    return none;
  }
  return future.value();
}

// Unpacks two layers: the future, which can fail or time out, and the CatalogResult inside it,
// which can hold a value, a failure or nothing. The `what` text names the query in the message.
template <typename T>
const T& answerOf(const toolkit::Future<CatalogResult<T>>& result, const char* what) {
  const CatalogResult<T>& r = valueOf(result);
  EXPECT_TRUE(r.hasValue()) << what << ": " << (r.isFailure() ? r.error().toStdString() : std::string("empty"));
  return r.value();
}

// Gives each test a fresh home folder, a panel stub and a window with open stores. The temporary
// home is set before the window is made, so that the stores open inside it.
class CatalogWindowCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in a helper leaves only that helper; this wrapper makes SetUp stop too.
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(dir));
    // The tests count on these numbers: 40 live channels and 3 categories come back in their
    // expectations.
    testing_support::FakeCatalogue catalogue;
    catalogue.live = 40;
    catalogue.vod = 12;
    catalogue.series = 6;
    catalogue.categories = 3;
    panel.set_catalogue(catalogue);

    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, dir));
  }
  void TearDown() override {
    // The proxy manager belongs to the window's context, so its disposal is awaited before the
    // window goes. The window is null when SetUp stopped early.
    if (window) valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // The user name and password must equal those given to the panel stub below.
  ProviderDetails panelDetails() const {
    ProviderDetails d;
    d.name = "Panel";
    d.url = QString::fromStdString(panel.base_url());
    d.username = "user";
    d.password = "pass";
    return d;
  }

  // Members are destroyed in reverse order, so the folder is removed after the window and the stub
  // have gone.
  QTemporaryDir dir;
  testing_support::FakeCatalogServer panel{"user", "pass"};
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
};

// Follows one provider from saving to browsing: its details are stored, the client is started and
// syncs the panel, the phases are checked for order, and then the caches and queries are compared
// with the stub's numbers.
TEST_F(CatalogWindowCoreTest, StartingTheClientSyncsThePanelAndEveryQueryDecodes) {
  toolkit::WindowContext& ctx = window->context();
  CatalogWindow& layer = CatalogWindow::of(ctx);
  ASSERT_EQ(globals(ctx).catalog, &layer);
  CatalogService& service = layer.service();
  valueOf(service.initialize(globals(ctx).prefs));
  EXPECT_TRUE(service.providers().empty());
  service.putProvider(panelDetails());
  valueOf(service.saveProviderDetails(globals(ctx).prefs));

  // A second service over the same window's store reads it back.
  valueOf(service.loadProviderDetails(globals(ctx).prefs));
  // Fatal, because the next line dereferences the provider.
  ASSERT_EQ(service.providers().size(), 1u);
  EXPECT_EQ(service.provider("Panel")->providerDetail.url, panelDetails().url);

  QStringList phases;
  std::vector<LoadProgress> progress;
  auto phaseSub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  auto progressSub =
      layer.bootstrap().onLoadProgress().subscribe(nullptr, [&](const LoadProgress& p) { progress.push_back(p); });
  // The sync starts with the client; its first stage must wait for the
  // bridge, or its event is sent before anyone listens.
  panel.hold("get_live_categories");
  valueOf(layer.startForProviders({{"Panel", panelDetails()}}));
  ASSERT_NE(layer.client(), nullptr);
  layer.bootstrap().initCatalogEventBridge();
  // Once the request is held, the sync has reached this stage with the bridge already connected,
  // so releasing it loses no event.
  ASSERT_TRUE(panel.wait_until_held(60000));
  panel.release();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return phases.contains("fullReady"); }, 120000))
      << "phases: " << phases.join(",").toStdString();
  // indexOf gives -1 for a missing phase. The first check rules that out for the categories, and
  // the second then does so for the channels as well: with categories at 0, a missing
  // channelsReady would compare -1 > 0 and fail.
  const qsizetype categories = phases.indexOf("categoriesReady");
  const qsizetype channels = phases.indexOf("channelsReady");
  ASSERT_GE(categories, 0) << phases.join(",").toStdString();
  ASSERT_GT(channels, categories) << phases.join(",").toStdString();
  // Only the last three phases are fixed exactly; those before them may vary in number. With five
  // phases recorded, mid(2) is compared.
  EXPECT_EQ(phases.mid(phases.size() - 3), (QStringList{"coreReady", "vodSeriesReady", "fullReady"}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().stage, "complete");
  EXPECT_EQ(progress.back().provider, "Panel");

  // The summaries are loaded before the caches are looked at. Each 3 is the stub's category count,
  // and the 40 its live channels.
  EXPECT_EQ(valueOf(layer.bootstrap().preloadCatalogSummaries()), 3);
  EXPECT_EQ(layer.bootstrap().globalCachedProviderNames, QStringList{"Panel"});
  EXPECT_EQ(layer.bootstrap().globalCachedVodCategories.size(), 3);
  EXPECT_EQ(layer.bootstrap().globalCachedSeriesCategories.size(), 3);
  EXPECT_TRUE(layer.bootstrap().vodSeriesReady());
  ASSERT_EQ(layer.bootstrap().globalCachedEpgCoverage.size(), 1);
  EXPECT_EQ(layer.bootstrap().globalCachedEpgCoverage[0].totalChannels, 40);

  // Every query the catalogue layer makes, through the window's client.
  CatalogClient& client = CatalogClient::instance(ctx);
  const ProviderId provider = answerOf(client.getProviderId("Panel"), "getProviderId");
  ASSERT_TRUE(provider.isValid());
  const auto live = answerOf(client.fetchCategories(), "fetchCategories");
  ASSERT_EQ(live.size(), 3);
  // The first category's page also supplies the channel for the location checks further down.
  const auto page = answerOf(client.getChannels(live[0].id, 100, 0), "getChannels");
  ASSERT_FALSE(page.isEmpty());
  const auto vodCats = answerOf(client.fetchVodCategories(), "fetchVodCategories");
  ASSERT_FALSE(vodCats.isEmpty());
  EXPECT_FALSE(answerOf(client.fetchVodPage(vodCats[0].id, 200), "fetchVodPage").isEmpty());
  const auto seriesCats = answerOf(client.fetchSeriesCategories(), "fetchSeriesCategories");
  ASSERT_FALSE(seriesCats.isEmpty());
  EXPECT_FALSE(answerOf(client.fetchSeriesPage(seriesCats[0].id, 200), "fetchSeriesPage").isEmpty());
  EXPECT_TRUE(answerOf(client.fetchSummaries(), "fetchSummaries").contains("live"));
  EXPECT_EQ(answerOf(client.getEpgCoverage(), "getEpgCoverage").size(), 1);
  const auto filters = valueOf(client.fetchFilters(provider));
  EXPECT_TRUE(filters.answered()) << filters.error().toStdString();

  // The expected place follows from the page: page[1] is the second channel of live[0], so its
  // index is 1 in that category.
  const auto location =
      answerOf(client.findChannelLocation(provider, ChannelId(page[1].sourceStreamId)), "findChannelLocation");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->providerName, "Panel");
  EXPECT_EQ(location->categoryIndex, live[0].providerCategoryId);
  EXPECT_EQ(location->channelIndex, 1);

  // Only the stream id is filled in. Starting from the provider's name, the lookup must reach the
  // same place as the client's direct query above.
  XChannel second;
  second.streamId = page[1].sourceStreamId;
  const auto found = valueOf(findChannelLocation(layer.client(), service, "Panel", second));
  EXPECT_EQ(found, (std::optional<ChannelLocation>(ChannelLocation{"Panel", live[0].providerCategoryId, 1})));

  // Favourites and filters through the service take the client's path now.
  valueOf(service.loadFavoritesFromNative());
  // Nothing has been hidden in this test, so the provider's filters come back empty.
  const ProviderFilters hidden = valueOf(service.fetchFiltersForProvider("Panel"));
  EXPECT_TRUE(hidden.hiddenCategories.isEmpty());
}

// During a first sync the categories are stored before their channels count:
// an answer read then must not outlive the sync's end, or the browse lists
// show every category with 0 channels until the cache ages out.
TEST_F(CatalogWindowCoreTest, CategoryCountsReadDuringASyncAreAskedAgainOnceItEnds) {
  toolkit::WindowContext& ctx = window->context();
  CatalogWindow& layer = CatalogWindow::of(ctx);
  CatalogService& service = layer.service();
  valueOf(service.initialize(globals(ctx).prefs));
  service.putProvider(panelDetails());
  valueOf(service.saveProviderDetails(globals(ctx).prefs));

  QStringList phases;
  auto phaseSub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
  // Holding the stream list stops the sync after the categories are stored and before a channel
  // is.
  panel.hold("get_live_streams");
  valueOf(layer.startForProviders({{"Panel", panelDetails()}}));
  layer.bootstrap().initCatalogEventBridge();
  ASSERT_TRUE(panel.wait_until_held(60000));
  CatalogClient& client = CatalogClient::instance(ctx);
  // Adds up the channel counts over all live categories, asking the client again at each call.
  auto channelsCounted = [&] {
    int total = 0;
    for (const auto& category : answerOf(client.fetchCategories(), "fetchCategories")) total += category.channelCount;
    return total;
  };
  // This early read is the one that could linger in a cache. The same question after the sync must
  // give 40, not this 0.
  const int during = channelsCounted();
  panel.release();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return phases.contains("fullReady"); }, 120000))
      << "phases: " << phases.join(",").toStdString();
  EXPECT_EQ(during, 0) << "the channels were still on their way";
  EXPECT_EQ(channelsCounted(), 40);
  // The bootstrap keeps its own copy of the categories, so its counts are checked apart from the
  // client's.
  valueOf(layer.bootstrap().preloadTvCategorySummaries());
  int cached = 0;
  for (const auto& category : layer.bootstrap().globalCachedCategories) cached += category.channelCount;
  EXPECT_EQ(cached, 40);
}

}  // namespace
}  // namespace app::catalog
