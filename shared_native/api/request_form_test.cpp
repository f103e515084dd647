// What a web page of another site can make a browser send, against every
// route that changes state, on the real server: nothing is queued, stored or
// started. The console's own requests (JSON from its own origin) still work.

#include "api/api_test_fixture.h"

namespace {

using api_testing::ApiFixture;

// Every route that changes state, as a GET would name it (a link, an image
// tag, a navigation) and with a body that would be accepted as JSON.
struct ChangingRoute {
  const char* path;
  const char* body;
  bool get_reads = false;  // the same path's GET is a read (a list), which changes nothing
};
const ChangingRoute kChanging[] = {
    {"/api/playback/stop", "{}"},
    {"/api/playback/play-pause", "{}"},
    {"/api/playback/seek?seconds=30", "{\"seconds\":30}"},
    {"/api/v1/playback/play", "{}"},
    {"/api/v1/playback/pause", "{}"},
    {"/api/v1/playback/stop", "{}"},
    {"/api/play?provider=P&type=live&id=1", "{\"provider\":\"P\",\"type\":\"live\",\"id\":\"1\"}"},
    {"/api/play-episode", "{\"provider\":\"P\",\"series_id\":\"1\",\"episode_id\":\"2\"}"},
    {"/api/remote/press?action=up", "{\"action\":\"up\"}"},
    {"/api/hide-instructions", "{\"hide\":true}"},
    {"/api/shutdown", "{}"},
    {"/api/v1/sync/trigger?id=1", "{}"},
    {"/api/v1/providers", "{\"name\":\"Hostile\",\"type\":\"m3u\",\"url\":\"http://127.0.0.1:1/h.m3u\"}", true},
    {"/api/v1/providers/1/refresh", "{}", true},
    {"/api/v1/settings", "{\"user_agent\":\"Hostile\"}", true},
    {"/api/import", "{\"providers\":[{\"name\":\"Hostile\",\"type\":\"m3u\",\"url\":\"http://127.0.0.1:1/h\"}]}"},
    {"/api/internal/control/next", "{}"},
    {"/api/internal/control/status", "{\"is_playing\":true,\"item_name\":\"Hostile\"}"},
};

class RequestFormTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    catalog::content::ProviderRecord panel;
    panel.name = "Panel";
    panel.type = "m3u";
    panel.url = "http://127.0.0.1:9/p.m3u";
    content->create_or_get_provider_struct(panel);
    catalog::api::ControlStatus status;
    status.is_playing = true;
    status.item_name = "Mine";
    api->control_queue().set_status(status);
    api->enqueue_control_command(catalog::api::ControlCommand{0, "remote_action", "left"});
  }

  // Nothing a refused request could have changed has changed.
  void expect_untouched() {
    EXPECT_EQ(content->get_all_providers().size(), 1u);
    EXPECT_EQ(settings->get("user_agent", ""), "");
    EXPECT_FALSE(api->sync_running());
    {
      std::lock_guard lock(sync->mutex);
      EXPECT_TRUE(sync->calls.empty());
    }
    ASSERT_TRUE(api->control_queue().status());
    EXPECT_EQ(api->control_queue().status()->item_name, "Mine");
    // The phone's command is still there, and nothing joined it.
    auto first = api->control_queue().next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action, "left");
    EXPECT_FALSE(api->control_queue().next());
  }
};

TEST_F(RequestFormTest, NoLinkFormOrOtherSitesPageChangesAnything) {
  const std::string key = control_key_header();
  for (const auto& route : kChanging) {
    SCOPED_TRACE(route.path);
    // A link, an image tag or a navigation: a GET, with or without the key.
    const bool internal = std::string_view(route.path).starts_with("/api/internal/");
    if (!route.get_reads) {
      EXPECT_EQ(call("GET", route.path).status, internal ? 403 : 405);
      EXPECT_EQ(call("GET", route.path, std::nullopt, {key}).status, 405);
    }
    // A form or a no-cors fetch can send only these types, even with a body
    // that reads as JSON.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x"}) {
      auto answer = call("POST", route.path, std::string(route.body), {std::string("Content-Type: ") + type, key});
      EXPECT_EQ(answer.status, 415) << type;
      EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"Send the body as Content-Type: application/json\"}");
    }
    // What a browser marks as sent for a page of another origin, also with
    // the right type (a site that got a preflight through elsewhere).
    for (const char* mark : {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Site: same-site", "Origin: http://127.0.0.2:8000",
                             "Origin: null", "Referer: http://127.0.0.2:8000/page.html",
                             "Referer: http://127.0.0.1:1/"}) {
      auto answer = call("POST", route.path, std::string(route.body), {"Content-Type: application/json", key, mark});
      EXPECT_EQ(answer.status, 403) << mark;
      EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"Cross-site request refused\"}") << mark;
    }
  }
  expect_untouched();
}

TEST_F(RequestFormTest, OnlyTheProgramTakesCommandsOrPostsThePlayerState) {
  const std::string next = "/api/internal/control/next";
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {"X-Control-Key: " + api->control_key().substr(1)}, {"X-Control-Key: "}}) {
    auto refused = call("POST", next, std::string("{}"), headers);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "{\"success\":false,\"error\":\"Only the program itself may use this route\"}");
  }
  // A phone with its token is not the program either.
  auto signed_in = serve(ApiFixture::remote("POST", "/api/auth", "{\"code\":\"ab12\"}"));
  const std::string token = api_testing::body_of(signed_in).substr(25, 16);
  EXPECT_EQ(serve(ApiFixture::remote("POST", next, "{}", token)).status, 403);
  EXPECT_EQ(serve(ApiFixture::remote("POST", "/api/internal/control/status", "{\"is_playing\":false}", token)).status,
            403);
  expect_untouched();
}

TEST_F(RequestFormTest, TheConsolesOwnRequestsStillWork) {
  const std::string own = "http://127.0.0.1:" + std::to_string(server->port());
  const std::vector<std::string> page = {"Content-Type: application/json; charset=utf-8", "Origin: " + own,
                                         "Referer: " + own + "/?code=ab12", "Sec-Fetch-Site: same-origin"};
  EXPECT_EQ(call("POST", "/api/auth", std::string("{\"code\":\"ab12\"}"), page).status, 200);
  EXPECT_EQ(call("POST", "/api/remote/press", std::string("{\"action\":\"up\"}"), page).body,
            "{\"success\":true,\"queued\":true}");
  EXPECT_EQ(call("POST", "/api/v1/playback/pause", std::string("{}"), page).status, 200);
  EXPECT_EQ(call("DELETE", "/api/v1/providers/Panel", std::nullopt, {"Origin: " + own}).status, 200);
  EXPECT_EQ(content->get_all_providers().size(), 0u);
  // A typed address or a bookmark.
  auto typed = call("GET", "/", std::nullopt, {"Sec-Fetch-Site: none"});
  EXPECT_EQ(typed.status, 200);
  EXPECT_NE(typed.body.find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_EQ(call("GET", "/api/playback/status", std::nullopt, {"Referer: " + own + "/"}).status, 200);
}

}  // namespace
