// The provider registry on a scripted store and client and the fake clock:
// the retry chain, the legacy forms and their migration, and what a failed
// read leaves in place.
#include "catalog/catalog_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include "catalog/catalog_bootstrap.h"
#include "clock/clock.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/catalog/log_lines.h"
#include "utils/preferences.h"

namespace app::catalog {
namespace {

using testing::FakeCatalogApi;
using testing::FakeCatalogStore;
using testing::LogLines;

// Spins the event loop until the future is ready. A timeout records a fatal failure, but the
// ASSERT returns from this helper alone, so the calling test carries on with its next line.
template <typename T>
void settle(const toolkit::Future<T>& future) {
  ASSERT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }));
}

// Keeps the registry's insertion order, so a comparison against a list checks the position of the
// providers as well as their presence.
QStringList namesOf(const CatalogService& service) {
  QStringList names;
  for (const auto& entry : service.providers()) names << entry.first;
  return names;
}

QString text(const QJsonValue& value) { return QString::fromUtf8(QJsonDocument(value.toObject()).toJson()); }
QString listText(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson()); }
// Encodes twice: the details become JSON text, and that text is the string value of
// "providerDetail" in an outer object. A reader has to parse the inner text again to reach the
// name.
QString storedProvider(const QJsonObject& details) {
  return text(QJsonObject{{"providerDetail", QString::fromUtf8(QJsonDocument(details).toJson())}});
}

// One service on scripted collaborators that belong to the fixture. The hooks capture `this` and
// look at the members when called, so a test can flip `withClient` or replace `prefs` midway and
// the same service sees it.
class CatalogServiceTest : public ::testing::Test {
 protected:
  // Also called by hand to act out a restart: it opens the same preferences file again and builds
  // a new service, while the store, client and clock keep what they hold.
  void SetUp() override {
    prefs = Preferences::open(dir.filePath("prefs.json"));
    CatalogService::Hooks hooks;
    // Null stands for a catalogue client that is not there yet; with it the favourites come from
    // the store's rows instead of the client's.
    hooks.client = [this] { return withClient ? &api : nullptr; };
    hooks.prefs = [this] { return prefs; };
    hooks.bootstrap = [this] { return &bootstrap; };
    hooks.publishStoreState = [this](bool ready, const std::optional<QString>& error) {
      storeReady = ready;
      storeError = error;
    };
    hooks.showToastLong = [this](const QString& t) { toasts << t; };
    service = std::make_unique<CatalogService>(store, clock, std::move(hooks));
  }
  void setPref(const QString& key, const QString& value) { settle(prefs->setString(key, value)); }
  void load() { settle(service->loadProviderDetails(prefs)); }
  // Lets queued continuations run (the fake clock does not move).
  void pump() { toolkit::testing::run_until([] { return false; }, 30); }

  QTemporaryDir dir;
  std::shared_ptr<Preferences> prefs;
  toolkit::FakeClock clock;
  FakeCatalogStore store;
  FakeCatalogApi api;
  bool withClient = false;
  CatalogBootstrap bootstrap{CatalogBootstrap::Hooks{}};
  // Starts as true so that a false seen by a test can have come only from the publish hook.
  bool storeReady = true;
  std::optional<QString> storeError;
  QStringList toasts;
  // Declared last and therefore destroyed first: the service holds references to the store and
  // clock, and its hooks point at the other members.
  std::unique_ptr<CatalogService> service;
};

TEST(CatalogServiceRetryTest, DelaysGrowByTwoSecondsUpToThirty) {
  // The delay is 2 * (attempts + 1) seconds, capped at 30: 0 attempts give 2, 14 give exactly 30,
  // and 15 would give 32 but stay at 30.
  const int expected[] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 30, 30};
  for (int attempts = 0; attempts < static_cast<int>(std::size(expected)); ++attempts)
    EXPECT_EQ(CatalogService::retryDelay(attempts), toolkit::Millis(expected[attempts] * 1000)) << attempts;
  // Far beyond the table the cap still holds; uncapped, this would be 2002 seconds.
  EXPECT_EQ(CatalogService::retryDelay(1000), toolkit::Millis(30000));
}

