// One window's catalogue layer hearing the core's word of changed content:
// the fake client's event stream stands for the core's socket, the fake
// store for the window's worker, the window's clock is the fake one.
#include "catalog/core_change_follower.h"

#include <gtest/gtest.h>

#include "catalog/catalog_window.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

QJsonObject changed(const QString& what) {
  return QJsonObject{{"type", "catalog_changed"}, {"data", QJsonObject{{"what", what}, {"provider_id", "2"}}}};
}

class FollowingTheCore : public testing::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    auto owned = std::make_unique<catalog::testing::FakeCatalogStore>();
    store = owned.get();
    store->providerRows = QVariantList{QVariantMap{{"name", "TV"}, {"url", "http://127.0.0.1:9"}}};
    catalog::CatalogWindow::Options options;
    options.store = std::move(owned);
    options.startClient = [this](const catalog::ProviderList&, const std::function<void(catalog::CatalogApi*)>&) {
      return toolkit::Future<catalog::CatalogApi*>::ready(&api);
    };
    layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
    layer->service().loadProviderDetails(nullptr);
    layer->startForProviders({});
    phases = layer->bootstrap().catalogPhaseStream().subscribe(nullptr, [this](const QString& p) { seen << p; });
    advance(1);
    ASSERT_EQ(names(), QStringList{"TV"});
  }
  void TearDown() override {
    phases.cancel();
    layer.reset();
    ShellFixture::TearDown();
  }
  // The socket's word reaches the window in a later turn of its loop, before
  // its clock moves on.
  void hear(const QJsonObject& event) {
    api.events.add(event);
    settle();
  }
  QStringList names() {
    QStringList list;
    for (const auto& entry : layer->service().providers()) list << entry.first;
    return list;
  }

  catalog::testing::FakeCatalogApi api;
  catalog::testing::FakeCatalogStore* store = nullptr;
  std::unique_ptr<catalog::CatalogWindow> layer;
  toolkit::Subscription phases;
  QStringList seen;
};

TEST_F(FollowingTheCore, AProviderAddedElsewhereIsReadOnceAfterTheBurstAndNotPostedBack) {
  store->providerRows->append(QVariantMap{{"name", "Phone M3U"}, {"url", "http://127.0.0.1:9/list.m3u"}});
  const int reads = store->listCalls;
  for (int i = 0; i < 3; ++i) hear(changed("providers"));  // an import, a sync's columns
  hear(QJsonObject{{"type", "sync_progress"}, {"data", QJsonObject{{"stage", "Channels"}}}});
  advance(int(catalog::CoreChangeFollower::kSettle.count()) - 1);
  EXPECT_EQ(store->listCalls, reads);
  advance(1);
  EXPECT_EQ(store->listCalls, reads + 1);
  EXPECT_EQ(names(), (QStringList{"TV", "Phone M3U"}));
  EXPECT_TRUE(seen.contains("catalogChanged")) << "the screens read their lists again";
  ASSERT_FALSE(api.noted.empty());
  EXPECT_EQ(api.noted.back().size(), 2u) << "what the core holds is not posted to it again";
  EXPECT_TRUE(api.posted.empty());

  store->providerRows = QVariantList{QVariantMap{{"name", "Phone M3U"}, {"url", "http://127.0.0.1:9/list.m3u"}}};
  hear(changed("providers"));
  advance(int(catalog::CoreChangeFollower::kSettle.count()));
  EXPECT_EQ(names(), QStringList{"Phone M3U"}) << "a provider removed elsewhere goes";

  store->providerRows = QVariantList{};
  hear(changed("providers"));
  advance(int(catalog::CoreChangeFollower::kSettle.count()));
  EXPECT_TRUE(names().isEmpty()) << "so does the last one";
}

TEST_F(FollowingTheCore, FiltersAndFavouritesChangedElsewhere) {
  hear(changed("filters"));
  advance(int(catalog::CoreChangeFollower::kSettle.count()));
  EXPECT_EQ(seen.count("catalogChanged"), 1);
  EXPECT_EQ(store->listCalls, 1) << "a filter is no provider change";

  api.favourites = QJsonArray{QJsonObject{{"provider_id", 1}, {"provider_name", "TV"}, {"type", "live"},
                                          {"stream_id", 7}, {"name", "News"}, {"logo", ""}}};
  hear(changed("favorites"));
  advance(int(catalog::CoreChangeFollower::kSettle.count()));
  ASSERT_EQ(layer->service().favorites().size(), 1);
  EXPECT_TRUE(layer->service().isFavorite("TV", 7));
  EXPECT_EQ(seen.count("catalogChanged"), 1);
}

// The sync that a start's post begins may end before the post's answer is
// read (a fresh catalogue has nothing to fetch): its events, its end
// included, are heard all the same, so the lists are told the sync is over.
class AStartWhoseSyncEndsFirst : public testing::ShellFixture {};

TEST_F(AStartWhoseSyncEndsFirst, ItsEventsAreHeardBeforeTheStartAnswers) {
  catalog::testing::FakeCatalogApi api;
  auto owned = std::make_unique<catalog::testing::FakeCatalogStore>();
  owned->providerRows = QVariantList{QVariantMap{{"name", "TV"}, {"url", "http://127.0.0.1:9"}}};
  catalog::testing::FakeCatalogStore* store = owned.get();
  catalog::CatalogWindow::Options options;
  options.store = std::move(owned);
  options.startClient = [&api](const catalog::ProviderList&, const std::function<void(catalog::CatalogApi*)>& listen) {
    if (listen) listen(&api);
    // The core's socket speaks while the post is still unanswered.
    api.events.add(changed("providers"));
    api.events.add(QJsonObject{{"type", "sync_progress"},
                               {"data", QJsonObject{{"provider", "TV"}, {"stage", "Complete"}, {"progress", 1.0},
                                                    {"message", "Sync complete"}}}});
    return toolkit::Future<catalog::CatalogApi*>::ready(&api);
  };
  catalog::CatalogWindow layer(context(), std::move(options));
  QStringList seen;
  auto phases = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { seen << p; });
  layer.service().loadProviderDetails(nullptr);
  const int reads = store->listCalls;
  layer.startForProviders({});
  settle();
  advance(int(catalog::CoreChangeFollower::kSettle.count()));
  EXPECT_TRUE(seen.contains("fullReady")) << seen.join(", ").toStdString();
  EXPECT_GT(store->listCalls, reads) << "the core's change of providers was not heard";
  phases.cancel();
}

}  // namespace
}  // namespace app
