// Slot 229 on the real proxy: the API's routes, the stream gate, and a peer
// off the machine in a private network namespace.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "frame/vyk_functions.h"
#include "server/server_test_support.h"
#include "sync/sync_engine.h"
#include "testing/fake_catalog_server.h"
#include "testing/joined_thread.h"
#include "testing/network_namespaces.h"
#include "testing/test_files.h"

namespace {

// Stores and a proxy made through the table, with the API attached.
class AttachedProxy {
 public:
  explicit AttachedProxy(const testing_support::ScopedTempDir& folder) {
    content = catalog_content_open(folder.file("content.db").c_str());
    settings = catalog_settings_open(folder.file("settings.db").c_str());
    catalog_settings_set(settings, "web_server_password", "ab12");
    cache = catalog_http_cache_open(folder.file("http.db").c_str(), folder.file("http").c_str());
    sync = catalog_sync_create(content, nullptr, cache, settings);
    proxy = vod_proxy_create(folder.file("cache").c_str(), "{}");
    vod_proxy_register_management_api(proxy, content, nullptr, sync, settings);
    port = vod_proxy_get_port(proxy);
  }
  ~AttachedProxy() {
    destroy_proxy();
    catalog_sync_destroy(sync);
    catalog_http_cache_close(cache);
    catalog_settings_close(settings);
    catalog_content_close(content);
  }

  void destroy_proxy() {
    if (proxy) vod_proxy_destroy(proxy);
    proxy = nullptr;
  }
  catalog::sync::SyncEngine& engine() { return *static_cast<catalog::sync::SyncEngine*>(sync); }

  void* content = nullptr;
  void* settings = nullptr;
  void* cache = nullptr;
  void* sync = nullptr;
  void* proxy = nullptr;
  uint16_t port = 0;
};

TEST(ManagementSlot, RoutesServeLoopbackAndStreamsRefuseForeignPages) {
  testing_support::ScopedTempDir folder("api-slot");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  ASSERT_NE(attached.sync, nullptr);
  EXPECT_TRUE(attached.engine().maintenance_thread.joinable());
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers").body, "[]");
  // Registered without a guide store.
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/epg/coverage").body,
            "{\"success\":false,\"error\":\"EPG Store not available\"}");
  EXPECT_EQ(vp::test::curl_request(base + "/api/status").body,
            "{\"nativeStoreReady\":false,\"nativeStoreError\":\"One or more native stores are unavailable\"}");
  for (const char* path : {"/mp4/some-media", "/movie/1/2.mp4", "/hls/x/index.m3u8"}) {
    SCOPED_TRACE(path);
    auto foreign = vp::test::curl_request(base + path, "GET", std::nullopt, {"Origin: http://evil.example"});
    EXPECT_EQ(foreign.status, 401);
    EXPECT_NE(vp::test::curl_request(base + path).status, 401);
  }
  // Any other path is the web console's page, which every client may load.
  auto page = vp::test::curl_request(base + "/unknown", "GET", std::nullopt, {"Origin: http://evil.example"});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<div id=\"app\"></div>"), std::string::npos);
  // Live sessions register routes of their own; the same gate covers them.
  char* live = vod_proxy_iptv_start_url(attached.proxy, 1, 1, "http://127.0.0.1:1/stream.ts");
  ASSERT_NE(live, nullptr);
  zenthra_free_string(live);
  for (const char* path : {"/live/1/1", "/debug/live/1_1", "/debug/live/1_1/logs", "/debug/iptv/metrics"}) {
    SCOPED_TRACE(path);
    auto foreign = vp::test::curl_request(base + path, "GET", std::nullopt, {"Origin: http://evil.example"});
    EXPECT_EQ(foreign.status, 401);
  }
  EXPECT_EQ(vp::test::curl_request(base + "/debug/iptv/metrics").status, 200);
  vod_proxy_iptv_stop(attached.proxy, 1, 1);
  // The proxy's end takes the API with it, and the API stops the maintenance.
  attached.destroy_proxy();
  EXPECT_FALSE(attached.engine().maintenance_thread.joinable());
}