TEST_F(CatalogServiceTest, NotReadyRetriesOnTheGrowingDelayAndTheFirstReadyLoadResets) {
  store.ready = false;
  // The load's future completes although the worker is not ready; the retry is left to the timer,
  // so a caller does not wait for it.
  load();
  EXPECT_TRUE(service->providers().empty());
  EXPECT_TRUE(service->retryPending());
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto delay = CatalogService::retryDelay(attempt);
    // Stops one millisecond short of the deadline, for example at 1999 of 2000 ms, then takes the
    // last step separately, which pins the delay from both sides. The counter rises when the retry
    // fires, not when it is scheduled.
    clock.advance(delay - toolkit::Millis(1));
    pump();
    EXPECT_EQ(service->providerRetryAttempts(), attempt) << "not before " << delay.count() << " ms";
    clock.advance(toolkit::Millis(1));
    pump();
    EXPECT_EQ(service->providerRetryAttempts(), attempt + 1);
    EXPECT_TRUE(service->retryPending()) << "still not ready: another retry";
  }
  // A load that finds the worker not ready gives up before it asks the store for the list.
  EXPECT_EQ(store.listCalls, 0);
  store.ready = true;
  store.providerRows = QVariantList{QVariantMap{{"name", "A"}, {"url", "http://a"}}};
  // Three retries have fired, so the fourth waits retryDelay(3), which is 8 seconds.
  clock.advance(CatalogService::retryDelay(3));
  // Advancing the clock fires the timer, but the load it starts finishes through the event loop,
  // hence the wait.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !service->providers().empty(); }));
  EXPECT_EQ(namesOf(*service), QStringList{"A"});
  // A successful load sets the counter back, so the next outage starts again at 2 seconds.
  EXPECT_EQ(service->providerRetryAttempts(), 0);
  EXPECT_FALSE(service->retryPending());
}

TEST_F(CatalogServiceTest, ALaterRowOfTheSameNameReplacesTheEarlier) {
  store.providerRows = QVariantList{QVariantMap{{"name", "A"}, {"url", "http://one"}},
                                    QVariantMap{{"name", "B"}, {"url", "http://b"}},
                                    QVariantMap{{"name", "A"}, {"url", "http://two"}}};
  load();
  // The second "A" takes over the slot of the first rather than moving to the end: A(one), B
  // becomes A(two), B.
  EXPECT_EQ(namesOf(*service), (QStringList{"A", "B"}));
  EXPECT_EQ(service->provider("A")->providerDetail.url, "http://two");
}

TEST_F(CatalogServiceTest, AFailedProviderReadKeepsTheRegistryAndRetries) {
  store.providerRows = QVariantList{QVariantMap{{"name", "A"}, {"url", "http://a"}}};
  load();
  ASSERT_EQ(namesOf(*service), QStringList{"A"});
  // An unset optional makes the fake's read fail, whereas an empty list would be a valid answer of
  // no providers.
  store.providerRows.reset();
  LogLines log;
  load();
  EXPECT_EQ(namesOf(*service), QStringList{"A"}) << "a worker that did not answer is not an empty store";
  EXPECT_TRUE(log.has('E', "CatalogService: Error loading provider details: listProviders failed"));
  EXPECT_TRUE(service->retryPending());
}

