// Slot 229 on the real proxy: the API's routes, the stream gate, and a peer
// off the machine in a private network namespace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"
#include "server/server_test_support.h"
#include "sync/sync_engine.h"
#include "support/fake_catalog_server.h"
#include "core_support/joined_thread.h"
#include "support/log_lines.h"
#include "core_support/network_namespaces.h"
#include "support/test_files.h"

namespace {

// The type the API asks of every POST body.
const std::string kJson = "Content-Type: application/json";

// Stores and a proxy made through the table, with the API attached.
class AttachedProxy {
 public:
  // Opens the stores first, because the sync engine and the proxy's API are handed their raw
  // handles. The guide store is null both for the engine and for the registration. With
  // attach=false the proxy runs without the management API, so a test can make the registration
  // itself and watch what it does.
  explicit AttachedProxy(const testing_support::ScopedTempDir& folder, const char* config = "{}",
                         bool attach = true) {
    content = catalog_content_open(folder.file("content.db").c_str());
    settings = catalog_settings_open(folder.file("settings.db").c_str());
    // This is the code that clients off the machine later post to /api/auth. It is stored before
    // the proxy exists, so the API finds it from its first request on.
    catalog_settings_set(settings, "web_server_password", "ab12");
    cache = catalog_http_cache_open(folder.file("http.db").c_str(), folder.file("http").c_str());
    sync = catalog_sync_create(content, nullptr, cache, settings);
    proxy = vod_proxy_create(folder.file("cache").c_str(), config);
    if (attach) vod_proxy_register_management_api(proxy, content, nullptr, sync, settings);
    // The default config names no port, so the tests have to ask the proxy which one it got and
    // build their URLs from that.
    port = vod_proxy_get_port(proxy);
  }
  // Tears down in the reverse order of the constructor. The proxy goes first because its API works
  // on the other handles; the sync engine goes before the cache, settings and content it was
  // created with.
  ~AttachedProxy() {
    destroy_proxy();
    catalog_sync_destroy(sync);
    catalog_http_cache_close(cache);
    catalog_settings_close(settings);
    catalog_content_close(content);
  }

  // Clearing the pointer makes a second call do nothing. Tests call this early to look at the
  // engine after the proxy has gone, and the destructor then calls it again.
  void destroy_proxy() {
    if (proxy) vod_proxy_destroy(proxy);
    proxy = nullptr;
  }
  // The table hands out the engine as void*; the cast gives tests its fields, such as
  // maintenance_thread and running. The reference stays valid after destroy_proxy(), since the
  // engine is destroyed later, in the destructor.
  catalog::sync::SyncEngine& engine() { return *static_cast<catalog::sync::SyncEngine*>(sync); }

