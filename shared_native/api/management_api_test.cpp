/*
 * Sends requests to the management API and checks status and body, then what reached the content
 * store and the fake sync control. Calls through the fixture act as a loopback client, while
 * `serve` with `remote` acts as a peer off the machine, which needs a token from the sign-in.
 * Syncs run on threads of their own, so a test sets `hold` to keep one in flight, waits with
 * `wait_calls` until it has begun, and calls `release` to let it end. Expected bodies are mostly
 * compared whole, so a changed member order or error text fails here too.
 */
#include "api/management_api.h"

#include "api/api_test_fixture.h"
#include "api/provider_endpoints.h"

namespace {

using api_testing::ApiFixture;
using api_testing::body_of;

// One request as plain text. An empty body is still passed on as an empty string, not as an absent
// one.
struct SweepCase {
  const char* method;
  const char* path;
  const char* body;
};

// Every protected route of the table, with a request its handler accepts.
const SweepCase kProtected[] = {
    {"GET", "/api/v1/providers", ""},
    {"POST", "/api/v1/providers", "{\"name\":\"A\",\"type\":\"m3u\",\"url\":\"http://127.0.0.1:1/a.m3u\"}"},
    {"DELETE", "/api/v1/providers/4", ""},
    {"POST", "/api/v1/sync/trigger", ""},
    {"POST", "/api/import", "{\"providers\":[]}"},
    {"GET", "/api/v1/filters-info/1", ""},
    {"GET", "/api/v1/filters?provider_id=1", ""},
    {"PUT", "/api/v1/providers/1/filters", "{}"},
    {"POST", "/api/v1/search", "{\"query\":\"a\"}"},
    {"GET", "/api/v1/browse/live?provider_id=1", ""},
    {"GET", "/api/v1/series/details?id=1", ""},
    {"GET", "/api/v1/catalog/items/details?id=1", ""},
    {"GET", "/api/v1/epg/events?id=a&start=1&end=2", ""},
    {"GET", "/api/v1/epg/batch?ids=a&start=1&end=2", ""},
    {"GET", "/api/v1/catalog/location?stream_id=1", ""},
    {"GET", "/api/playback/status", ""},
    {"POST", "/api/playback/seek", "{\"seconds\":5}"},
    {"POST", "/api/play", "{\"provider\":\"P\",\"type\":\"live\",\"id\":\"1\"}"},
    {"POST", "/api/internal/control/next", ""},
    {"POST", "/api/internal/control/status", "{\"is_playing\":true}"},
};

// The refusals come in a fixed order: a foreign Origin gives 403 before any token is looked at,
// and a foreign Host only takes away the loopback trust, so the answer is 401 for a missing token.
// Both loops run before the sign-in, so no valid token exists yet.
TEST_F(ApiFixture, RouteSweepFromOffTheMachineNeedsATokenFromTheSignIn) {
  for (const auto& sweep : kProtected) {
    SCOPED_TRACE(std::string(sweep.method) + " " + sweep.path);
    // A page of another origin is refused outright, even from loopback.
    auto answer = call(sweep.method, sweep.path, std::string(sweep.body), {"Origin: http://evil.example"});
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"Cross-site request refused\"}");
    // A name that is not this server's makes a loopback request untrusted.
    auto rebound = call(sweep.method, sweep.path, std::string(sweep.body), {"Host: rebound.example"});
    EXPECT_EQ(rebound.status, 401);
    EXPECT_EQ(rebound.body, "{\"success\":false,\"error\":\"Missing or invalid authorization token\"}");
  }
  for (const auto& sweep : kProtected) {
    SCOPED_TRACE(sweep.path);
    // The made-up token has the 16 characters and the alphabet of a real one, so it is refused
    // because it was not issued and not because of its form. The error text differs from the one
    // for a missing token.
    auto answer = serve(ApiFixture::remote(sweep.method, sweep.path, sweep.body, "notatokenatall00"));
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(body_of(answer), "{\"success\":false,\"error\":\"Invalid authorization token\"}");
  }