// Each legacy text, with the core's store empty and the worker ready.
TEST_F(CatalogServiceTest, LegacyFormsMigrateToTheCore) {
  const QJsonObject a{{"n", "A"}, {"url", "http://a"}, {"u", "ua"}, {"p", "pa"}};
  const QJsonObject m3u{{"n", "M"}, {"3", "http://m/list.m3u"}, {"x", "http://m/guide.xml"}};
  // Carries both "h" and "3". The expected kind is hdhomerun, so "h" has to be tested before "3",
  // or this row would turn out as m3u.
  const QJsonObject tuner{{"n", "H"}, {"h", "1234ABCD"}, {"3", "http://h/lineup.m3u"}};
  // An empty `names` marks a text from which nothing can be migrated; the loop then expects no
  // sync and an untouched preference.
  struct Case {
    const char* what;
    QString legacy;
    QStringList names;
    QStringList kinds;  // "type" of each synced row
  } cases[] = {
      {"list of stored providers", listText({QJsonDocument::fromJson(storedProvider(a).toUtf8()).object(),
                                              QJsonDocument::fromJson(storedProvider(m3u).toUtf8()).object(),
                                              QJsonDocument::fromJson(storedProvider(tuner).toUtf8()).object()}),
       {"A", "M", "H"}, {"xtream", "m3u", "hdhomerun"}},
      {"list of long-key details, other elements skipped",
       listText({QJsonObject{{"name", "L"}, {"url", "http://l"}}, 7, "x"}), {"L"}, {"xtream"}},
      {"one object with n and url", text(a), {"A"}, {"xtream"}},
      {"one stored provider", storedProvider(m3u), {"M"}, {"m3u"}},
      {"n without url: a map of providers",
       text(QJsonObject{{"n", "ignored"}, {"first", a}, {"second", QJsonDocument::fromJson(storedProvider(m3u).toUtf8()).object()},
                        {"bad", QJsonObject{{"n", 5}}}, {"nameless", QJsonObject{{"url", "http://x"}}}}),
       {"A", "M"}, {"xtream", "m3u"}},
      {"a map with nothing usable", text(QJsonObject{{"x", QJsonObject{{"n", 1}}}}), {}, {}},
      {"not JSON", QStringLiteral("{oops"), {}, {}},
      {"a number", QStringLiteral("42"), {}, {}},
  };
  // All cases run on one service, so the names also show that a load replaces the registry: the
  // map with nothing usable follows a case that left A and M, and must end up empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake collects syncs across cases; without clearing, the size check below would count
    // earlier ones too.
    store.synced.clear();
    // Empty but set: the core has answered that it holds nothing, which is what sends the load to
    // the legacy text.
    store.providerRows = QVariantList{};
    setPref("providerDetails", c.legacy);
    load();
    EXPECT_EQ(namesOf(*service), c.names);
    if (c.names.isEmpty()) {
      EXPECT_TRUE(store.synced.empty());
      EXPECT_TRUE(prefs->containsKey("providerDetails")) << "nothing migrated, nothing removed";
      continue;
    }
    // The migrated providers reach the core as one list in one sync, not one call per provider.
    ASSERT_EQ(store.synced.size(), 1u);
    QStringList kinds;
    for (const QJsonValue& row : store.synced[0]) kinds << row.toObject().value("type").toString();
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_FALSE(prefs->containsKey("providerDetails")) << "removed once the core holds them";
  }
}

TEST_F(CatalogServiceTest, NotJsonLogsTheDecodeErrorAndTheNullType) {
  setPref("providerDetails", "{oops");
  LogLines log;
  load();
  EXPECT_TRUE(log.has('E', "CatalogService: JSON decode error for legacy providers: "));
  // Text that fails to parse leaves a null JSON value, which then goes through the same type check
  // as parsed data. That is why the decode error is followed by this warning and by the message
  // that nothing valid was found.
  EXPECT_TRUE(log.has('W', "CatalogService: Legacy provider data has unexpected type: Null"));
  EXPECT_TRUE(log.has('I', "No valid legacy providers found"));
}

TEST_F(CatalogServiceTest, TheLegacyTextStaysUntilTheCoresSyncSucceeded) {
  const QString legacy = text(QJsonObject{{"n", "A"}, {"url", "http://a"}, {"m", true}});
  setPref("providerDetails", legacy);
  store.syncFails = true;
  LogLines log;
  load();
  // The registry is filled even though the sync failed, so the providers can be used in this
  // session while the text waits for the next start.
  EXPECT_EQ(namesOf(*service), QStringList{"A"});
  ASSERT_EQ(store.synced.size(), 1u);
  const QJsonObject row = store.synced[0][0].toObject();
  EXPECT_EQ(row.value("type").toString(), "xtream");
  EXPECT_TRUE(row.value("is_m3u8").toBool());
  EXPECT_EQ(prefs->getString("providerDetails"), legacy) << "a failed provider sync keeps the legacy text";
  EXPECT_TRUE(log.has('E', "legacy provider list kept"));
  EXPECT_FALSE(log.has('I', "Synced 1 providers"));

  // The next start migrates again, and this time the core takes it.
  store.syncFails = false;
  // The old service is dropped before SetUp runs, so two services never share the fixture. The new
  // one has an empty registry and can get A only from the legacy text in the file.
  service = nullptr;
  SetUp();
  load();
  // The failed attempt was recorded as well: one from before the restart plus one from after it.
  EXPECT_EQ(store.synced.size(), 2u);
  EXPECT_FALSE(prefs->containsKey("providerDetails"));
}