  // Raw handles owned by this object. The constructor does not check them, so a test asserts the
  // ones it depends on.
  void* content = nullptr;
  void* settings = nullptr;
  void* cache = nullptr;
  void* sync = nullptr;
  void* proxy = nullptr;
  uint16_t port = 0;
};

// Each kind of path is asked for three ways: with a Host that is not this machine, with the mark
// of another site's page, and plainly. The first two must be turned away by the gate, while the
// plain request shows that loopback itself needs no sign-in.
TEST(ManagementSlot, RoutesServeLoopbackAndStreamsRefuseForeignPages) {
  testing_support::ScopedTempDir folder("api-slot");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  ASSERT_NE(attached.sync, nullptr);
  // A joinable thread is the visible sign that registering the API started the engine's
  // maintenance.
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
    auto rebound = vp::test::curl_request(base + path, "GET", std::nullopt, {"Host: rebound.example"});
    EXPECT_EQ(rebound.status, 401);
    // Here the Host is right but the Origin is another site. That is a refusal signing in would
    // not lift, so the status is 403 and not 401.
    auto foreign = vp::test::curl_request(base + path, "GET", std::nullopt, {"Origin: http://evil.example"});
    EXPECT_EQ(foreign.status, 403);
    // None of these media exist, so the exact status depends on the route. What matters is that
    // the gate did not ask for a sign-in.
    EXPECT_NE(vp::test::curl_request(base + path).status, 401);
  }
  // Any other path is the web console's page, which every client may load,
  // but no page of another site.
  auto page = vp::test::curl_request(base + "/unknown", "GET", std::nullopt, {"Host: rebound.example"});
  // The same foreign Host that got 401 on the stream paths gets the page here, so the console can
  // load and offer its sign-in.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(vp::test::curl_request(base + "/unknown", "GET", std::nullopt, {"Sec-Fetch-Site: cross-site"}).status,
            403);
  EXPECT_NE(page.body.find("<div id=\"app\"></div>"), std::string::npos);
  // Live sessions register routes of their own; the same gate covers them.
  char* live = vod_proxy_iptv_start_url(attached.proxy, 1, 1, "http://127.0.0.1:1/stream.ts");
  // The upstream on port 1 need not answer. The call is made for its side effect, the routes of
  // the live session that the loop below asks for.
  ASSERT_NE(live, nullptr);
  // The returned URL belongs to the caller and goes back through the library's own free function.
  // The text itself is not needed.
  zenthra_free_string(live);
  for (const char* path : {"/live/1/1", "/debug/live/1_1", "/debug/live/1_1/logs", "/debug/iptv/metrics"}) {
    SCOPED_TRACE(path);
    auto rebound = vp::test::curl_request(base + path, "GET", std::nullopt, {"Host: rebound.example"});
    EXPECT_EQ(rebound.status, 401);
    // A page's image tag or navigation: neither the stream nor its side
    // effects (a session started for the channel) are reached.
    for (const char* mark : {"Sec-Fetch-Site: cross-site", "Referer: http://127.0.0.2:8000/page.html"}) {
      EXPECT_EQ(vp::test::curl_request(base + path, "GET", std::nullopt, {mark}).status, 403) << mark;
    }
  }
  // Without a foreign mark the same path answers 200, which shows that the route exists and that
  // the refusals above came from the gate.
  EXPECT_EQ(vp::test::curl_request(base + "/debug/iptv/metrics").status, 200);
  vod_proxy_iptv_stop(attached.proxy, 1, 1);
  // The proxy's end takes the API with it, and the API stops the maintenance.
  attached.destroy_proxy();
  // Readable because the engine outlives the proxy. A thread still joinable here would go on using
  // stores that the destructor is about to close.
  EXPECT_FALSE(attached.engine().maintenance_thread.joinable());
}

// Walks the static files through three states: built-in files alone, a folder with the built-in
// page behind it, and no static files at all. The API must answer in the last state as well.
TEST(ManagementSlot, WebRootIsSetReadAndRemovedThroughTheTable) {
  testing_support::ScopedTempDir folder("api-slot-root");
  std::filesystem::create_directories(folder.path() / "web");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the proxy is asked for it.
  std::ofstream(folder.file("web/hello.txt")) << "hello from the folder";
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  EXPECT_EQ(vod_proxy_get_static_files_root(attached.proxy), nullptr);  // built-in files only
  // Not every unknown path gets the console's page: /unknown does in the test above, while this
  // file name is a plain 404 until the folder is set.
  EXPECT_EQ(vp::test::curl_request(base + "/hello.txt").status, 404);

  const std::string root = folder.file("web");
  vod_proxy_set_static_files_root(attached.proxy, root.c_str());
  ASSERT_NE(vod_proxy_get_static_files_root(attached.proxy), nullptr);
  // Wrapped in a std::string to compare the text; two char pointers would be compared by address.
  EXPECT_EQ(std::string(vod_proxy_get_static_files_root(attached.proxy)), root);
  EXPECT_EQ(vp::test::curl_request(base + "/hello.txt").body, "hello from the folder");
  EXPECT_EQ(vp::test::curl_request(base + "/").status, 200);  // built-in page fills in

  // An empty root is not a return to the start. It switches off the built-in page too, so "/" goes
  // from 200 to 404. The getter gives null in both states and cannot tell them apart.
  vod_proxy_set_static_files_root(attached.proxy, "");
  EXPECT_EQ(vod_proxy_get_static_files_root(attached.proxy), nullptr);
  EXPECT_EQ(vp::test::curl_request(base + "/").status, 404);
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers").body, "[]");  // the API itself stays
  // Null for the root and null for the proxy are both accepted calls. The setters have no result
  // to check, so returning normally is what is tested.
  vod_proxy_set_static_files_root(attached.proxy, nullptr);
  vod_proxy_set_static_files_root(nullptr, root.c_str());
  EXPECT_EQ(vod_proxy_get_static_files_root(nullptr), nullptr);
}