  // The sign-in works under the same foreign Host that made the requests above untrusted, since
  // this route runs without the access check.
  auto signed_in = call("POST", "/api/auth", std::string("{\"code\":\"ab12\"}"), {"Host: rebound.example"});
  ASSERT_EQ(signed_in.status, 200);
  const std::string prefix = "{\"success\":true,\"token\":\"";
  ASSERT_EQ(signed_in.body.rfind(prefix, 0), 0u) << signed_in.body;
  const std::string token = signed_in.body.substr(prefix.size(), 16);
  // This also guards the length: with a token shorter than 16 characters the substring would take
  // in the closing quote and fail the test.
  for (char c : token) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));

  auto listed = call("GET", "/api/v1/providers", std::nullopt,
                     {"Host: rebound.example", "Authorization: Bearer " + token});
  EXPECT_EQ(listed.status, 200);
  // The empty list also shows that the sweep's POST to the providers route stored nothing: each
  // refusal came before the handler ran.
  EXPECT_EQ(listed.body, "[]");
  auto remote_list = serve(ApiFixture::remote("GET", "/api/v1/providers", "", token));
  EXPECT_EQ(remote_list.status, 200);

  // A new passcode revokes every token issued under the old one.
  settings->set("web_server_password", "zz99");
  auto revoked = serve(ApiFixture::remote("GET", "/api/v1/providers", "", token));
  EXPECT_EQ(revoked.status, 401);
}

// The same fixture calls as in the sweep, but without a foreign Origin or Host, so loopback alone
// is enough.
TEST_F(ApiFixture, TrustedLoopbackNeedsNoTokenAndRoutesEndAtSegmentBoundaries) {
  EXPECT_EQ(call("GET", "/api/v1/providers").body, "[]");
  EXPECT_EQ(call("GET", "/api/v1/providers?x=1").status, 200);
  // Two kinds of miss, both 404. The first three paths run on past a route key without a segment
  // boundary. The others do reach a known path, but with a method or a tail that nothing answers,
  // such as GET on a single provider or on the sign-in.
  const SweepCase not_routes[] = {
      {"GET", "/api/v1/providersX", ""},
      {"POST", "/api/importer", "{}"},
      {"POST", "/api/authority", "{\"code\":\"ab12\"}"},
      {"GET", "/api/v1/providers/7", ""},
      {"DELETE", "/api/v1/providers/7/filters", ""},
      {"GET", "/api/v1/providers/7/refresh", ""},
      {"GET", "/api/auth", ""},
  };
  for (const auto& path : not_routes) {
    SCOPED_TRACE(path.path);
    EXPECT_EQ(call(path.method, path.path, std::string(path.body)).status, 404);
  }
}

