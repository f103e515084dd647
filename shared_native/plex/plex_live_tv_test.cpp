// DVRs, channels, guides and tuning against a scripted media server.
#include <gtest/gtest.h>

#include <atomic>

#include "frame/vyk_functions.h"
#include "http/transfer_policy.h"
#include "plex/plex_fixture.h"

using namespace plex_testing;

namespace {

constexpr const char* kToken = "live-token";

// GoogleTest builds a new fixture for each test, so routes, recorded requests and the poll count
// start afresh. `url_` is initialised from `server_` and therefore has to be declared after it.
class PlexLiveTv : public ::testing::Test {
 protected:
  std::string last_target() const {
    const auto requests = server_.requests();
    // The placeholder turns "no request was sent" into a readable mismatch, where back() on an
    // empty list would be undefined.
    return requests.empty() ? "<none>" : requests.back().target;
  }
  // Answers the background-session polls with `answers` in turn, then with
  // an empty container.
  void script_polls(std::vector<std::string> answers) {
    // The handler runs after script_polls() has returned, so it holds its own copy of the answers.
    server_.route("/status/sessions/background", [this, answers](const RecordedRequest&) {
      // The count runs on over the whole test and does not restart with each tune: a second tune
      // continues with the next unused answer.
      const size_t n = polls_++;
      return testing_support::reply(200, n < answers.size() ? answers[n] : R"({"MediaContainer":{}})",
                                    "application/json");
    });
  }
  std::string tune(const char* channel = "5001") { return take(plex_livetv_tune(url_.c_str(), kToken, "12", channel)); }

  ScriptedPlexServer server_;
  const std::string url_ = server_.url();
  // Atomic because tune() blocks the test's thread while it waits for the reply, so the handler
  // that counts must run on another one.
  std::atomic<size_t> polls_{0};
};

// The value of a string member of a compact result.
std::string member_text(const std::string& json, const std::string& name) {
  // Relies on the compact form, with no blank after the colon. The value ends at the next quote,
  // so this suits identifiers, paths and URLs but not text with escaped quotes.
  const std::string marker = "\"" + name + "\":\"";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return "<absent>";
  // In {"a":"xy"} the marker for "a" starts at 1 and is 5 long, so the value starts at 6. The
  // closing quote is at 8, and 8 - 1 - 5 gives the length 2.
  return json.substr(at + marker.size(), json.find('"', at + marker.size()) - at - marker.size());
}

}  // namespace

// The steps build on each other: answers set later replace earlier ones for the same path, so
// moving a block changes what the blocks after it see.
TEST_F(PlexLiveTv, DvrsChannelsAndGuides) {
  // The blanks after the colons are deliberate test data: they would disappear if the body were
  // re-serialised on its way back.
  const std::string dvrs = "{\"MediaContainer\": {\"Dvr\": [{\"key\": \"12\"}]}}";
  server_.answer("/livetv/dvrs", 200, dvrs);
  EXPECT_EQ(take(plex_livetv_list_dvrs(url_.c_str(), kToken)), dvrs);
  EXPECT_EQ(header(server_.requests().back(), "X-Plex-Token"), kToken);

  server_.answer("/livetv/dvrs/12/channels", 200, R"({"MediaContainer":{"Channel":[]}})");
  EXPECT_EQ(take(plex_livetv_list_channels(url_.c_str(), kToken, "12")), R"({"MediaContainer":{"Channel":[]}})");
  // No channel list of its own: the DVR list stands in.
  EXPECT_EQ(take(plex_livetv_list_channels(url_.c_str(), kToken, "99")), dvrs);
  EXPECT_EQ(last_target(), "/livetv/dvrs");
  server_.answer("/livetv/dvrs", 500, "{}");
  // DVR 99 has no channel route, so the call falls back to the DVR list, which now fails as well.
  // The failure of the second request must come through as null.
  EXPECT_EQ(take(plex_livetv_list_channels(url_.c_str(), kToken, "99")), "<null>");
  server_.answer("/livetv/dvrs/12/channels", 500, "{}");
  const size_t before = server_.requests().size();
  EXPECT_EQ(take(plex_livetv_list_channels(url_.c_str(), kToken, "12")), "<null>");
  // Exactly one more request shows that a 500 for the channels does not lead to the DVR list,
  // unlike the 404 case above.
  EXPECT_EQ(server_.requests().size(), before + 1);

  server_.answer("/livetv/dvrs/12/guide", 200, "{}");
  const struct {
    int64_t starts, ends;
    const char* target;
  } guides[] = {{0, 0, "/livetv/dvrs/12/guide?"},
                {1700000000, -1, "/livetv/dvrs/12/guide?startsAt=1700000000&"},
                {1700000000, 1700003600, "/livetv/dvrs/12/guide?startsAt=1700000000&endsAt=1700003600&"}};
  // The rows cover no bound, one bound and both. 0 and -1 are both left out, and the closing "?"
  // or "&" stays in the target.
  for (const auto& g : guides) {
    EXPECT_EQ(take(plex_livetv_get_guide(url_.c_str(), kToken, "12", g.starts, g.ends)), "{}");
    EXPECT_EQ(last_target(), g.target);
  }

  server_.answer("/tv.plex.providers.epg.cloud:3/grid", 200, "[1]");
  // The two grid routes answer with different bodies, so the result itself shows which path the
  // guide key was turned into.
  server_.answer("/livetv/dvrs/12/grid", 200, "[2]");
  EXPECT_EQ(take(plex_livetv_get_channel_guide(url_.c_str(), kToken, "tv.plex.providers.epg.cloud:3", "g-1",
                                               "2026-12-15")),
            "[1]");
  EXPECT_EQ(last_target(), "/tv.plex.providers.epg.cloud:3/grid?channelGridKey=g-1&date=2026-12-15");
  EXPECT_EQ(take(plex_livetv_get_channel_guide(url_.c_str(), kToken, "12", "g-1", "2026-12-15")), "[2]");
  EXPECT_EQ(last_target(), "/livetv/dvrs/12/grid?channelGridKey=g-1&date=2026-12-15");
  // No route exists for DVR 77, and channel guides have no fallback, so the result is null.
  EXPECT_EQ(take(plex_livetv_get_channel_guide(url_.c_str(), kToken, "77", "g-1", "2026-12-15")), "<null>");
}