// Runs the server in one network namespace and the client in another, so requests arrive from a
// real non-loopback address. The peer is refused first, then fails one sign-in, then signs in and
// uses its token for the API and for a stream path.
TEST(ManagementSlot, PeerOffTheMachineSignsInForApiAndStreams) {
  testing_support::NetworkNamespaces network(1, false);
  // Creating namespaces depends on the rights and kernel of the machine running the test, so their
  // absence skips the test instead of failing it.
  if (!network.available()) GTEST_SKIP() << "network namespaces unavailable: " << network.reason();
  testing_support::ScopedTempDir folder("api-slot-peer");
  std::unique_ptr<AttachedProxy> attached;
  // Made inside the core namespace, the server's sockets live there.
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    // Held by pointer so that construction and destruction can each happen inside a run_in call; a
    // plain local would be built in the test's own namespace.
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
    auto wrong = vp::test::curl_request(base + "/api/auth", "POST", std::string("{\"code\":\"nope\"}"), {kJson});
    // One wrong code leaves four attempts, so the count starts at five. The correct code below
    // must still work after this failure.
    EXPECT_EQ(wrong.body, "{\"success\":false,\"error\":\"Invalid code\",\"attemptsRemaining\":4}");
    auto signed_in = vp::test::curl_request(base + "/api/auth", "POST", std::string("{\"code\":\"ab12\"}"), {kJson});
    // ASSERT returns from the lambda alone, which is enough to keep the substr below away from the
    // body of a failed sign-in.
    ASSERT_EQ(signed_in.status, 200);
    // Takes the 16 characters from offset 25 of the reply as the token. The position is fixed, so
    // adding or moving a field ahead of the token in the reply breaks this test and the export
    // test below.
    const std::string bearer = "Authorization: Bearer " + signed_in.body.substr(25, 16);
    EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers", "GET", std::nullopt, {bearer}).status, 200);
    // 404 is the success here: the same path gave 401 without the token, so the request has passed
    // the gate and merely finds no such media.
    EXPECT_EQ(vp::test::curl_request(base + "/mp4/some-media", "GET", std::nullopt, {bearer}).status, 404);
  }));
  // The proxy is taken down in the namespace it was made in, while the namespaces still exist.
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] { attached.reset(); }));
}

// Queues one remote command, then asks for it with several unfit keys and finally with the
// configured one. The route must tell callers apart by key even though every request here comes
// from loopback.
TEST(ManagementSlot, InternalControlRoutesAnswerOnlyTheKeyTheHostConfigured) {
  testing_support::ScopedTempDir folder("api-slot-key");
  AttachedProxy attached(folder, "{\"control_key\":\"host-made-key-0123456789\"}");
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  const std::string next = base + "/api/internal/control/next";
  // The command has to be waiting before the refusals, so that a refused request has something it
  // could wrongly take.
  ASSERT_EQ(vp::test::curl_request(base + "/api/remote/press", "POST", std::string("{\"action\":\"up\"}"), {kJson})
                .status,
            200);
  // Trusted loopback alone is not the program: another local program or a
  // page must not take the phone's commands.
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{kJson}, {kJson, "X-Control-Key: host-made-key-012345678"}, {kJson, "X-Control-Key: "}}) {
    // The three cases are no key, the right key short of its final 9, and an empty key. The second
    // catches a comparison that accepts a prefix.
    auto refused = vp::test::curl_request(next, "POST", std::string("{}"), headers);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "{\"success\":false,\"error\":\"Only the program itself may use this route\"}");
  }
  auto taken = vp::test::curl_request(next, "POST", std::string("{}"), {kJson, "X-Control-Key: host-made-key-0123456789"});
  // Still id 1 with action "up": the three refused requests did not consume the command.
  EXPECT_EQ(taken.body, "{\"success\":true,\"command\":{\"id\":1,\"kind\":\"remote_action\",\"action\":\"up\"}}");
}