TEST(ManagementSlot, WebRootIsSetReadAndRemovedThroughTheTable) {
  testing_support::ScopedTempDir folder("api-slot-root");
  std::filesystem::create_directories(folder.path() / "web");
  std::ofstream(folder.file("web/hello.txt")) << "hello from the folder";
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  EXPECT_EQ(vod_proxy_get_static_files_root(attached.proxy), nullptr);  // built-in files only
  EXPECT_EQ(vp::test::curl_request(base + "/hello.txt").status, 404);

  const std::string root = folder.file("web");
  vod_proxy_set_static_files_root(attached.proxy, root.c_str());
  ASSERT_NE(vod_proxy_get_static_files_root(attached.proxy), nullptr);
  EXPECT_EQ(std::string(vod_proxy_get_static_files_root(attached.proxy)), root);
  EXPECT_EQ(vp::test::curl_request(base + "/hello.txt").body, "hello from the folder");
  EXPECT_EQ(vp::test::curl_request(base + "/").status, 200);  // built-in page fills in

  vod_proxy_set_static_files_root(attached.proxy, "");
  EXPECT_EQ(vod_proxy_get_static_files_root(attached.proxy), nullptr);
  EXPECT_EQ(vp::test::curl_request(base + "/").status, 404);
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers").body, "[]");  // the API itself stays
  vod_proxy_set_static_files_root(attached.proxy, nullptr);
  vod_proxy_set_static_files_root(nullptr, root.c_str());
  EXPECT_EQ(vod_proxy_get_static_files_root(nullptr), nullptr);
}

TEST(ManagementSlot, PeerOffTheMachineSignsInForApiAndStreams) {
  testing_support::NetworkNamespaces network(1, false);
  if (!network.available()) GTEST_SKIP() << "network namespaces unavailable: " << network.reason();
  testing_support::ScopedTempDir folder("api-slot-peer");
  std::unique_ptr<AttachedProxy> attached;
  // Made inside the core namespace, the server's sockets live there.
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    attached = std::make_unique<AttachedProxy>(folder);
  }));
  ASSERT_NE(attached->proxy, nullptr);
  std::string server_address = network.peer_address(0);
  server_address = server_address.substr(0, server_address.rfind('.') + 1) + "1";
  const std::string base = "http://" + server_address + ":" + std::to_string(attached->port);

  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.peer(0), [&] {
    auto denied = vp::test::curl_request(base + "/api/v1/providers");
    EXPECT_EQ(denied.status, 401);
    EXPECT_EQ(denied.body, "{\"success\":false,\"error\":\"Missing or invalid authorization token\"}");
    EXPECT_EQ(vp::test::curl_request(base + "/mp4/some-media").status, 401);
    auto wrong = vp::test::curl_request(base + "/api/auth", "POST", std::string("{\"code\":\"nope\"}"));
    EXPECT_EQ(wrong.body, "{\"success\":false,\"error\":\"Invalid code\",\"attemptsRemaining\":4}");
    auto signed_in = vp::test::curl_request(base + "/api/auth", "POST", std::string("{\"code\":\"ab12\"}"));
    ASSERT_EQ(signed_in.status, 200);
    const std::string bearer = "Authorization: Bearer " + signed_in.body.substr(25, 16);
    EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers", "GET", std::nullopt, {bearer}).status, 200);
    EXPECT_EQ(vp::test::curl_request(base + "/mp4/some-media", "GET", std::nullopt, {bearer}).status, 404);
  }));
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] { attached.reset(); }));
}