TEST_F(CatalogServiceTest, MigratingWhileTheStoreIsUnwritableKeepsTheTextAndSaysSo) {
  setPref("providerDetails", text(QJsonObject{{"n", "A"}, {"url", "http://a"}}));
  load();  // worker ready, store empty: migrated and saved
  ASSERT_FALSE(prefs->containsKey("providerDetails"));

  store.ready = false;
  // Switched on only after the migrating load, so the single post counted below belongs to this
  // save.
  withClient = true;
  // The save completes even though the store cannot be written; the failure shows in the published
  // state and the toast, not in the future.
  settle(service->saveProviderDetails(prefs));
  EXPECT_FALSE(storeReady);
  EXPECT_EQ(storeError, "Native store unavailable; providers not saved.");
  EXPECT_EQ(toasts, QStringList{"Native store unavailable; providers not saved."});
  ASSERT_EQ(api.posted.size(), 1u) << "the catalogue API is still told";
  EXPECT_EQ(api.posted[0][0].first, "A");
  EXPECT_EQ(api.refreshes, 1);
}

TEST_F(CatalogServiceTest, DeletingAnUnknownProviderPrunesNothingButSavesTheShorterList) {
  store.providerRows = QVariantList{QVariantMap{{"name", "A"}, {"url", "http://a"}},
                                    QVariantMap{{"name", "B"}, {"url", "http://b"}}};
  load();
  // A is in the registry but has no id in the core. Pruning needs an id, so deleting A prunes
  // nothing, yet the list is written again with B alone.
  store.ids = {{"B", 7}};
  settle(service->deleteProvider(prefs, "A"));
  EXPECT_TRUE(store.pruned.empty());
  EXPECT_EQ(namesOf(*service), QStringList{"B"});
  ASSERT_EQ(store.synced.size(), 1u);
  EXPECT_EQ(store.synced[0].size(), 1);
  settle(service->deleteProvider(prefs, "B"));
  EXPECT_EQ(store.pruned, std::vector<std::int64_t>{7});
  EXPECT_TRUE(service->providers().empty());
}

// Favourites and filters: a read that failed leaves the previous state.
TEST_F(CatalogServiceTest, FailedReadsKeepFavouritesAndFilters) {
  // The second row has no name and a null logo; both are tolerated, and the name falls back to an
  // empty string.
  store.favourites = QVariantList{QVariantMap{{"provider_name", "A"}, {"stream_id", 11}, {"name", "One"}},
                                  QVariantMap{{"provider_name", "A"}, {"stream_id", 12}, {"logo", QVariant()}}};
  settle(service->loadFavoritesFromNative());
  ASSERT_EQ(service->favorites().size(), 2);
  EXPECT_EQ(service->favorites()[1].channel.streamId, 12);
  EXPECT_EQ(service->favorites()[1].channel.name, "");

  LogLines log;
  withClient = true;  // the client's failure is no longer an empty list
  settle(service->loadFavoritesFromNative());
  EXPECT_EQ(service->favorites().size(), 2);
  // The store would still answer with the same two rows, so the count alone could not show who was
  // asked. This line proves that the client was, and that its failure was not covered up by the
  // store.
  EXPECT_TRUE(log.has('E', "CatalogService: Error loading favorites from native: favorites failed"));

  api.favourites = QJsonArray{QJsonObject{{"provider_name", "A"}, {"stream_id", "11"}}};
  settle(service->loadFavoritesFromNative());
  // One bad row discards the whole answer; skipping just that row would have left an empty list
  // here.
  EXPECT_EQ(service->favorites().size(), 2) << "a text stream id fails the whole load";

  api.favourites = QJsonArray{};
  settle(service->loadFavoritesFromNative());
  EXPECT_TRUE(service->favorites().empty()) << "an empty answer is an answer";

  store.ids = {{"A", 3}};
  // The null under "11" is accepted: the category keeps its key in the cache and does not make the
  // fetch fail.
  api.filters = QJsonObject{{"success", true},
                            {"hiddenCategories", QJsonArray{"Adult", "News"}},
                            {"hiddenChannels", QJsonObject{{"10", QJsonArray{1, 2}}, {"11", QJsonValue()}}}};
  auto first = service->fetchFiltersForProvider("A");
  settle(first);
  EXPECT_EQ(first.value().hiddenCategories, (QStringList{"Adult", "News"}));
  EXPECT_EQ(service->providerData.hiddenChannels.value("A").value("10"), (QList<qint64>{1, 2}));
  EXPECT_TRUE(service->providerData.hiddenChannels.value("A").contains("11"));

  api.filters.reset();
  auto failed = service->fetchFiltersForProvider("A");
  settle(failed);
  // A failed fetch returns empty filters while the cached ones stay, so an empty result does not
  // tell a caller that the provider has no filters.
  EXPECT_TRUE(failed.value().hiddenCategories.isEmpty());
  EXPECT_EQ(service->providerData.hiddenCategories.value("A"), (QStringList{"Adult", "News"}))
      << "filters stay on a failed fetch";
  auto unknown = service->fetchFiltersForProvider("Nobody");
  settle(unknown);
  // Both keys are written even when there is nothing in them, and the unknown name gets no entry
  // in the cache.
  EXPECT_EQ(unknown.value().toJson(), (QJsonObject{{"hiddenCategories", QJsonArray{}}, {"hiddenChannels", QJsonObject{}}}));
  EXPECT_FALSE(service->providerData.hiddenCategories.contains("Nobody"));
}