TEST_F(ApiFixture, RepeatedWrongPasscodesAreLimitedPerPeer) {
  // Runs one attempt short of the limit, so the answers count down from kMaxAttempts - 1 to 1 and
  // stay at status 200. "AB12" is wrong because the passcode is compared with its case.
  for (int attempt = 1; attempt < catalog::api::AccessControl::kMaxAttempts; ++attempt) {
    auto answer = call("POST", "/api/auth", std::string("{\"code\":\"AB12\"}"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"Invalid code\",\"attemptsRemaining\":" +
                               std::to_string(catalog::api::AccessControl::kMaxAttempts - attempt) + "}");
  }
  // This is attempt number kMaxAttempts, the one that locks. The trailing space makes the code
  // wrong, so the text is not trimmed before the comparison.
  auto locked = call("POST", "/api/auth", std::string("{\"code\":\"ab12 \"}"));
  EXPECT_EQ(locked.status, 429);
  EXPECT_NE(locked.body.find("\"attemptsRemaining\":0"), std::string::npos);
  // Locked out: even the right code waits.
  auto still = call("POST", "/api/auth", std::string("{\"code\":\"ab12\"}"));
  EXPECT_EQ(still.status, 429);
  EXPECT_NE(still.headers.find("Retry-After: 30"), std::string::npos) << still.headers;
  // Another peer is not affected.
  auto other = serve(ApiFixture::remote("POST", "/api/auth", "{\"code\":\"ab12\"}"));
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(body_of(other).rfind("{\"success\":true,\"token\":", 0), 0u);
}

TEST_F(ApiFixture, ProviderSaveEditDeleteAndImport) {
  // A pasted playlist link is taken apart on saving: the type becomes "xtream", the address is cut
  // before "/get.php", and username and password come from the query, with "u%40x" decoded to
  // "u@x".
  auto saved = call("POST", "/api/v1/providers",
                    std::string("{\"name\":\"Panel\",\"type\":\"XStream\",\"url\":\"http://127.0.0.1:9/get.php?"
                                "username=u%40x&password=p1&type=m3u\"}"));
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":true}");
  // The sync starts on another thread after the answer is sent, so `calls` may be read only once
  // this wait has succeeded.
  ASSERT_TRUE(sync->wait_calls(1));
  EXPECT_EQ(sync->calls[0].provider_id, 1);
  EXPECT_FALSE(sync->calls[0].force);

  auto row = content->get_provider(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->type, "xtream");
  EXPECT_EQ(row->url, "http://127.0.0.1:9");
  EXPECT_EQ(row->username, "u@x");
  EXPECT_EQ(row->password, "p1");

  // Flags the body does not carry survive an edit by id; a masked password
  // (as a remote peer's list shows it) keeps the stored one.
  content->set_provider_filter_adult(1, true);
  auto remote_list = serve(ApiFixture::remote("GET", "/api/v1/providers", "",
                                              [&] {
                                                auto a = serve(ApiFixture::remote("POST", "/api/auth",
                                                                                  "{\"code\":\"ab12\"}"));
                                                // The token starts at 25, the length of
                                                // {"success":true,"token":" and is 16 characters
                                                // long. This peer needs its own sign-in because a
                                                // remote request is never trusted by address.
                                                return body_of(a).substr(25, 16);
                                              }()));
  EXPECT_NE(body_of(remote_list).find("\"password\":\"********\""), std::string::npos);
  EXPECT_EQ(body_of(remote_list).find("p1"), std::string::npos);
  // The same list read over loopback shows the password in clear, so the mask depends on who asks
  // and is not what the store holds.
  EXPECT_NE(call("GET", "/api/v1/providers").body.find("\"password\":\"p1\""), std::string::npos);

  // The id arrives as text here and as a number in a later edit; both are accepted. Name, password
  // and enabled are the only other members sent, so type, address and flags must come from the
  // stored row. Saving a provider as disabled queues no sync.
  auto edited = call("PUT", "/api/v1/providers/1",
                     std::string("{\"id\":\"1\",\"name\":\"Renamed\",\"password\":\"********\",\"enabled\":false}"));
  EXPECT_EQ(edited.body, "{\"success\":true,\"id\":1,\"status\":\"ok\",\"syncQueued\":false}");
  row = content->get_provider(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Renamed");
  EXPECT_EQ(row->password, "p1");
  EXPECT_TRUE(row->filter_adult);
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->url, "http://127.0.0.1:9");

  // The console's extra members are stored when sent, on a new tuner and on
  // an edit.
  auto tuner = call("POST", "/api/v1/providers",
                    std::string("{\"name\":\"Tuner\",\"type\":\"hdhomerun\",\"url\":\"http://127.0.0.1:9\","
                                "\"homerun_device_id\":\"1040ABCD\",\"enabled\":false}"));
  ASSERT_EQ(tuner.status, 200);
  auto tuner_row = content->get_provider(2);
  ASSERT_TRUE(tuner_row);
  EXPECT_EQ(tuner_row->homerun_device_id, "1040ABCD");
  EXPECT_EQ(tuner_row->type, "hdhomerun");
  EXPECT_EQ(call("DELETE", "/api/v1/providers?id=2").body, "{\"success\":true}");
  call("PUT", "/api/v1/providers/1", std::string("{\"id\":1,\"is_m3u8\":true,\"filter_adult\":false}"));
  row = content->get_provider(1);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->is_m3u8);
  EXPECT_FALSE(row->filter_adult);
  EXPECT_EQ(row->name, "Renamed");

  // The first entry has an empty type and only an m3u_url, from which both the type "m3u" and the
  // address are derived. The other three cannot be stored, yet the import succeeds and lists them
  // by position counted from 1. A missing name is reported like an empty one.
  auto imported = call("POST", "/api/import",
                       std::string("{\"providers\":[{\"name\":\"3 Sports\",\"type\":\"\",\"m3u_url\":"
                                   "\"http://127.0.0.1:9/l.m3u\"},{\"name\":\"\"},{\"url\":\"x\"},5]}"));
  EXPECT_EQ(imported.body,
            "{\"success\":true,\"providersImported\":1,\"plexServersImported\":0,\"providersRefused\":["
            "{\"position\":2,\"name\":\"\",\"error\":\"name must be 1 to 200 characters without control characters\"},"
            "{\"position\":3,\"name\":\"\",\"error\":\"name must be 1 to 200 characters without control characters\"},"
            "{\"position\":4,\"name\":\"\",\"error\":\"a provider must be a JSON object\"}]}");
  const int64_t sports = content->get_provider_id("3 Sports");
  // An unknown name gives id 0 and provider 1 is the panel saved above, so anything greater than 1
  // is a row the import added.
  ASSERT_GT(sports, 1);
  EXPECT_EQ(content->get_provider(sports)->type, "m3u");
  EXPECT_EQ(content->get_provider(sports)->url, "http://127.0.0.1:9/l.m3u");
  // An entry with a usable name but a member of the wrong type fails the whole import, unlike the
  // nameless entries above, which are skipped and listed.
  EXPECT_EQ(call("POST", "/api/import", std::string("{\"providers\":[{\"name\":\"B\",\"enabled\":\"no\"}]}")).status,
            400);
  EXPECT_EQ(call("POST", "/api/import", std::string("words")).body, "{\"success\":false,\"error\":\"Invalid JSON\"}");

  // A name that starts with digits is a name, not provider 3.
  EXPECT_EQ(call("DELETE", "/api/v1/providers/3%20Sports").body, "{\"success\":true}");
  EXPECT_FALSE(content->get_provider(sports));
  EXPECT_TRUE(content->get_provider(1));
  auto missing = call("DELETE", "/api/v1/providers/Nobody");
  // A name that matches no provider resolves to no id, so it gets the same 400 as a request
  // without one, not a 404.
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"success\":false,\"error\":\"Missing provider ID\"}");
  EXPECT_EQ(call("DELETE", "/api/v1/providers?id=1").body, "{\"success\":true}");
  EXPECT_FALSE(content->get_provider(1));
}

