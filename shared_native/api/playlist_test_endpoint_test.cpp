// The playlist test route on the real server: what it answers the UI, and
// that it fetches nothing for a peer off the machine or for an address that
// is not a web address.

#include "api/api_test_fixture.h"
#include "support/fake_catalog_server.h"
#include "support/loopback_http_server.h"

namespace {

using api_testing::ApiFixture;
using api_testing::body_of;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;

class PlaylistTestRoute : public ApiFixture {
 protected:
  // Joins status and body into one text, so a single comparison checks both. The address goes into
  // the JSON unescaped and must hold no quotes or backslashes.
  std::string test(const std::string& url) {
    const auto answer = call("POST", "/api/v1/playlist/test", "{\"url\":\"" + url + "\",\"headers\":{\"X-Test\":\"1\"}}");
    return std::to_string(answer.status) + " " + answer.body;
  }
  // Paths other than /list.m3u get the same 17-byte text. /gone.m3u sends it with a 404, which
  // shows that an error answer's body is not counted.
  LoopbackHttpServer playlists{[](const testing_support::RecordedRequest& request) {
    CannedResponse answer;
    answer.body = request.target == "/list.m3u" ? testing_support::m3u_playlist(4) : "no playlist here\n";
    if (request.target == "/gone.m3u") answer.status = 404;
    return answer;
  }};
};

TEST_F(PlaylistTestRoute, AnswersWhatTheHeadOfThePlaylistHolds) {
  // The leading 200 is the route's own status; the one inside the JSON is the playlist server's.
  EXPECT_EQ(test(playlists.url("/list.m3u")),
            "200 {\"status\":200,\"error\":\"\",\"entry\":true,\"length\":" +
                std::to_string(testing_support::m3u_playlist(4).size()) + ",\"bytes\":" +
                std::to_string(testing_support::m3u_playlist(4).size()) + "}");
  EXPECT_EQ(test(playlists.url("/notes.m3u")),
            "200 {\"status\":200,\"error\":\"\",\"entry\":false,\"length\":17,\"bytes\":17}");
  EXPECT_EQ(test(playlists.url("/gone.m3u")), "200 {\"status\":404,\"error\":\"\",\"entry\":false,\"length\":0,\"bytes\":0}");
  EXPECT_NE(test("http://127.0.0.1:9/list.m3u").find("{\"status\":0,\"error\":\"Couldn"), std::string::npos);
  // Three, not four: the last address names another port, so its request never reaches this
  // server.
  ASSERT_EQ(playlists.requests().size(), 3u);
  EXPECT_EQ(playlists.requests()[0].headers.at("x-test"), "1");
}

TEST_F(PlaylistTestRoute, FetchesNothingForOtherPeersOrAddresses) {
  auto signed_in = serve(ApiFixture::remote("POST", "/api/auth", "{\"code\":\"ab12\"}"));
  // The token is cut out by position, 16 characters from offset 25, so this depends on the exact
  // layout of the sign-in answer.
  const std::string token = body_of(signed_in).substr(25, 16);
  const std::string body = "{\"url\":\"" + playlists.url("/list.m3u") + "\"}";
  // The peer is signed in, so the 403 comes from the route's loopback check and not from a missing
  // token.
  EXPECT_EQ(serve(ApiFixture::remote("POST", "/api/v1/playlist/test", body, token)).status, 403);
  EXPECT_EQ(test("file:///etc/passwd").substr(0, 4), "400 ");
  EXPECT_EQ(call("POST", "/api/v1/playlist/test", "[1]").status, 400);
  EXPECT_EQ(call("GET", "/api/v1/playlist/test").status, 404);
  // The remote peer named a list this server would have served, so an empty record shows the
  // refusal came before the fetch.
  EXPECT_TRUE(playlists.requests().empty());
}

}  // namespace
