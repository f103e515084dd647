// The live-session functions of the table on a real proxy: start by URL,
// the IPTV logging switch reaching this proxy's log, stop; a player opening
// a catalogue channel's live path with no session running.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "content/content_store.h"

#include "frame/vyk_functions.h"
#include "proxy/http_fetcher.h"
#include "proxy/proxy_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace vp {
namespace {

TEST(LiveSlotsTest, StartUrlLoggingSwitchAndStop) {
  testing_support::ScopedTempDir cache("live-slots");
  testing_support::LoopbackHttpServer upstream(
      [](const testing_support::RecordedRequest&) { return testing_support::reply(200, std::string(188 * 100, 'G')); });
  vp::test::TableProxy proxy(cache.path().string());
  ASSERT_NE(proxy.handle(), nullptr);
  EXPECT_EQ(vod_proxy_iptv_start_url(proxy.handle(), 4, 12, nullptr), nullptr);
  vod_proxy_set_iptv_logging_enabled(proxy.handle(), true);
  EXPECT_TRUE(proxy.logged("[Core] IPTV logging enabled"));
  std::string local = vp::test::take_text(vod_proxy_iptv_start_url(proxy.handle(), 4, 12, upstream.url("/s.ts").c_str()));
  EXPECT_EQ(local, proxy.url("/live/4/12"));
  ASSERT_NE(proxy.core().live_sessions().find("4_12"), nullptr);
  // The switched-on log forwards debug records of this proxy's sessions into its log.
  EXPECT_TRUE(proxy.logged("[IPTV]"));
  vod_proxy_iptv_seek_ts(proxy.handle(), 4, 12, 1700000000);  // no such provider: logged, nothing changes
  EXPECT_TRUE(proxy.logged("Failed to generate timeshift URL for seek"));
  vod_proxy_iptv_stop(proxy.handle(), 4, 12);
  EXPECT_EQ(proxy.core().live_sessions().find("4_12"), nullptr);
}

TEST(LiveSlotsTest, PlayerOpeningACatalogueChannelStartsItsSessionAndGetsTheStream) {
  testing_support::ScopedTempDir dir("live-router");
  // More than the start threshold of whole packets, so the first player gets bytes.
  std::string packets;
  for (int i = 0; i < 16000; ++i) packets += std::string(1, '\x47') + std::string(187, char(i % 251));
  testing_support::LoopbackHttpServer upstream([&](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, packets, "video/mp2t");
  });
  const std::string db_path = dir.file("content.db");
  {
    catalog::content::ContentStore store(db_path);
    ASSERT_TRUE(store.is_open());
    int64_t provider = store.create_or_get_provider("list", "m3u", upstream.url("/list.m3u"), "", "");
    ASSERT_EQ(provider, 1);
    std::string sql = "INSERT INTO channels(provider_id, stream_id, name, stream_url) VALUES(1, 5, 'news', '" +
                      upstream.url("/news.ts") + "');";
    ASSERT_EQ(sqlite3_exec(store.db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  vp::test::TableProxy proxy(dir.file("cache"), R"({"db_path":")" + db_path + R"("})");
  ASSERT_NE(proxy.handle(), nullptr);
  // The web console's route under "/" hides no live path.
  proxy.core().server().add_route("/", [](const HttpRequest&) { return HttpResponse::ok({'c'}, "text/html"); });

  auto read_live = [&](const std::string& path, std::string* body) {
    HttpFetcher fetcher;
    auto result = fetcher.fetch(proxy.url(path), 0, -1, {}, 60000, RetryPolicy{0, 0, false},
                                [&](const HttpFetchResult&, const uint8_t* data, size_t size) {
                                  body->append(reinterpret_cast<const char*>(data), size);
                                  return body->size() < 400000;
                                });
    return result ? result->status : 0;
  };
  // A refused peer starts nothing.
  proxy.core().set_access_gate([](const HttpRequest&) -> std::optional<HttpResponse> {
    HttpResponse refusal = HttpResponse::not_found();
    refusal.status = 403;
    refusal.reason = "Forbidden";
    return refusal;
  });
  std::string refused;
  EXPECT_EQ(read_live("/live/1/5", &refused), 403);
  EXPECT_EQ(proxy.core().live_sessions().find("1_5"), nullptr);
  proxy.core().set_access_gate(nullptr);

  std::string first;
  EXPECT_EQ(read_live("/live/1/5?player=1", &first), 200);
  ASSERT_GE(first.size(), 400000u);
  EXPECT_EQ(first.compare(0, 400000, packets, 0, 400000), 0);
  std::shared_ptr<IptvContext> session = proxy.core().live_sessions().find("1_5");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->url(), upstream.url("/news.ts"));
  // A second player joins the running session.
  std::string second;
  EXPECT_EQ(read_live("/live/1/5", &second), 200);
  EXPECT_EQ(proxy.core().live_sessions().find("1_5"), session);
  EXPECT_EQ(upstream.requests().size(), 1u);

  // Unknown channels, ids not in plain decimal and other shapes start nothing.
  for (const char* path : {"/live/1/6", "/live/2/5", "/live/01/5", "/live/1/5x", "/live/1/5/more"}) {
    std::string body;
    EXPECT_EQ(read_live(path, &body), 404) << path;
  }
  EXPECT_EQ(proxy.core().live_sessions().find("1_6"), nullptr);
  EXPECT_EQ(proxy.core().live_sessions().find("2_5"), nullptr);
  EXPECT_EQ(proxy.core().live_sessions().find("1_5"), session);
}

TEST(LiveSlotsTest, EachProxyForwardsOnlyItsOwnSessionRecords) {
  testing_support::ScopedTempDir cache("live-two-proxies");
  testing_support::LoopbackHttpServer upstream(
      [](const testing_support::RecordedRequest&) { return testing_support::reply(200, std::string(188 * 100, 'G')); });
  vp::test::TableProxy first(cache.file("a"));
  auto second = std::make_unique<vp::test::TableProxy>(cache.file("b"));
  ASSERT_NE(first.handle(), nullptr);
  ASSERT_NE(second->handle(), nullptr);
  vp::test::take_text(vod_proxy_iptv_start_url(first.handle(), 1, 11, upstream.url("/a.ts").c_str()));
  vp::test::take_text(vod_proxy_iptv_start_url(second->handle(), 2, 22, upstream.url("/b.ts").c_str()));
  EXPECT_TRUE(first.logged("1_11"));
  EXPECT_FALSE(first.logged("2_22"));
  EXPECT_TRUE(second->logged("2_22"));
  EXPECT_FALSE(second->logged("1_11"));
  // The other proxy going away leaves this one's records flowing.
  second.reset();
  size_t before = first.count("1_11");
  vod_proxy_iptv_stop(first.handle(), 1, 11);
  EXPECT_GT(first.count("1_11"), before);
}

}  // namespace
}  // namespace vp