TEST_F(ApiFixture, SyncTriggerRunsOneAtATime) {
  // The ids are given in order from 1, so the "id=3" used below names a provider that exists.
  for (const char* name : {"One", "Two", "Three"}) {
    content->create_or_get_provider(name, "xtream", "http://127.0.0.1:9", "u", "p");
  }
  sync->hold = true;
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger?force=1").status, 200);
  ASSERT_TRUE(sync->wait_calls(1));
  // Without an id the trigger asks for every provider, which the sync control receives as -1.
  EXPECT_EQ(sync->calls[0].provider_id, -1);
  EXPECT_TRUE(sync->calls[0].force);
  // Only some spellings count as forced: "1" did above, while "TRUE" does not. The request is
  // therefore a plain one and is refused instead of queued, and the later call with the same query
  // arrives with force false.
  auto refused = call("POST", "/api/v1/sync/trigger?id=3&force=TRUE");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, "{\"success\":false,\"error\":\"Sync already in progress\"}");
  sync->release();
  // `release` only lets the held sync go on; the run is over a little later. A plain trigger sent
  // before that would still get 409.
  ASSERT_TRUE(vp::test::eventually([&] { return !api->sync_running(); }));
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger?id=3&force=TRUE").status, 200);
  ASSERT_TRUE(sync->wait_calls(2));
  EXPECT_EQ(sync->calls[1].provider_id, 3);
  EXPECT_FALSE(sync->calls[1].force);
  // No run of the API is in flight now. A pass that the engine started by itself blocks a plain
  // trigger just the same.
  sync->engine_running = true;
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger").body, "{\"success\":false,\"error\":\"Sync already in progress\"}");
}