// Waits for real: 500 ms before the first poll and 1000 ms before the second, about 1.5 s in
// total.
TEST_F(PlexLiveTv, TuneFindsTheSessionOnTheSecondPoll) {
  server_.answer("/livetv/dvrs/12/channels/5001/tune", 201, R"({"MediaContainer":{"size":1}})");
  // The first answer has a video but no live key, so polling must go on. The second puts "/other"
  // ahead of the live key, so the search must look past the first video.
  script_polls({R"({"MediaContainer":{"Video":[{"key":"/library/metadata/1"}]}})",
                R"({"MediaContainer":{"Video":[{"key":"/other"},{"key":"/livetv/sessions/abc-1/0"}]}})"});

  const std::string result = tune();
  const std::string session = member_text(result, "session_id");
  const std::string playback_session = member_text(result, "playback_session_id");
  const std::string playback = member_text(result, "playback_id");
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(result.rfind("{\"status\":201,\"session_id\":\"", 0), 0u) << result;
  for (const auto& id : {session, playback_session, playback}) EXPECT_EQ(id.size(), 36u) << result;
  EXPECT_NE(session, playback_session);
  EXPECT_EQ(member_text(result, "session_path"), "/livetv/sessions/abc-1/0");
  // The last brace closes the result object. The tune answer stands in front of it as plain JSON,
  // without quotes around it.
  EXPECT_NE(result.find(R"(,"body":{"MediaContainer":{"size":1}}})"), std::string::npos) << result;
  EXPECT_EQ(polls_.load(), 2u);

  // The identifiers are random, so the expected query is put together from those in the result.
  // This also proves that the result reports the same ones that were sent.
  const std::string ids = "X-Plex-Session-Id=" + session + "&X-Plex-Playback-Session-Id=" + playback_session +
                          "&X-Plex-Playback-Id=" + playback + "&X-Plex-Session-Identifier=" + session + "&";
  const auto tuned = server_.requests_to("/livetv/dvrs/12/channels/5001/tune");
  ASSERT_EQ(tuned.size(), 1u);
  EXPECT_EQ(tuned[0].method, "POST");
  EXPECT_EQ(tuned[0].body, "{}");
  // Only the header values are encoded, as the commas turned into "%2C" show. The identifiers come
  // first and the header parameters follow in name order.
  EXPECT_EQ(query_of(tuned[0].target),
            ids + "X-Plex-Client-Identifier=Orvel&X-Plex-Device=PC&X-Plex-Drm=widevine&X-Plex-Features=external-"
                  "media%2Cindirect-media%2Chub-style-list&X-Plex-Model=standalone&X-Plex-Platform=Windows&"
                  "X-Plex-Product=Orvel&X-Plex-Provider-Version=7.2&X-Plex-Text-Format=plain&X-Plex-Token=live-"
                  "token&X-Plex-Version=1.1.0&");
  const auto polled = server_.requests_to("/status/sessions/background");
  ASSERT_EQ(polled.size(), 2u);
  // The poll carries the token twice, once in the query and once as a header; the next check
  // covers the header.
  EXPECT_EQ(query_of(polled[1].target), ids + "X-Plex-Token=live-token");
  EXPECT_EQ(header(polled[1], "X-Plex-Token"), kToken);

  // "location=lan" follows from the scripted server's address, which counts as local. The token is
  // the last parameter.
  EXPECT_EQ(member_text(result, "stream_url"),
            url_ + "/video/:/transcode/universal/start.m3u8?path=%2Flivetv%2Fsessions%2Fabc-1%2F0&mediaIndex=0&"
                   "partIndex=0&protocol=hls&fastSeek=1&directPlay=0&directStream=0&subtitleSize=100&audioBoost=100&"
                   "location=lan&addDebugOverlay=0&autoAdjustQuality=1&directStreamAudio=0&autoAdjustSubtitle=1&"
                   "mediaBufferSize=102400&session=" +
                playback_session + "&X-Plex-Session-Identifier=" + session + "&X-Plex-Session-Id=" + session +
                "&X-Plex-Playback-Session-Id=" + playback_session +
                "&X-Plex-Incomplete-Segments=1&subtitles=none&copyts=0&Accept-Language=en&X-Plex-Token=live-token");
}

