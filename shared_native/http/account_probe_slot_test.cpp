/*
 * Calls the account probe through its exported C function, first against a loopback server that
 * answers by the user name in the query, then with null arguments and a port that refuses. The
 * server also records each request, which lets the first test check the URL and headers that were
 * sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"
#include "support/loopback_http_server.h"

using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {
// Copies the text before freeing it, and turns null into a visible marker so that a failed probe
// shows up as a plain mismatch.
std::string take(char* text) {
  std::string copy = text ? text : "(null)";
  zenthra_free_string(text);
  return copy;
}
}  // namespace

TEST(XtreamAccountProbe, ReturnsThePanelsAnswerWhateverItsStatus) {
  LoopbackHttpServer server([](const RecordedRequest& request) {
    CannedResponse response;
    if (request.target.find("username=good") != std::string::npos) {
      response.content_type = "application/json";
      response.body = R"({"user_info":{"auth":1}})";
    } else {
      response.status = 404;
      response.content_type = "text/html";
      response.body = "<html>not here</html>";
    }
    return response;
  });
  const std::string base = server.url("/");
  EXPECT_EQ(take(catalog_xstream_get_provider_basics(base.c_str(), "good", "p w")), R"({"user_info":{"auth":1}})");
  EXPECT_EQ(take(catalog_xstream_get_provider_basics((base + "player_api.php").c_str(), "bad", "x")),
            "<html>not here</html>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The space in the password has to travel as %20, not as a plus sign or a raw space.
  EXPECT_EQ(requests[0].target, "/player_api.php?username=good&password=p%20w");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Orvel/1.0 (tvOS)");
}

TEST(XtreamAccountProbe, NullForMissingArgumentsAndUnreachablePanels) {
  vyk::api::clear_last_error();
  // A known text is planted first, because an error slot that was empty from the start could not
  // show whether a failing probe had cleared it.
  vyk::api::set_last_error("earlier");
  EXPECT_EQ(catalog_xstream_get_provider_basics(nullptr, "u", "p"), nullptr);
  EXPECT_EQ(catalog_xstream_get_provider_basics("http://127.0.0.1:1/", nullptr, "p"), nullptr);
  // Port 1 on loopback refuses the connection at once.
  EXPECT_EQ(catalog_xstream_get_provider_basics("http://127.0.0.1:1/", "u", "p"), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "earlier");
  vyk::api::clear_last_error();
}
