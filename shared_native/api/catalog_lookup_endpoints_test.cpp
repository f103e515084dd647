// Provider saves by name and kind, the one-kind GET reads (favourites,
// search) and channel positions in the page order.
#include "api/catalog_test_fixture.h"
#include "content/sqlite_statement.h"

namespace {

using api_testing::ApiFixture;
using api_testing::CatalogFixture;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ApiFixture, SaveWithoutIdOverlaysTheStoredProviderOfTheSameNameAndKind) {
  const std::string first =
      R"({"name":"Panel","type":"xtream","url":"http://127.0.0.1:9","username":"u","password":"p",)"
      R"("is_m3u8":true,"filter_adult":true,"vod_enabled":false})";
  ASSERT_EQ(call("POST", "/api/v1/providers", first).body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":true}");
  // What a finished sync leaves on the row.
  catalog::content::ProviderSyncColumns synced;
  synced.last_updated = 1700000000;
  synced.last_epg_updated = 1700000100;
  synced.last_sync_status = "Success";
  synced.supported_content_types = "live,vod,series";
  content->update_provider_sync_columns(1, synced);

  // The UI posts the same provider at every start, without an id and
  // without the flags: the row keeps its bookkeeping and flags.
  const std::string again =
      R"({"name":"Panel","type":"XStream","url":"http://127.0.0.1:9","username":"u","password":"p"})";
  EXPECT_EQ(call("POST", "/api/v1/providers", again).body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":true}");
  auto row = content->get_provider(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->last_updated, 1700000000);
  EXPECT_EQ(row->last_epg_updated, 1700000100);
  EXPECT_EQ(row->last_sync_status, "Success");
  EXPECT_EQ(row->supported_content_types, "live,vod,series");
  EXPECT_TRUE(row->is_m3u8);
  EXPECT_TRUE(row->filter_adult);
  EXPECT_FALSE(row->vod_enabled);
  EXPECT_EQ(content->get_all_providers().size(), 1u);
  EXPECT_TRUE(has(call("GET", "/api/v1/providers").body, "\"vod_enabled\":false"));

  // Another address is another source: its catalogue is fetched anew.
  const std::string moved =
      R"({"name":"Panel","type":"xtream","url":"http://127.0.0.2:9","username":"u","password":"p","vod_enabled":true})";
  EXPECT_EQ(call("POST", "/api/v1/providers", moved).body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":true}");
  row = content->get_provider(1);
  EXPECT_EQ(row->last_updated, 0);
  EXPECT_EQ(row->last_sync_status, "");
  EXPECT_TRUE(row->vod_enabled);
  EXPECT_TRUE(row->is_m3u8);

  // Another kind under the same name is another provider.
  call("POST", "/api/v1/providers", std::string(R"({"name":"Panel","type":"m3u","m3u_url":"http://127.0.0.1:9/a.m3u"})"));
  EXPECT_EQ(content->get_all_providers().size(), 2u);
}

TEST_F(CatalogFixture, FavouritesAndSearchOfOneKind) {
  content->add_favorite(provider, "live", 101, "", "News Two", "");
  content->add_favorite(other, "vod", 17, "", "Film", "");
  const auto live = call("GET", "/api/v1/catalog/favorites?type=live");
  ASSERT_EQ(live.status, 200);
  EXPECT_TRUE(has(live.body, "\"provider_name\":\"My IPTV\",\"type\":\"live\",\"stream_id\":101")) << live.body;
  EXPECT_FALSE(has(live.body, "Film"));
  EXPECT_TRUE(has(call("GET", "/api/v1/catalog/favorites").body, "Film"));

  struct Case {
    const char* query;
    int status;
    const char* expect;  // part of the body
    const char* absent;  // never in the body
  };
  const Case cases[] = {
      {"type=vod&q=Film&limit=100&offset=0", 200, "\"name\":\"Film\"", "News"},
      {"type=series&q=Show&limit=100&offset=0", 200, "\"title\":\"Show\"", "Film"},
      {"type=live&q=News&limit=1", 200, "News", nullptr},
      {"type=vod&q=Nothing", 200, "[]", nullptr},
      {"type=vod&q=Film&offset=5", 200, "[]", nullptr},
      {"type=radio&q=x", 400, "Invalid content type", nullptr},
      {"type=vod&q=x&limit=abc", 400, "Invalid limit", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto answer = call("GET", std::string("/api/v1/catalog/search?") + c.query);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(has(answer.body, c.expect)) << answer.body;
    if (c.absent) {
      EXPECT_FALSE(has(answer.body, c.absent)) << answer.body;
    }
  }
  // One row per match, limited: two channels match "News", one is asked for.
  const auto one = call("GET", "/api/v1/catalog/search?type=live&q=News&limit=1");
  EXPECT_EQ(one.body.find("\"name\""), one.body.rfind("\"name\"")) << one.body;
}

TEST_F(CatalogFixture, ChannelIndexCountsInThePageOrderWithoutHiddenChannels) {
  // Category 7 of the provider: News One (100), News Two (101), then three
  // more whose names sort before them.
  const std::string live =
      "[{\"stream_id\":100,\"name\":\"News One\",\"category_id\":\"7\"},"
      "{\"stream_id\":101,\"name\":\"News Two\",\"category_id\":\"7\"},"
      "{\"stream_id\":102,\"name\":\"alpha\",\"category_id\":\"7\"},"
      "{\"stream_id\":103,\"name\":\"Beta\",\"category_id\":\"7\"},"
      "{\"stream_id\":104,\"name\":\"beta\",\"category_id\":\"7\"}]";
  content->ingest_xtream_live(provider, live.data(), live.size());
  const std::string p = "&provider_id=" + std::to_string(provider);
  auto index = [&](const std::string& query) {
    const auto answer = call("GET", "/api/v1/catalog/location?" + query + p);
    const auto at = answer.body.find("\"channelIndex\":");
    return at == std::string::npos ? -1 : std::stoi(answer.body.substr(at + 15));
  };
  struct Case {
    const char* query;
    int expected;
  };
  const Case before_hiding[] = {{"stream_id=101", 1}, {"stream_id=104", 4}, {"stream_id=101&sort=alpha", 4},
                                {"stream_id=102&sort=alpha", 0}, {"stream_id=103&sort=alpha", 1},
                                {"stream_id=104&sort=alpha", 2}};
  for (const Case& c : before_hiding) EXPECT_EQ(index(c.query), c.expected) << c.query;
  // Each index is the channel's row in the page the client asks for.
  const std::string ids = content->execute_query_json(
      "SELECT id FROM categories WHERE provider_id = ? AND type = 'live';", {provider});
  const std::string category = ids.substr(ids.find(':') + 1, ids.find('}') - ids.find(':') - 1);
  for (const Case& c : before_hiding) {
    const std::string sort = has(c.query, "alpha") ? "&sort=alpha" : "";
    const auto page = call("GET", "/api/v1/catalog/items?type=live&limit=10&category_id=" + category + sort);
    size_t at = 0;
    for (int row = 0; row <= c.expected; ++row) at = page.body.find("\"sourceStreamId\":", at + 1);
    ASSERT_NE(at, std::string::npos) << page.body;
    const std::string stream = std::string(c.query).substr(10, 3);
    EXPECT_EQ(page.body.substr(at + 17, 3), stream) << c.query << " " << page.body;
  }

  content->set_item_hidden("channels", provider, 100, true);
  EXPECT_EQ(index("stream_id=101"), 0);
  EXPECT_EQ(index("stream_id=101&include_hidden=true"), 1);
  EXPECT_EQ(index("stream_id=101&sort=alpha"), 3);
  // The other provider's channel with the same stream id is found by its provider.
  EXPECT_EQ(call("GET", "/api/v1/catalog/location?stream_id=101&provider_id=" + std::to_string(other)).body,
            "{\"providerName\":\"Other\",\"categoryIndex\":\"7\",\"channelIndex\":1}");
}

}  // namespace