TEST_F(CatalogServiceTest, SwitchesGoToTheCoreOnceReadyAndAnUnchangedValueDoesNothing) {
  int notified = 0;
  service->addListener(nullptr, [&] { ++notified; });
  int updates = 0;
  auto sub = bootstrap.onChannelUpdate().subscribe(nullptr, [&](const QString& scope) {
    EXPECT_EQ(scope, "all");
    ++updates;
  });
  // Both switches start as false, so these calls change nothing. The pump afterwards gives a
  // wrongly queued write the chance to show up.
  service->setSortCategories(false);
  service->setSortChannels(false);
  pump();
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(store.settings.empty());

  // Plants an older copy in the preferences; once the core has taken the value, that copy must be
  // gone.
  settle(prefs->setBool("sort_channels", false));
  service->setSortChannels(true);
  // The setter returns no future, so the channel update serves as the sign that the write to the
  // core is through.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return updates == 1; }));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(store.settings["sort_channels"], "true");
  EXPECT_FALSE(prefs->containsKey("sort_channels"));

  store.ready = false;
  service->setSortCategories(true);
  pump();
  EXPECT_EQ(prefs->getBool("sort_categories"), true) << "before the worker is ready: the preferences";
  EXPECT_EQ(store.settings.count("sort_categories"), 0u);

  store.ready = true;
  settle(prefs->setBool("hidden_channels", true));
  // Carries the value that was parked in the preferences over to the core, writes "false" for the
  // series switch that no one touched, and clears the old keys, including the planted
  // "hidden_channels".
  settle(service->saveSettings(prefs));
  EXPECT_EQ(store.settings["sort_categories"], "true");
  EXPECT_EQ(store.settings["sort_series"], "false");
  for (const char* key : {"sort_categories", "sort_channels", "sort_series", "hidden_categories", "hidden_channels"})
    EXPECT_FALSE(prefs->containsKey(key)) << key;
}

TEST_F(CatalogServiceTest, VisibilityGoesToTheCoreUnderTheCachedName) {
  store.ids = {{"A", 4}};
  // Keyed by provider name first, then by category id.
  service->categoryNameCache()["A"]["17"] = "Sports HD";
  settle(service->toggleCategoryVisibility("A", "17", false));
  // One toggle makes three writes, the first for "live" and the last for "series". The last tuple
  // field means hidden, the opposite of the `visible` argument, so false arrives as true.
  ASSERT_EQ(store.hiddenCategories.size(), 3u);
  EXPECT_EQ(std::get<1>(store.hiddenCategories[0]), "live");
  EXPECT_EQ(std::get<1>(store.hiddenCategories[2]), "series");
  EXPECT_EQ(std::get<2>(store.hiddenCategories[1]), "Sports HD");
  EXPECT_TRUE(std::get<3>(store.hiddenCategories[1]));
  settle(service->toggleCategoryVisibility("A", "News", true));
  // Index 3 is the first write of the second toggle, after the three of the first.
  EXPECT_EQ(std::get<2>(store.hiddenCategories[3]), "News") << "no cached name: the argument";
  EXPECT_FALSE(std::get<3>(store.hiddenCategories[3]));
  settle(service->toggleChannelVisibility("A", 99, false));
  ASSERT_EQ(store.hiddenItems.size(), 1u);
  // The provider's name has been resolved to its core id: A became 4, followed by the stream id
  // and the hidden flag.
  EXPECT_EQ(store.hiddenItems[0], std::make_tuple(std::int64_t{4}, std::int64_t{99}, true));
  // An unknown provider has no core id, so nothing is written, but the future still completes.
  settle(service->toggleChannelVisibility("Unknown", 99, false));
  EXPECT_EQ(store.hiddenItems.size(), 1u);
}

}  // namespace
}  // namespace app::catalog