// Exports the same two providers once from the machine and once from a peer, then feeds each
// export back through the import. Passwords must appear in the first and be masked in the second,
// and neither import may change what is stored.
TEST(ManagementSlot, ExportCarriesPasswordsOnlyToTheMachineItself) {
  testing_support::NetworkNamespaces network(1, false);
  if (!network.available()) GTEST_SKIP() << "network namespaces unavailable: " << network.reason();
  testing_support::ScopedTempDir folder("api-slot-export");
  std::unique_ptr<AttachedProxy> attached;
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    attached = std::make_unique<AttachedProxy>(folder);
  }));
  ASSERT_NE(attached->proxy, nullptr);
  std::string server_address = network.peer_address(0);
  server_address = server_address.substr(0, server_address.rfind('.') + 1) + "1";
  const std::string lan = "http://" + server_address + ":" + std::to_string(attached->port);
  const std::string home = "http://127.0.0.1:" + std::to_string(attached->port);
  const std::string password = "Pa55-word-of-the-panel";

  // Declared outside the lambda because this first export is the reference for the comparisons
  // after both imports.
  std::string at_home;
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    // Each password ends in its provider's name, so the two differ. An import that put back one
    // provider's password on the other would change the final export.
    for (const char* name : {"Panel", "Other"}) {
      const std::string body = std::string("{\"name\":\"") + name +
                               "\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\",\"username\":\"u\","
                               "\"password\":\"" + password + name + "\"}";
      ASSERT_EQ(vp::test::curl_request(home + "/api/v1/providers", "POST", body, {kJson}).status, 200);
    }
    at_home = vp::test::curl_request(home + "/api/export").body;
  }));
  EXPECT_NE(at_home.find("\"password\":\"" + password + "Panel\""), std::string::npos) << at_home;
  // The note about masking belongs to masked exports, so a full one must not carry it.
  EXPECT_EQ(at_home.find("\"note\""), std::string::npos);

  std::string off_machine;
  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.peer(0), [&] {
    auto signed_in = vp::test::curl_request(lan + "/api/auth", "POST", std::string("{\"code\":\"ab12\"}"), {kJson});
    ASSERT_EQ(signed_in.status, 200);
    const std::string bearer = "Authorization: Bearer " + signed_in.body.substr(25, 16);
    auto exported = vp::test::curl_request(lan + "/api/export", "GET", std::nullopt, {bearer});
    ASSERT_EQ(exported.status, 200);
    // Copied out for the checks after the lambda. The masked text is also posted back just below,
    // exactly as it was received.
    off_machine = exported.body;
    // A backup taken off the machine and restored there keeps the passwords.
    auto restored = vp::test::curl_request(lan + "/api/import", "POST", off_machine, {kJson, bearer});
    EXPECT_EQ(restored.body, "{\"success\":true,\"providersImported\":2,\"plexServersImported\":0}");
  }));
  // Searches for the part both passwords share, so a leak of either provider's password is found.
  EXPECT_EQ(off_machine.find(password), std::string::npos) << off_machine;
  EXPECT_NE(off_machine.find("\"password\":\"********\""), std::string::npos) << off_machine;
  EXPECT_NE(off_machine.find("\"note\":\"Passwords are masked"), std::string::npos) << off_machine;

  ASSERT_TRUE(testing_support::NetworkNamespaces::run_in(network.core(), [&] {
    // Equality with the first export shows that the peer's import, whose password fields held
    // asterisks, left the real passwords in place and added no duplicate providers.
    EXPECT_EQ(vp::test::curl_request(home + "/api/export").body, at_home);
    // From the machine itself the export goes through the import unchanged.
    auto restored = vp::test::curl_request(home + "/api/import", "POST", at_home, {kJson});
    EXPECT_EQ(restored.body, "{\"success\":true,\"providersImported\":2,\"plexServersImported\":0}");
    EXPECT_EQ(vp::test::curl_request(home + "/api/export").body, at_home);
    // Destroyed here, in the core namespace where its sockets were opened.
    attached.reset();
  }));
}

