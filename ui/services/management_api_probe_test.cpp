// The readiness probe of the management API against a scripted server on
// loopback: which answers pass, the texts of the two refusals, and the
// request it sends.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include "clock/clock.h"
#include "rest/rest_client.h"
#include "services/management_api_probe.h"
#include "support/loopback_http_server.h"
#include "ui_support/worker_test_support.h"

namespace app {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::reply;

// Runs each scripted answer through the real client and then checks what the server received, so
// the request is verified for refused answers as well.
TEST(ManagementApiProbeTest, A404OrABodyThatIsNotJsonFailsAndAnythingElsePasses) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: passes
  };
  // The leading line break is trimmed before quoting. Then "<html>" has 6 characters, the escaped
  // line break 2 and "<body>" 6, together 14, which leaves room for 106 of the 200 x within the
  // limit of 120.
  const std::string html = "\r\n<html>\n<body>" + std::string(200, 'x');
  const Case cases[] = {
      {200, R"({"success":false})", ""},
      {401, R"(  ["unauthorized"])", ""},
      {500, "", ""},
      {204, "", ""},
      {404, R"({"error":"Not Found"})", "management API route probe failed: POST /api/auth returned 404 on port "},
      {200, html,
       "management API route probe returned non-JSON response (status=200, body=\"<html>\\n<body>" +
           std::string(120 - 14, 'x') + "\")"},
      {403, "Forbidden", "returned non-JSON response (status=403, body=\"Forbidden\")"},
  };
  QNetworkAccessManager network;
  toolkit::RealClock clock;
  toolkit::RestClient rest(network, clock);
  for (const Case& c : cases) {
    // A new server for each case, so its list of requests starts empty and the count of one below
    // also shows that the probe does not retry.
    LoopbackHttpServer server([&c](const testing_support::RecordedRequest&) { return reply(c.status, c.body); });
    const std::string error = testing::errorOf(assertManagementApiReady(rest, server.port()));
    if (c.error.empty()) {
      EXPECT_EQ(error, "<no error>") << c.status << " " << c.body;
    } else {
      // rfind with position 0 can match only at the start, so this checks the prefix.
      EXPECT_EQ(error.rfind("NativeVodProxy: ", 0), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/auth");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  }
}

TEST(ManagementApiProbeTest, NobodyListeningFailsTheProbe) {
  QNetworkAccessManager network;
  toolkit::RealClock clock;
  toolkit::RestClient rest(network, clock);
  int port = 0;
  {
    // The server lives only in this block. Its port number outlasts it, which gives a port that
    // was just valid and now has no listener.
    LoopbackHttpServer gone;
    port = gone.port();
  }
  EXPECT_NE(testing::errorOf(assertManagementApiReady(rest, port)), "<no error>");
}

}  // namespace
}  // namespace app