// A forced trigger asks for the lists again (the caches were just cleared):
// during another sync it is queued and runs after it, once however often it
// is asked; a plain one is still refused.
TEST_F(ApiFixture, AForcedTriggerDuringASyncRunsAfterIt) {
  for (const char* name : {"One", "Two"}) content->create_or_get_provider(name, "xtream", "http://127.0.0.1:9", "u", "p");
  sync->hold = true;
  ASSERT_EQ(call("POST", "/api/v1/sync/trigger?id=1").status, 200);
  ASSERT_TRUE(sync->wait_calls(1));
  for (int i = 0; i < 2; ++i) {
    auto queued = call("POST", "/api/v1/sync/trigger?force=true");
    EXPECT_EQ(queued.status, 200);
    EXPECT_EQ(queued.body, "{\"success\":true,\"queued\":true}");
  }
  // The provider is looked up before anything is queued, so an unknown id gets 404 even when
  // forced and while another sync runs.
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger?id=999999&force=true").status, 404);
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger?id=2").status, 409);
  sync->release();
  ASSERT_TRUE(sync->wait_calls(2));
  // The size check below means something only once nothing is running or queued; before that, a
  // surplus sync might still be on its way.
  ASSERT_TRUE(vp::test::eventually([&] { return !api->sync_running(); }));
  // The sync threads append to `calls` under this mutex, so the test takes it as well to read the
  // list.
  std::lock_guard lock(sync->mutex);
  ASSERT_EQ(sync->calls.size(), 2u);
  EXPECT_EQ(sync->calls[1].provider_id, -1);
  EXPECT_TRUE(sync->calls[1].force);
  EXPECT_EQ(sync->finished.load(), 2);
}

TEST_F(ApiFixture, ProvidersSavedDuringASyncAreEachSyncedAfterIt) {
  auto save = [&](const std::string& name) {
    return call("POST", "/api/v1/providers",
                "{\"name\":\"" + name +
                    "\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\",\"username\":\"u\",\"password\":\"p\"}")
        .status;
  };
  sync->hold = true;
  ASSERT_EQ(save("One"), 200);
  ASSERT_TRUE(sync->wait_calls(1));
  ASSERT_EQ(save("Two"), 200);
  ASSERT_EQ(save("Three"), 200);
  ASSERT_EQ(save("Two"), 200);  // saved again while it waits: still one sync
  // An explicit trigger is still refused, so the caller can say so.
  EXPECT_EQ(call("POST", "/api/v1/sync/trigger").body, "{\"success\":false,\"error\":\"Sync already in progress\"}");
  sync->release();
  ASSERT_TRUE(sync->wait_calls(3));
  ASSERT_TRUE(vp::test::eventually([&] { return !api->sync_running(); }));
  std::lock_guard lock(sync->mutex);
  ASSERT_EQ(sync->calls.size(), 3u);
  // The waiting syncs run in the order of the first save: ids 1, 2, 3. Saving "Two" again neither
  // adds a call nor moves it behind "Three".
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sync->calls[i].provider_id, int64_t(i + 1));
    EXPECT_FALSE(sync->calls[i].force);
  }
  EXPECT_EQ(sync->finished.load(), 3);
}

