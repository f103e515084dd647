// Names and texts stored through the API lose their bidirectional controls
// (U+202A..U+202E, U+2066..U+2069), which would reorder the text the lists
// draw beside them; a password is kept as typed.

#include <string>

#include "api/api_test_fixture.h"

namespace {

using api_testing::ApiFixture;

// "Ctl" RLO "Grp" and "Us" LRI "er".
const char* kOverriddenName = "Ctl\\u202eGrp";
const char* kIsolatedUser = "Us\\u2066er";

TEST_F(ApiFixture, BidiControlsLeaveStoredNamesAndTexts) {
  auto saved = call("POST", "/api/v1/providers",
                    std::string("{\"name\":\"") + kOverriddenName + "\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\"," +
                        "\"username\":\"" + kIsolatedUser + "\",\"password\":\"p\\u202eq\",\"enabled\":false}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto panel = content->find_provider("CtlGrp", "xtream");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->username, "User");
  EXPECT_EQ(panel->password, "p\xE2\x80\xAEq");

  // The same name sent again is the same provider, not a second one.
  ASSERT_EQ(call("POST", "/api/v1/providers",
                 std::string("{\"name\":\"") + kOverriddenName + "\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:8\"}")
                .status,
            200);
  EXPECT_EQ(content->get_all_providers().size(), 1u);

  auto restored = call("POST", "/api/import",
                       std::string("{\"providers\":[{\"name\":\"List\\u2067\\u202a\",\"type\":\"m3u\",\"m3u_url\":"
                                   "\"http://127.0.0.1:9/a.m3u\"}]}"));
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_TRUE(content->find_provider("List", "m3u"));

  ASSERT_EQ(call("POST", "/api/v1/settings", std::string("{\"user_agent\":\"Box\\u202e1\"}")).status, 200);
  EXPECT_EQ(settings->get("user_agent", ""), "Box1");
}

}  // namespace
