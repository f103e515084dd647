// Channel location: by provider and stream id, the API first, the cached
// lists when it cannot answer.
#include "catalog/channel_location.h"

#include <gtest/gtest.h>

#include "catalog/catalog_service.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog/catalog_fakes.h"

namespace app::catalog {
namespace {

XChannel channel(qint64 id, const QString& name = {}) {
  XChannel c;
  c.streamId = id;
  c.name = name;
  return c;
}

class ChannelLocationTest : public ::testing::Test {
 protected:
  // The load answers through a future, so the event loop runs until it is ready; the assertion
  // ends the set-up there, before any channel lists are filled in, if it never is.
  void SetUp() override {
    store.providerRows = QVariantList{QVariantMap{{"name", "First"}, {"url", "http://a"}},
                                      QVariantMap{{"name", "Second"}, {"url", "http://b"}}};
    auto loaded = service.loadProviderDetails(nullptr);
    ASSERT_TRUE(toolkit::testing::run_until([&] { return loaded.isReady(); }));
    // Both providers use stream id 7, for different channels.
    service.providerData.chans["First"] = {{"1", {channel(3), channel(7, "First's 7")}}, {"2", {}}};
    // In "Second" the wanted channel comes third in category "11", after the empty category "10",
    // so its location is index 2: the index counts within one category and an empty category is
    // passed over.
    service.providerData.chans["Second"] = {{"10", {}}, {"11", {channel(9), channel(8), channel(7, "Second's 7")}}};
  }
  // A future that ends without a value reads as nullopt here, so a lookup that gave nothing and a
  // channel that was not found look the same to the tests. The expectation on readiness tells a
  // lookup that never ended.
  std::optional<ChannelLocation> locate(CatalogApi* client, const QString& provider, qint64 id) {
    auto found = findChannelLocation(client, service, provider, channel(id));
    EXPECT_TRUE(toolkit::testing::run_until([&] { return found.isReady(); }));
    return found.hasValue() ? found.value() : std::nullopt;
  }

  testing::FakeCatalogStore store;
  toolkit::FakeClock clock;
  CatalogService service{store, clock, CatalogService::Hooks{}};
  testing::FakeCatalogApi api;
};

TEST_F(ChannelLocationTest, TheCachedListsAreSearchedUnderTheChannelsProvider) {
  EXPECT_EQ(locate(nullptr, "Second", 7), (ChannelLocation{"Second", "11", 2}));
  EXPECT_EQ(locate(nullptr, "First", 7), (ChannelLocation{"First", "1", 1}));
  EXPECT_EQ(locate(nullptr, "", 7), (ChannelLocation{"First", "1", 1})) << "no provider: the registry's order";
  // Id 9 is cached only under "Second", so a scan that left the named provider would find it.
  EXPECT_EQ(locate(nullptr, "First", 9), std::nullopt) << "another provider's channel is not this one's";
  EXPECT_EQ(locate(nullptr, "Second", 404), std::nullopt);
}

TEST_F(ChannelLocationTest, TheApiIsAskedWithTheProvidersIdAndWins) {
  api.ids = {{"Second", 2}};
  // The outer optional says whether the request was answered, the inner one whether the channel is
  // known. Index 5 differs from the cached index 2 on purpose, so the result shows which source it
  // came from.
  api.location = std::optional<ChannelLocationDto>(ChannelLocationDto{"Second", "11", 5});
  EXPECT_EQ(locate(&api, "Second", 7), (ChannelLocation{"Second", "11", 5}));
  ASSERT_EQ(api.locationQueries.size(), 1u);
  EXPECT_EQ(api.locationQueries[0].first, ProviderId(2));
  EXPECT_EQ(api.locationQueries[0].second, ChannelId(7));

  api.location.reset();  // the request failed
  EXPECT_EQ(locate(&api, "Second", 7), (ChannelLocation{"Second", "11", 2}));
  api.location = std::optional<ChannelLocationDto>();  // the core knows no such channel
  EXPECT_EQ(locate(&api, "Second", 8), (ChannelLocation{"Second", "11", 1}));
  EXPECT_EQ(locate(&api, "First", 7), (ChannelLocation{"First", "1", 1})) << "unknown id: no query, the scan";
  // The three queries are the two for id 7 and the one for id 8, all under "Second"; "First" has
  // no entry in `api.ids`, so its lookup adds none.
  EXPECT_EQ(api.locationQueries.size(), 3u);
}

}  // namespace
}  // namespace app::catalog