TEST_F(ApiFixture, AProviderSavedDuringTheEnginesOwnPassIsSyncedWhenItEnds) {
  sync->engine_running = true;
  ASSERT_EQ(call("POST", "/api/v1/providers",
                 std::string("{\"name\":\"Late\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\","
                             "\"username\":\"u\",\"password\":\"p\"}"))
                .status,
            200);
  // The queued run is seen asking whether the pass is over, then it ends.
  const int asked = sync->running_asked.load();
  // The count is read after the save has answered, so further questions come from the waiting run.
  // Seeing at least three more shows that it keeps asking and does not give up after one look.
  ASSERT_TRUE(vp::test::eventually([&] { return sync->running_asked.load() > asked + 2; }));
  sync->engine_running = false;
  ASSERT_TRUE(sync->wait_calls(1));
  std::lock_guard lock(sync->mutex);
  EXPECT_EQ(sync->calls[0].provider_id, 1);
  // The fake notes whether the engine's pass was still on when the sync was called, which would
  // mean that the queued run had not waited for its end.
  EXPECT_FALSE(sync->calls[0].engine_was_running);
}

TEST_F(ApiFixture, MaintenanceRunsWhileTheApiLivesAndDestructionJoinsRuns) {
  EXPECT_TRUE(sync->maintenance);
  sync->hold = true;
  const int64_t id = content->create_or_get_provider("Panel", "xtream", "http://127.0.0.1:9", "u", "p");
  EXPECT_EQ(call("POST", "/api/v1/providers/" + std::to_string(id) + "/refresh").status, 200);
  ASSERT_TRUE(sync->wait_calls(1));
  // The release comes from a second thread because dropping the API blocks this one until the held
  // run has ended.
  std::thread releaser([&] { sync->release(); });
  server->stop();
  routes.clear();
  // The server, the route handlers and the fixture each hold the API, so the destructor runs only
  // when the last of them lets go. That is why all three are dropped before the checks.
  api.reset();
  server.reset();  // the last references: the API goes, joining its run
  EXPECT_FALSE(sync->maintenance);
  // Checked without waiting: the destructor has joined the run, so the count is already final.
  EXPECT_EQ(sync->finished.load(), 1);
  releaser.join();
  server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
}

TEST_F(ApiFixture, ASyncThreadIsNeverTheLastHolderOfTheApi) {
  // The sink runs on the sync thread while the API's holders drop it. Were
  // the sink to hold the API, its destructor would run there and join the
  // very thread it runs on.
  auto control = std::make_shared<api_testing::FakeSync>();
  control->hold = true;
  // A second API beside the fixture's, on the same stores but with its own sync control and no
  // server, so the test decides alone who holds it.
  auto own = catalog::api::ManagementApi::create(content.get(), epg.get(), settings.get(), control);
  std::weak_ptr<catalog::api::ManagementApi> weak = own;
  std::atomic<bool> gone_in_sink{false};
  own->set_event_sink([&](const std::string&) {
    // The sink keeps the sync thread busy until the API has no holder left. A weak pointer expires
    // before the destructor body runs, so this comes true while the destructor is already waiting
    // for this very thread.
    gone_in_sink = vp::test::eventually([&] { return weak.expired(); });
  });
  {
    // The handlers in this table hold shared references to the API. They must be gone at the end
    // of this block, or `own.reset()` below would not drop the last one and the sink would wait in
    // vain.
    auto own_routes = own->routes();
    vp::HttpRequest request;
    request.method = "POST";
    request.path = "/api/v1/sync/trigger";
    // A POST with any other content type is answered 415 before the handler, and no sync would
    // start.
    request.headers["content-type"] = "application/json";
    request.remote_addr = "127.0.0.1";
    request.is_loopback = true;
    for (const auto& route : own_routes) {
      if (route.key == "/api/v1/sync/trigger") {
        EXPECT_EQ(route.handler(request).status, 200);
      }
    }
  }
  ASSERT_TRUE(control->wait_calls(1));
  control->release();
  // Returning from here means the run is joined, so the locals that the sink captured by reference
  // are no longer in use.
  own.reset();  // waits for the run, whose sink sees the API gone
  EXPECT_TRUE(gone_in_sink);
  EXPECT_EQ(control->finished.load(), 1);
}