// Saves a provider while a WebSocket is open and follows the frames its sync sends. The fake panel
// holds the sync at a known request, which makes it possible to check the state in the middle
// without racing it.
TEST(ManagementSlot, SavingAProviderSendsItsSyncProgressToThePushChannel) {
  testing_support::ScopedTempDir folder("api-slot-ws");
  testing_support::FakeCatalogServer panel("user", "pw");
  panel.set_catalogue({.live = 3, .vod = 2, .series = 1});
  // Set before the provider is saved, so the sync cannot slip past this request.
  panel.hold("get_live_categories");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  // Connected before the save; frames sent earlier than the connection would be missed, and the
  // first ones are checked below.
  auto [ws, head] = vp::test::ws_connect(attached.port, "/ws");
  ASSERT_GE(ws, 0);
  ASSERT_NE(head.find(" 101 "), std::string::npos) << head;

  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  const std::string body = "{\"name\":\"Panel\",\"type\":\"xtream\",\"url\":\"" + panel.base_url() +
                           "\",\"username\":\"user\",\"password\":\"pw\"}";
  // The answer comes while the sync still waits at the panel's gate.
  auto saved = vp::test::curl_request(base + "/api/v1/providers", "POST", body, {kJson});
  EXPECT_EQ(saved.body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":true}");
  // Once the panel reports a held request the sync is certainly in progress, so the status must
  // read true.
  ASSERT_TRUE(panel.wait_until_held(20000));
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/sync/status").body, "{\"is_running\":true}");
  panel.release();

  // Word of the changed providers (the save, the sync's columns) comes on
  // the same socket; the saved row's word comes before its sync's first stage.
  std::vector<std::string> events;
  // Keeps just the change notices that arrive before the first progress event. Later ones come
  // from the sync itself and are skipped, so the front entry is the notice for the saved row.
  std::vector<std::string> changes;
  bool complete = false;
  // Ends at the series stage, when no further frame can be read, or after 200 progress events, so
  // a missing message fails the checks below instead of looping on.
  while (!complete && events.size() < 200) {
    auto frame = vp::test::read_frame(ws);
    if (!frame) break;
    if (frame->payload.rfind("{\"type\":\"catalog_changed\"", 0) == 0) {
      if (events.empty()) changes.push_back(frame->payload);
      continue;
    }
    events.push_back(frame->payload);
    // Reaching "Fetching series..." is what counts as complete here; the sync may still have work
    // left after it.
    complete = frame->payload.find("\"message\":\"Fetching series...\"") != std::string::npos;
  }
  ::close(ws);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), "{\"type\":\"catalog_changed\",\"data\":{\"what\":\"providers\",\"provider_id\":\"1\"}}");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(),
            "{\"type\":\"sync_progress\",\"data\":{\"provider\":\"Panel\",\"stage\":\"Categories\",\"total\":0,"
            "\"current\":0,\"progress\":0,\"message\":\"Checking the account...\"}}");
  // Every progress event has to name its provider, since clients get them on one shared socket.
  for (const auto& event : events) EXPECT_NE(event.find("\"provider\":\"Panel\""), std::string::npos) << event;
  EXPECT_TRUE(complete) << events.back();
  // The loop stopped at the start of the series stage, so the end of the sync has to be polled
  // for.
  EXPECT_TRUE(vp::test::eventually(
      [&] { return vp::test::curl_request(base + "/api/v1/sync/status").body == "{\"is_running\":false}"; }));
}