// Takes two tunes, each of which finds its session on the first poll, so each uses up one scripted
// answer.
TEST_F(PlexLiveTv, SubscriptionSessionsCountAndVideosWin) {
  server_.answer("/livetv/dvrs/12/channels/5001/tune", 200, "");
  // The first answer makes the search step over a video without a live key, an operation list that
  // is a string and a "Metadata" that is an array, before it reaches sub-7.
  script_polls({R"({"MediaContainer":{"Video":[{"key":"/library/metadata/3"}],"MediaSubscription":[)"
                R"({"MediaGrabOperation":"x"},{"MediaGrabOperation":[{"Metadata":[]},)"
                R"({"Metadata":{"key":"/livetv/sessions/sub-7"}}]}]}})",
                R"({"MediaContainer":{"Video":[{"key":"/livetv/sessions/video-1"}],"MediaSubscription":[)"
                R"({"MediaGrabOperation":[{"Metadata":{"key":"/livetv/sessions/sub-8"}}]}]}})"});
  const std::string first = tune();
  EXPECT_EQ(member_text(first, "session_path"), "/livetv/sessions/sub-7");
  // The tune route answered with an empty body, which has to appear as an empty object to keep the
  // result valid JSON.
  EXPECT_NE(first.find(",\"body\":{}}"), std::string::npos) << first;
  // Both video-1 and sub-8 match in the second answer; the video wins because videos are searched
  // first.
  EXPECT_EQ(member_text(tune(), "session_path"), "/livetv/sessions/video-1");
}

TEST_F(PlexLiveTv, FailedTunesAndSessionsThatNeverShow) {
  server_.answer("/livetv/dvrs/12/channels/400/tune", 400, "{}");
  EXPECT_EQ(tune("400"), R"({"status":400,"error":"Tune failed"})");
  uint16_t dead_port;
  {
    ScriptedPlexServer gone;
    // The port is read while the server still exists. Leaving the block destroys the server, so
    // the tune below finds nobody listening and reports status 0.
    dead_port = gone.port();
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);
  EXPECT_EQ(take(plex_livetv_tune(dead.c_str(), kToken, "12", "5001")), R"({"status":0,"error":"Tune failed"})");
  EXPECT_EQ(polls_.load(), 0u);

  // A text answer goes into "body" as a JSON string, and after five empty
  // polls the channel's own path is played.
  server_.answer("/livetv/dvrs/12/channels/5002/tune", 200, "tuned \"ok\"\n");
  // With no scripted answers each poll gets the empty container, so the test sits through all five
  // waits, 7.5 s in total.
  script_polls({});
  const std::string result = tune("5002");
  EXPECT_EQ(polls_.load(), 5u);
  EXPECT_EQ(member_text(result, "session_path"), "/library/metadata/5002");
  EXPECT_NE(result.find("start.m3u8?path=%2Flibrary%2Fmetadata%2F5002&"), std::string::npos) << result;
  // The quotes and the line feed of the text must arrive escaped, otherwise the result would not
  // be valid JSON.
  EXPECT_NE(result.find(",\"body\":\"tuned \\\"ok\\\"\\n\"}"), std::string::npos) << result;
}

TEST_F(PlexLiveTv, RemoteServersStreamOverTheWideAreaProfile) {
  // A plain-http server under a public name: location wan, and no token in
  // its stream URL or requests.
  server_.answer("/livetv/dvrs/12/channels/5001/tune", 200, "{}");
  script_polls({R"({"MediaContainer":{"Video":[{"key":"/livetv/sessions/r"}]}})"});
  const std::string remote = "http://tv.remote.test:" + std::to_string(server_.port());
  // Sends the public name to the loopback address. Requests reach the scripted server, while the
  // address rules still see a public host over plain http.
  catalog::http::set_resolve_overrides({"tv.remote.test:" + std::to_string(server_.port()) + ":127.0.0.1"});
  const std::string result = take(plex_livetv_tune(remote.c_str(), kToken, "12", "5001"));
  // The overrides are set through a free function and not through the fixture, so they are cleared
  // by hand before the checks, where a failure cannot skip it.
  catalog::http::set_resolve_overrides({});
  const std::string stream = member_text(result, "stream_url");
  EXPECT_NE(stream.find("&location=wan&"), std::string::npos) << stream;
  // "&X-Plex-Token=" is 14 characters long, so the URL must end right after the equals sign, with
  // an empty token.
  EXPECT_EQ(stream.substr(stream.size() - 14), "&X-Plex-Token=");
  // Goes through the tune request and the polls alike, and looks at header and target separately,
  // because the token normally travels in both.
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(header(request, "X-Plex-Token"), "<absent>");
    EXPECT_EQ(request.target.find(kToken), std::string::npos) << request.target;
  }
}