TEST(ProviderNormalization, PanelLinksAndDerivedTypes) {
  struct Case {
    const char* type;
    const char* url;
    const char* m3u_url;
    const char* username;
    const char* want_type;
    const char* want_url;
    const char* want_username;
  };
  // Row 1 matches "Get.php" and cuts at the first one, not at the "get.php?" inside the query. Row
  // 2 shows that the all-capitals form is not taken for a panel link, so address and username stay
  // as they are. In row 3 a username already given wins over the one in the link. The last two
  // rows have no type: an m3u_url alone makes it "m3u", a plain address "xtream".
  const Case cases[] = {
      {"xtream", "http://h:8080/Get.php?username=a&next=get.php?", "", "", "xtream", "http://h:8080", "a"},
      {"xtream", "http://h/GET.PHP?username=a", "", "", "xtream", "http://h/GET.PHP?username=a", ""},
      {"XSTREAM", "http://h/get.php?username=a&password=b", "", "kept", "xtream", "http://h", "kept"},
      {"", "", "http://h/l.m3u", "", "m3u", "http://h/l.m3u", ""},
      {"", "http://h", "", "", "xtream", "http://h", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    catalog::content::ProviderRecord record;
    record.type = c.type;
    record.url = c.url;
    record.m3u_url = c.m3u_url;
    record.username = c.username;
    catalog::api::normalize_provider(record);
    EXPECT_EQ(record.type, c.want_type);
    EXPECT_EQ(record.url, c.want_url);
    EXPECT_EQ(record.username, c.want_username);
  }
}

}  // namespace

namespace {

// Drops the leading id of each object so that exports can be compared across stores:
// {"id":12,"name":"A"} becomes {"name":"A"}. It relies on the id being the first member and on a
// comma following it.
std::string without_ids(std::string text) {
  for (size_t at = text.find("{\"id\":"); at != std::string::npos; at = text.find("{\"id\":", at + 1)) {
    text.erase(at + 1, text.find(',', at) - at);
  }
  return text;
}

TEST_F(ApiFixture, ExportImportAndExportAgainGiveTheSameProviders) {
  EXPECT_EQ(call("GET", "/api/export").body, "{\"success\":true,\"providers\":[]}");
  catalog::content::ProviderRecord panel;
  // The quotes in the name and the "&" in the password check that the text survives JSON escaping
  // in both directions.
  panel.name = "Panel \"A\"";
  panel.type = "xtream";
  panel.url = "http://127.0.0.1:9";
  panel.username = "u";
  panel.password = "p&ss";
  panel.filter_adult = true;
  panel.epg_enabled = false;
  const int64_t panel_id = content->create_or_get_provider_struct(panel);
  catalog::content::ProviderRecord list;
  list.name = "List";
  list.type = "m3u";
  list.url = list.m3u_url = "http://127.0.0.1:9/l.m3u8";
  list.is_m3u8 = true;
  list.enabled = false;
  content->create_or_get_provider_struct(list);
  catalog::content::ProviderRecord tuner;
  tuner.name = "Tuner";
  tuner.type = "hdhomerun";
  tuner.homerun_device_id = "1234ABCD";
  content->create_or_get_provider_struct(tuner);
  const std::string live = "[{\"stream_id\":1,\"name\":\"One\",\"category_id\":\"1\"}]";
  content->ingest_xtream_live(panel_id, live.data(), live.size());
  // The ingest gives the panel a live generation. It would not survive if the import deleted the
  // row and made a new one, so it is compared again after the restore.
  const int64_t generation = content->get_provider(panel_id)->live_generation;

  const std::string first = call("GET", "/api/export").body;
  // Pins the exact columns and their order, including the false flags and empty texts, since a
  // column left out of the export could not be restored.
  EXPECT_NE(first.find("{\"id\":1,\"name\":\"Panel \\\"A\\\"\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\","
                       "\"username\":\"u\",\"password\":\"p&ss\",\"m3u_url\":\"\",\"xmltv_url\":\"\",\"enabled\":true,"
                       "\"epg_enabled\":false,\"is_m3u8\":false,\"filter_adult\":true,\"vod_enabled\":true,\"homerun_device_id\":\"\"}"),
            std::string::npos)
      << first;

  // Restoring over the same store rewrites in place: same ids, generations kept.
  auto edited = *content->get_provider(panel_id);
  edited.url = "http://127.0.0.1:8";
  edited.filter_adult = false;
  content->update_provider(edited);
  // The answer has no "providersRefused" member, which appears only when an entry was refused.
  EXPECT_EQ(call("POST", "/api/import", first).body,
            "{\"success\":true,\"providersImported\":3,\"plexServersImported\":0}");
  // Equality to the byte shows that the changed address and flag were set back and that the ids
  // did not move.
  EXPECT_EQ(call("GET", "/api/export").body, first);
  EXPECT_EQ(content->get_provider(panel_id)->live_generation, generation);

  // Into an empty store: the same providers under new ids.
  for (const auto& row : content->get_all_providers()) content->prune_provider(row.id);
  EXPECT_EQ(call("POST", "/api/import", first).body,
            "{\"success\":true,\"providersImported\":3,\"plexServersImported\":0}");
  const std::string again = call("GET", "/api/export").body;
  // The ids in the backup are not reused: entries are matched by name, and in an emptied store
  // each becomes a new row. Apart from the ids the two exports must agree.
  EXPECT_NE(again, first);
  EXPECT_EQ(without_ids(again), without_ids(first));
}

TEST_F(ApiFixture, ImportIsWholeOrNothingAndKeepsWhatTheBackupLeavesOut) {
  catalog::content::ProviderRecord panel;
  panel.name = "Panel";
  panel.type = "xtream";
  panel.url = "http://127.0.0.1:9";
  panel.password = "secret";
  panel.filter_adult = true;
  const int64_t id = content->create_or_get_provider_struct(panel);

  // The first entry is valid and the second is not, because "enabled" is a text. Storing entries
  // one by one while reading would leave "New" behind.
  const std::string bad_second =
      "{\"providers\":[{\"name\":\"New\",\"type\":\"m3u\",\"url\":\"http://127.0.0.1:9/n.m3u\"},"
      "{\"name\":\"Panel\",\"type\":\"xtream\",\"enabled\":\"yes\"}]}";
  auto refused = call("POST", "/api/import", bad_second);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.rfind("{\"success\":false,\"error\":\"Invalid provider in backup: ", 0), 0u) << refused.body;
  EXPECT_EQ(content->get_provider_id("New"), 0);