// Saves three providers while the first one's sync is held, so the second and third arrive during
// a running sync and must be queued, not lost. A second thread searches throughout, to show that
// syncing does not block the API.
TEST(ManagementSlot, ProvidersSavedBackToBackEachSyncToCompleteWhileSearchesAreAnswered) {
  testing_support::ScopedTempDir folder("api-slot-three");
  const std::vector<std::string> names{"Alpha", "Bravo", "Charlie"};
  std::vector<std::unique_ptr<testing_support::FakeCatalogServer>> panels;
  for (const auto& name : names) {
    panels.push_back(std::make_unique<testing_support::FakeCatalogServer>("user", "pw"));
    // Thousands of channels per panel give the searches time to overlap with the syncs, and the
    // prefix makes each provider's channels findable by name later.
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
    EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers", "POST", body, {kJson}).status, 200);
    if (i == 0) {
      // Waits after the first save alone: from here a sync is known to be running, which is the
      // condition the other two saves must meet.
      ASSERT_TRUE(panels[0]->wait_until_held(20000));
    }
  }
  panels[0]->release();

  // Searches keep being answered while the providers sync one after another.
  std::atomic<bool> searching{true};
  // Written by the search thread and read by the test, hence atomic.
  std::atomic<int> answered{0}, unanswered{0};
  testing_support::JoinedThread searcher(
      [&] {
        while (searching) {
          auto found = vp::test::curl_request(base + "/api/v1/search", "POST",
                                              std::string("{\"query\":\"alp\",\"limit\":5}"), {kJson}, 20000);
          // The search reply has a space after the colon, unlike the other replies in these tests,
          // so the text must match with it. A 200 without success counts as unanswered.
          ++(found.status == 200 && found.body.find("\"success\": true") != std::string::npos ? answered
                                                                                              : unanswered);
        }
      },
      [&] { searching = false; });

  // A set, so a repeated Complete frame for one provider cannot stand in for another that never
  // finished.
  std::set<std::string> complete;
  while (complete.size() < names.size()) {
    auto frame = vp::test::read_frame(ws);
    // No frame ends the wait; the size check below then reports how many providers finished.
    if (!frame) break;
    for (const auto& name : names) {
      if (frame->payload.find("\"provider\":\"" + name + "\",\"stage\":\"Complete\"") != std::string::npos) {
        complete.insert(name);
      }
    }
  }
  ::close(ws);
  searching = false;
  // Joined before the counters are read, so a search still under way is included in them.
  searcher.join();
  EXPECT_EQ(complete.size(), names.size()) << "providers that reached Complete: " << complete.size();
  // Guards the next check: with no searches made at all, zero unanswered would prove nothing.
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(unanswered.load(), 0);
  // Each provider's channels are found once its sync has ended.
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    auto found = vp::test::curl_request(base + "/api/v1/search", "POST",
                                        "{\"query\":\"" + name + " live\",\"limit\":3,\"contentTypes\":[\"channels\"]}",
                                        {kJson});
    EXPECT_NE(found.body.find("\"providerName\":\"" + name + "\""), std::string::npos) << found.body.substr(0, 300);
  }
  EXPECT_TRUE(vp::test::eventually(
      [&] { return vp::test::curl_request(base + "/api/v1/sync/status").body == "{\"is_running\":false}"; }));
}

