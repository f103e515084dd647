// Sign-in, home users and the resource list against the HTTPS account
// service fixture.
#include <gtest/gtest.h>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"
#include "plex/plex_fixture.h"

using namespace plex_testing;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own account_.
class PlexAccount : public ::testing::Test {
 protected:
  CorePlexAccountService account_;
  // Bound from account_, so it has to be declared after it: members are initialised in declaration
  // order.
  ScriptedPlexServer& backend_ = account_.backend();
};

}  // namespace

// Follows a sign-in from PIN creation through two unfinished polls to the token, then checks the
// recorded requests.
TEST_F(PlexAccount, PinFlowCreatesWithNumericIdAndPollsUntilLinked) {
  backend_.answer("/api/v2/pins", 201, R"({"id":1234567890,"code":"AB\"CD","clientIdentifier":"c"})");
  int polls = 0;
  backend_.route("/api/v2/pins/1234567890", [&polls](const RecordedRequest&) {
    ++polls;
    // Answers in turn with a null, an empty and a real token. The index is capped, so a fourth
    // poll would repeat the last body instead of reading past the array.
    const char* bodies[] = {R"({"id":1234567890,"authToken":null})", R"({"authToken":""})",
                            R"({"authToken":"account-token"})"};
    return testing_support::reply(200, bodies[std::min(polls, 3) - 1], "application/json");
  });

  const std::string pin = take(plex_auth_begin_pin_flow("client-7", "Product X", nullptr, ""));
  // The numeric id comes back as quoted text, ready to be passed to plex_auth_poll_token, and the
  // quote inside the code stays escaped.
  EXPECT_EQ(pin, "{\"id\": \"1234567890\", \"code\": \"AB\\\"CD\", \"verification_url\": \"" + account_.origin() +
                     "/link\"}");
  const auto created = backend_.requests_to("/api/v2/pins");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].method, "POST");
  EXPECT_EQ(created[0].body, "{}");
  EXPECT_EQ(header(created[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(created[0], "X-Plex-Client-Identifier"), "client-7");
  EXPECT_EQ(header(created[0], "X-Plex-Product"), "Product X");
  // A null version keeps the default header value, whereas the empty device text is not null and
  // so is sent as an empty header.
  EXPECT_EQ(header(created[0], "X-Plex-Version"), "1.1.0");
  EXPECT_EQ(header(created[0], "X-Plex-Device"), "");
  // No token exists yet at this stage, so the header must be missing altogether, not merely empty.
  EXPECT_EQ(header(created[0], "X-Plex-Token"), "<absent>");

  EXPECT_EQ(take(plex_auth_poll_token("client-7", "1234567890")), "<null>");  // null token: not yet linked
  EXPECT_EQ(take(plex_auth_poll_token("client-7", "1234567890")), "<null>");  // empty token
  EXPECT_EQ(take(plex_auth_poll_token("client-7", "1234567890")), "{\"token\":\"account-token\"}");
  // A null PIN id returns before any request is sent, which is why three polls are counted below
  // and not four.
  EXPECT_EQ(take(plex_auth_poll_token(nullptr, nullptr)), "<null>");
  const auto polled = backend_.requests_to("/api/v2/pins/1234567890");
  ASSERT_EQ(polled.size(), 3u);
  EXPECT_EQ(polled[0].method, "GET");
  EXPECT_EQ(header(polled[0], "X-Plex-Token"), "<absent>");
}

// The id may be a string or an integer, so 12.5 is refused; the code must be a string. A usable
// body does not help when the status is 400.
TEST_F(PlexAccount, PinAnswersThatAreNotAcceptedGiveNull) {
  const struct {
    int status;
    const char* body;
    const char* expected;
  } cases[] = {
      {200, R"({"id":"pin-9","code":"WXYZ"})", "pin-9"},  // a string id is taken too
      {201, R"({"id":12.5,"code":"WXYZ"})", nullptr},
      {201, R"({"code":"WXYZ"})", nullptr},
      {201, R"({"id":7,"code":7})", nullptr},
      {201, "not json", nullptr},
      {400, R"({"id":7,"code":"WXYZ"})", nullptr},
  };
  for (const auto& c : cases) {
    backend_.answer("/api/v2/pins", c.status, c.body);
    const std::string result = take(plex_auth_begin_pin_flow(nullptr, nullptr, nullptr, nullptr));
    if (c.expected) {
      EXPECT_NE(result.find(std::string("\"id\": \"") + c.expected + "\""), std::string::npos) << result;
    } else {
      EXPECT_EQ(result, "<null>") << c.body;
    }
  }
  // The calls above pass a null client identifier, so this is the fallback the header builder
  // supplies.
  EXPECT_EQ(header(backend_.requests().front(), "X-Plex-Client-Identifier"), "Orvel-Native-Client");

  // Polling is stricter than creation: a 201 with a valid token still gives null, though the
  // create call takes a 201.
  backend_.answer("/api/v2/pins/5", 201, R"({"authToken":"t"})");
  EXPECT_EQ(take(plex_auth_poll_token(nullptr, "5")), "<null>");  // only 200 counts
}

// The body must come back byte for byte, with its line breaks and final newline, so it cannot have
// been written anew from parsed JSON.
TEST_F(PlexAccount, HomeUsersComeBackAsReceived) {
  const std::string users = "[\n  {\"id\": 1, \"title\": \"Ann\", \"authToken\": \"u1\"},\n  {\"id\": 2}\n]\n";
  backend_.answer("/api/v2/home/users", 200, users);
  EXPECT_EQ(take(plex_auth_list_home_users("client-7", "account-token")), users);
  const auto sent = backend_.requests_to("/api/v2/home/users");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(header(sent[0], "X-Plex-Token"), "account-token");
  EXPECT_EQ(header(sent[0], "Accept"), "application/json");

  // Status and body are checked separately: first a 200 whose body is not JSON, then valid JSON
  // under a 401.
  backend_.answer("/api/v2/home/users", 200, "<html>sign in</html>");
  EXPECT_EQ(take(plex_auth_list_home_users("client-7", "account-token")), "<null>");
  backend_.answer("/api/v2/home/users", 401, "[]");
  EXPECT_EQ(take(plex_auth_list_home_users("client-7", "account-token")), "<null>");
}

// "provides" must be a string that contains "server" in lower case. "client,server" passes, while
// "Server", an array and a missing member do not.
TEST_F(PlexAccount, ResourcesAreFilteredToServers) {
  const std::string devices =
      R"([{"name":"Den","provides":"server","connections":[{"uri":"http://10.0.0.2:32400"}]},)"
      R"({"name":"Phone","provides":"client,player"},)"
      R"({"name":"Both","provides":"client,server"},)"
      R"({"name":"Caps","provides":"Server"},)"
      R"({"name":"List","provides":["server"]},)"
      R"({"name":"None"}])";
  const std::string expected =
      R"([{"name":"Den","provides":"server","connections":[{"uri":"http://10.0.0.2:32400"}]},)"
      R"({"name":"Both","provides":"client,server"}])";
  // The same devices arrive as a bare array, under "Device" and under "devices"; the three shapes
  // must give identical output.
  for (const std::string& body : {devices, R"({"MediaContainer":{"Device":)" + devices + "}}",
                                  R"({"MediaContainer":{"devices":)" + devices + "}}"}) {
    backend_.answer("/api/v2/resources", 200, body);
    EXPECT_EQ(take(plex_discovery_list_resources("client-7", "account-token")), expected) << body;
  }
  const auto sent = backend_.requests_to("/api/v2/resources");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(query_of(sent[0].target), "includeHttps=1&includeRelay=1");
  EXPECT_EQ(header(sent[0], "X-Plex-Token"), "account-token");
  EXPECT_EQ(header(sent[0], "X-Plex-Client-Identifier"), "client-7");
}

// An answer without a device list is an empty result, "[]", while a bad status or broken JSON
// gives null. Each of the three leaves its own line on stderr, so capturing has to start before
// the first call.
TEST_F(PlexAccount, ResourceFailuresAreLogged) {
  ::testing::internal::CaptureStderr();
  backend_.answer("/api/v2/resources", 200, R"({"MediaContainer":{"size":0}})");
  EXPECT_EQ(take(plex_discovery_list_resources("c", "t")), "[]");
  backend_.answer("/api/v2/resources", 401, "{}");
  EXPECT_EQ(take(plex_discovery_list_resources("c", "t")), "<null>");
  backend_.answer("/api/v2/resources", 200, "{oops");
  EXPECT_EQ(take(plex_discovery_list_resources("c", "t")), "<null>");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("No devices found in Plex resources response"), std::string::npos) << log;
  EXPECT_NE(log.find("Plex resources fetch failed: 401"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to parse Plex resources response"), std::string::npos) << log;
}

// Plex calls report failure by null alone. The text set beforehand must survive a failing call,
// because the last error belongs to other functions of the library.
TEST_F(PlexAccount, PlexCallsLeaveTheLastErrorAlone) {
  vyk::api::clear_last_error();
  vyk::api::set_last_error("earlier failure");
  backend_.answer("/api/v2/resources", 500, "{}");
  EXPECT_EQ(take(plex_discovery_list_resources("c", "t")), "<null>");
  EXPECT_STREQ(zenthra_get_last_error(), "earlier failure");
}