  // Only the members present overwrite; a name given twice is stored once.
  auto merged = call("POST", "/api/import",
                     std::string("{\"providers\":[{\"name\":\"Panel\",\"type\":\"XStream\",\"enabled\":false},"
                                 "{\"name\":\"Panel\",\"type\":\"xtream\",\"username\":\"me\"},"
                                 "{\"name\":\"\"},{\"type\":\"m3u\"},7]}"));
  // Two entries named "Panel" count as two imported although they end in one row, the second
  // merged over the first. So the row has enabled from one and username from the other, while
  // password, address and adult filter stay from before.
  EXPECT_EQ(merged.body,
            "{\"success\":true,\"providersImported\":2,\"plexServersImported\":0,\"providersRefused\":["
            "{\"position\":3,\"name\":\"\",\"error\":\"name must be 1 to 200 characters without control characters\"},"
            "{\"position\":4,\"name\":\"\",\"error\":\"name must be 1 to 200 characters without control characters\"},"
            "{\"position\":5,\"name\":\"\",\"error\":\"a provider must be a JSON object\"}]}");
  ASSERT_EQ(content->get_all_providers().size(), 1u);
  auto row = content->get_provider(id);
  EXPECT_FALSE(row->enabled);
  EXPECT_EQ(row->username, "me");
  EXPECT_EQ(row->password, "secret");
  EXPECT_EQ(row->url, "http://127.0.0.1:9");
  EXPECT_TRUE(row->filter_adult);
  // A backup without a "providers" member is an empty one, not an error.
  EXPECT_EQ(call("POST", "/api/import", std::string("{}")).body,
            "{\"success\":true,\"providersImported\":0,\"plexServersImported\":0}");
}

}  // namespace