// Covers two ways a download can hang. The first sends headers and goes quiet, and must end by
// itself with a reported failure. The second gets no answer under a long stall limit, and must be
// ended by destroying the proxy.
TEST(ManagementSlot, AStalledDownloadSendsItsFailureAndDestroyingTheProxyEndsTheSyncInFlight) {
  testing_support::ScopedTempDir folder("api-slot-stall");
  ::setenv("CATALOG_DOWNLOAD_STALL_SECONDS", "2", 1);
  testing_support::FakeCatalogServer host("user", "pw");
  testing_support::CannedResponse stalled = testing_support::reply(200, testing_support::m3u_playlist(3));
  // The gap of 600000 ms is ten minutes, far beyond the 2 s stall limit, so the limit is what ends
  // this download.
  stalled.trickle_bytes = 8;
  stalled.trickle_delay_ms = 600000;  // the headers, then nothing
  host.script("/stalled.m3u", stalled);
  host.script("/silent.m3u", testing_support::reply(200, testing_support::m3u_playlist(3)));
  host.hold("/silent.m3u");  // takes the request and never answers
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  attached.engine().maintenance_stop = true;
  auto [ws, head] = vp::test::ws_connect(attached.port, "/ws");
  ASSERT_GE(ws, 0);

  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  // Returns the status of the save, not of the sync. Both saves answer 200 although neither
  // download can finish.
  auto save = [&](const std::string& name, const std::string& path) {
    const std::string body = "{\"name\":\"" + name + "\",\"type\":\"m3u\",\"url\":\"" + host.url(path) + "\"}";
    return vp::test::curl_request(base + "/api/v1/providers", "POST", body, {kJson}).status;
  };
  ASSERT_EQ(save("Stalled", "/stalled.m3u"), 200);
  std::string failure;
  // Skips the progress frames before the failure. If the socket runs dry, failure stays empty and
  // the comparison below fails with a readable message.
  while (failure.empty()) {
    auto frame = vp::test::read_frame(ws);
    if (!frame) break;
    if (frame->payload.find("\"stage\":\"Failed\"") != std::string::npos) failure = frame->payload;
  }
  ::close(ws);
  // The "2 s" in the message is the limit set through the environment at the top of the test.
  EXPECT_EQ(failure,
            "{\"type\":\"sync_progress\",\"data\":{\"provider\":\"Stalled\",\"stage\":\"Failed\",\"total\":0,"
            "\"current\":0,\"progress\":0,\"message\":\"The download stalled: nothing arrived for 2 s\"}}");
  // The failure is kept with the provider as well, so a client that was not on the socket can
  // still read the reason.
  const std::string listed = vp::test::curl_request(base + "/api/v1/providers").body;
  EXPECT_NE(listed.find("The download stalled: nothing arrived for 2 s"), std::string::npos) << listed;

  // A download that waits on a server that never answers: no stall time
  // would end it soon, only the proxy's destruction.
  ::setenv("CATALOG_DOWNLOAD_STALL_SECONDS", "600", 1);
  ASSERT_EQ(save("Silent", "/silent.m3u"), 200);
  // Destroying the proxy earlier could catch the sync before its request went out, and then no
  // download in flight would be tested.
  ASSERT_TRUE(host.wait_until_held(20000));
  // Run on another thread so that the test can put a limit on it. 30 s is well under the 600 s
  // stall limit, so finishing in time means the download was cancelled.
  auto destroyed = std::async(std::launch::async, [&] { attached.destroy_proxy(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "destroying the proxy waits for the download";
  // The task uses attached by reference, so it has to finish before the test goes on, even when
  // the limit above was missed.
  destroyed.wait();
  // Released only after the proxy has gone; an earlier release would let the download finish
  // normally and hide a missing cancel.
  host.release();
  ::unsetenv("CATALOG_DOWNLOAD_STALL_SECONDS");
  EXPECT_FALSE(attached.engine().running);
}

// Formats an address with %p to match the text in the log lines. How null is printed depends on
// the C library, so the expected null comes from here too and is not written out.
std::string pointer_text(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// The lines the slot writes, as the host's log receives them: the core's
// logger on standard error, nothing on standard output.
std::string registration_output(void* proxy, void* content, void* sync, void* settings) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  vod_proxy_register_management_api(proxy, content, nullptr, sync, settings);
  // Flushed before the capture ends, or lines still waiting in the proxy's log could be missing
  // from it. The proxy may be null here, as one of the cases registers on none.
  if (proxy) static_cast<vp::ProxyCore*>(proxy)->log().flush();  // the proxy's own lines too
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Times differ from run to run; without them the lines can be compared with fixed text.
  return testing_support::without_log_times(logged);
}

// Registers four times with different handles: without the engine, without the proxy, without
// settings, and with everything the test has. After the first three it also checks what the proxy
// or engine does, so the log lines are tied to real effects.
TEST(ManagementSlot, RegistrationLogsWhatItSkippedAndWhatItRegistered) {
  testing_support::ScopedTempDir folder("api-slot-lines");
  AttachedProxy attached(folder, "{}", /*attach=*/false);
  ASSERT_NE(attached.proxy, nullptr);
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);

  const std::string skipped = "[WARN][vyk_api] vod_proxy_register_management_api skipped (proxy/content/sync missing)\n";
  EXPECT_NE(registration_output(attached.proxy, attached.content, nullptr, attached.settings).find(skipped),
            std::string::npos);
  EXPECT_NE(registration_output(nullptr, attached.content, attached.sync, attached.settings).find(skipped),
            std::string::npos);
  // A skipped registration leaves nothing behind: the route is unknown and, by the next check, no
  // maintenance thread was started.
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers").status, 404);
  EXPECT_FALSE(attached.engine().maintenance_thread.joinable());

  // Without a settings store the API still serves, with the warning.
  const std::string registered = "[INFO][vyk_api] register_management_api proxy=" + pointer_text(attached.proxy) +
                                 " core=" + pointer_text(attached.proxy) + " content=" +
                                 pointer_text(attached.content) + " epg=" + pointer_text(nullptr) +
                                 " sync=" + pointer_text(attached.sync) + " settings=";
  const std::string warned =
      "[WARN][vyk_api] Management API registered without settings store; non-loopback auth settings unavailable\n";
  const std::string done = "[INFO][vyk_api] Management API routes registered\n";
  const std::string without_settings = registration_output(attached.proxy, attached.content, attached.sync, nullptr);
  // The shared prefix stops at "settings=", so the same text serves both registrations with a
  // different pointer added, null here and the real store below.
  EXPECT_NE(without_settings.find(registered + pointer_text(nullptr) + "\n"), std::string::npos) << without_settings;
  EXPECT_NE(without_settings.find(warned), std::string::npos) << without_settings;
  EXPECT_NE(without_settings.find(done), std::string::npos) << without_settings;
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/providers").body, "[]");
  EXPECT_TRUE(attached.engine().maintenance_thread.joinable());

  std::vector<std::string> proxy_log;
  // The callback is a plain C function pointer, so its lambda cannot capture; the vector travels
  // through the user pointer instead.
  vod_proxy_set_log_callback(
      attached.proxy, [](char* line, void* lines) { static_cast<std::vector<std::string>*>(lines)->push_back(line); },
      &proxy_log);
  const std::string with_settings =
      registration_output(attached.proxy, attached.content, attached.sync, attached.settings);
  // Removed before the test ends: proxy_log is declared after attached and so is destroyed first,
  // while the proxy could still log during its own teardown.
  vod_proxy_set_log_callback(attached.proxy, nullptr, nullptr);
  // The proxy prints its address as a decimal number, unlike the %p form in the slot's line, so
  // pointer_text does not fit here.
  const std::string core_line =
      "[Core] register_management_api this=" + std::to_string(reinterpret_cast<uintptr_t>(attached.proxy));
  // The address after management_api= cannot be known in advance, so the line is matched by its
  // start and its end. The ending " has_stored_callbacks=false" is 27 characters long, and the
  // size test keeps the subtraction from wrapping on shorter lines.
  EXPECT_TRUE(std::any_of(proxy_log.begin(), proxy_log.end(), [&](const std::string& line) {
    return line.rfind(core_line + " management_api=", 0) == 0 &&
           line.size() > 27 && line.compare(line.size() - 27, 27, " has_stored_callbacks=false") == 0;
  })) << ::testing::PrintToString(proxy_log);
  // The proxy's own line reaches the core's logger as well.
  EXPECT_NE(with_settings.find("[INFO][VodProxy] " + core_line + " management_api="), std::string::npos)
      << with_settings;
  EXPECT_NE(with_settings.find(registered + pointer_text(attached.settings) + "\n"), std::string::npos)
      << with_settings;
  // With a settings store present neither warning may appear, the one about settings or the one
  // about skipping.
  EXPECT_EQ(with_settings.find("[WARN][vyk_api]"), std::string::npos) << with_settings;
  EXPECT_NE(with_settings.find(done), std::string::npos) << with_settings;
}

// Both registrations share one sync engine, so the old API's cleanup and the new API's start act
// on the same maintenance thread. The thread must be running once the replacement is done.
TEST(ManagementSlot, ASecondRegistrationKeepsItsMaintenanceWhenTheFirstApiGoes) {
  testing_support::ScopedTempDir folder("api-slot-twice");
  AttachedProxy attached(folder);
  ASSERT_NE(attached.proxy, nullptr);
  ASSERT_TRUE(attached.engine().maintenance_thread.joinable());
  // The second API replaces the first one's routes; the first one's
  // destructor must not stop the maintenance the second one started.
  vod_proxy_register_management_api(attached.proxy, attached.content, nullptr, attached.sync, attached.settings);
  const std::string base = "http://127.0.0.1:" + std::to_string(attached.port);
  // An answer here shows that the routes work after the replacement, before the thread itself is
  // checked.
  EXPECT_EQ(vp::test::curl_request(base + "/api/v1/sync/status").body, "{\"is_running\":false}");
  EXPECT_TRUE(attached.engine().maintenance_thread.joinable()) << "the first API stopped the second one's maintenance";
}

}  // namespace