TEST(ManagementSlot, SavingAProviderSendsItsSyncProgressToThePushChannel) {
  testing_support::ScopedTempDir folder("api-slot-ws");
  testing_support::FakeCatalogServer panel("user", "pw");
  panel.set_catalogue({.live = 3, .vod = 2, .series = 1});
  panel.hold("get_live_categories");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  auto [ws, head] = vp::test::ws_connect(attached.port, "/ws");
  ASSERT_GE(ws, 0);
  ASSERT_NE(head.find(" 101 "), std::string::npos) << head;

  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  const std::string body = "{\"name\":\"Panel\",\"type\":\"xtream\",\"url\":\"" + panel.base_url() +
                           "\",\"username\":\"user\",\"password\":\"pw\"}";
  // The answer comes while the sync still waits at the panel's gate.
  auto saved = vp::test::curl_request(base + "/api/v1/providers", "POST", body);
  EXPECT_EQ(saved.body, "{\"success\":true,\"id\":1,\"status\":\"ok\"}");
  ASSERT_TRUE(panel.wait_until_held(20000));
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/sync/status").body, "{\"is_running\":true}");
  panel.release();

  std::vector<std::string> events;
  bool complete = false;
  while (!complete && events.size() < 200) {
    auto frame = vp::test::read_frame(ws);
    if (!frame) break;
    events.push_back(frame->payload);
    complete = frame->payload.find("\"message\":\"Fetching series...\"") != std::string::npos;
  }
  ::close(ws);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(),
            "{\"type\":\"sync_progress\",\"data\":{\"provider\":\"Panel\",\"stage\":\"Categories\",\"total\":0,"
            "\"current\":0,\"progress\":0,\"message\":\"Fetching live categories...\"}}");
  for (const auto& event : events) EXPECT_NE(event.find("\"provider\":\"Panel\""), std::string::npos) << event;
  EXPECT_TRUE(complete) << events.back();
  EXPECT_TRUE(vp::test::eventually(
      [&] { return vp::test::curl_request(base + "/api/v1/sync/status").body == "{\"is_running\":false}"; }));
}

TEST(ManagementSlot, ProvidersSavedBackToBackEachSyncToCompleteWhileSearchesAreAnswered) {
  testing_support::ScopedTempDir folder("api-slot-three");
  const std::vector<std::string> names{"Alpha", "Bravo", "Charlie"};
  std::vector<std::unique_ptr<testing_support::FakeCatalogServer>> panels;
  for (const auto& name : names) {
    panels.push_back(std::make_unique<testing_support::FakeCatalogServer>("user", "pw"));
    panels.back()->set_catalogue({.live = 4000, .vod = 200, .series = 50, .categories = 8, .name_prefix = name});
  }
  // The first sync waits at its panel until all three are saved.
  panels[0]->hold("get_live_categories");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  // No maintenance pass: its refresh 5 s after the start would pick up
  // whatever the saves left behind, but only when no sync is running then.
  attached.engine().maintenance_stop = true;
  auto [ws, head] = vp::test::ws_connect(attached.port, "/ws");
  ASSERT_GE(ws, 0);
  ASSERT_NE(head.find(" 101 "), std::string::npos) << head;

  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string body = "{\"name\":\"" + names[i] + "\",\"type\":\"xtream\",\"url\":\"" +
                             panels[i]->base_url() + "\",\"username\":\"user\",\"password\":\"pw\"}";
    EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers", "POST", body).status, 200);
    if (i == 0) {
      ASSERT_TRUE(panels[0]->wait_until_held(20000));
    }
  }
  panels[0]->release();

  // Searches keep being answered while the providers sync one after another.
  std::atomic<bool> searching{true};
  std::atomic<int> answered{0}, unanswered{0};
  testing_support::JoinedThread searcher(
      [&] {
        while (searching) {
          auto found = vp::test::curl_request(base + "/api/v1/search", "POST",
                                              std::string("{\"query\":\"alp\",\"limit\":5}"), {}, 20000);
          ++(found.status == 200 && found.body.find("\"success\": true") != std::string::npos ? answered
                                                                                              : unanswered);
        }
      },
      [&] { searching = false; });

  std::set<std::string> complete;
  while (complete.size() < names.size()) {
    auto frame = vp::test::read_frame(ws);
    if (!frame) break;
    for (const auto& name : names) {
      if (frame->payload.find("\"provider\":\"" + name + "\",\"stage\":\"Complete\"") != std::string::npos) {
        complete.insert(name);
      }
    }
  }
  ::close(ws);
  searching = false;
  searcher.join();
  EXPECT_EQ(complete.size(), names.size()) << "providers that reached Complete: " << complete.size();
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(unanswered.load(), 0);
  // Each provider's channels are found once its sync has ended.
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto found = vp::test::curl_request(base + "/api/v1/search", "POST",
                                        "{\"query\":\"" + name + " live\",\"limit\":3,\"contentTypes\":[\"channels\"]}");
    EXPECT_NE(found.body.find("\"providerName\":\"" + name + "\""), std::string::npos) << found.body.substr(0, 300);
  }
  EXPECT_TRUE(vp::test::eventually(
      [&] { return vp::test::curl_request(base + "/api/v1/sync/status").body == "{\"is_running\":false}"; }));
}

}  // namespace
