// Discovery probes, library, search, metadata, playback plans and user-state
// reports against a scripted media server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frame/vyk_functions.h"
#include "http/transfer_policy.h"
#include "plex/plex_fixture.h"

using namespace plex_testing;

namespace {

// The token tests look for this text in logs, URLs and headers, so it has to be a string that
// turns up nowhere else by accident.
constexpr const char* kToken = "server-token-Q7";

// gtest builds a new fixture for each test, so every test starts with its own scripted server and
// an empty request record.
class PlexMediaServer : public ::testing::Test {
 protected:
  ScriptedPlexServer server_;
  // Initialised from server_, so it has to stay declared after it: members are built in
  // declaration order.
  const std::string url_ = server_.url();

  // Checks that exactly one request arrived. The check is non-fatal, as ASSERT macros cannot be
  // used in a function that returns a value, so an empty record comes back when nothing arrived
  // and the caller's own comparisons then fail too.
  RecordedRequest only_request() const {
    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.back();
  }
  std::string last_target() const {
    const auto requests = server_.requests();
    return requests.empty() ? "<none>" : requests.back().target;
  }
};

// A host name that counts as remote but reaches `port` on 127.0.0.1.
std::string remote_url(const std::string& host, uint16_t port) {
  // The name reaches the loopback address only while a resolve override for the same host and port
  // is installed, so set that before using the URL.
  return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

// Uses the section list as the simplest call that sends one request, then compares its Plex header
// lines as a whole, so an added or a missing header both fail.
TEST_F(PlexMediaServer, HeaderTableOnTheWire) {
  server_.answer("/library/sections", 200, R"({"MediaContainer":{"Directory":[]}})");
  EXPECT_EQ(take(plex_library_list_sections(url_.c_str(), kToken)), "[]");
  const RecordedRequest request = only_request();
  EXPECT_EQ(plex_header_lines(request), expected_plex_headers("Orvel", kToken));
  EXPECT_EQ(header(request, "User-Agent"), "Orvel/1.0 (Native)");
}

TEST_F(PlexMediaServer, ConnectionChoicePrefersAQuickLocalAnswerAndSkipsTheDead) {
  ScriptedPlexServer remote_fast, remote_slow;
  // Builds a route handler that answers after a fixed delay. The inner lambda captures the delay
  // by value because the server calls it long after this function has returned.
  const auto identity = [](int delay_ms) {
    return [delay_ms](const RecordedRequest&) {
      CannedResponse response = testing_support::reply(200, R"({"MediaContainer":{}})", "application/json");
      response.delay_ms = delay_ms;
      return response;
    };
  };
  remote_fast.route("/identity", identity(0));
  remote_slow.route("/identity", identity(400));
  // The port is taken from a server that is destroyed at the end of the block, so connecting to it
  // should be refused.
  uint16_t dead_port;
  {
    ScriptedPlexServer gone;
    dead_port = gone.port();
  }
  // Each entry reads host:port:address. The ports are known only once the servers run, so the list
  // is built here and not as a constant.
  catalog::http::set_resolve_overrides({"fast.remote.test:" + std::to_string(remote_fast.port()) + ":127.0.0.1",
                                        "slow.remote.test:" + std::to_string(remote_slow.port()) + ":127.0.0.1"});
  const std::string fast = remote_url("fast.remote.test", remote_fast.port());
  const std::string slow = remote_url("slow.remote.test", remote_slow.port());
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);

  // The local server is a little slower than the fast remote: well inside
  // the 200 ms preference.
  server_.route("/identity", identity(20));
  // The local address comes last, behind a dead one, both remotes and an entry with no uri, so
  // neither list order nor an unusable entry can decide the result.
  const std::string connections = R"({"connections":[{"uri":")" + dead + R"("},{"uri":")" + slow + R"("},{"uri":")" +
                                  fast + R"("},{"protocol":"http"},{"uri":")" + url_ + R"("}]})";
  const std::string chosen = take(plex_discovery_find_fastest_connection(connections.c_str(), kToken));
  // The measured time differs from run to run, so only the text before it and the closing brace
  // are compared.
  EXPECT_EQ(chosen.rfind("{\"uri\": \"" + url_ + "\", \"responseTime\": ", 0), 0u) << chosen;
  EXPECT_EQ(chosen.back(), '}');

  // Far slower than the remote: the remote wins.
  server_.route("/identity", identity(900));
  // This list is a bare array, while the first was an object with a "connections" member: both
  // shapes are accepted. At 900 ms against almost none, the local server falls far outside the 200
  // ms preference.
  const std::string list = "[{\"uri\":\"" + url_ + "\"},{\"uri\":\"" + fast + "\"}]";
  const std::string remote_chosen = take(plex_discovery_find_fastest_connection(list.c_str(), kToken));
  EXPECT_EQ(remote_chosen.rfind("{\"uri\": \"" + fast + "\"", 0), 0u) << remote_chosen;

  // The token went to the loopback server only, never in the clear to a
  // remote name.
  for (const auto& probe : server_.requests_to("/identity")) EXPECT_EQ(header(probe, "X-Plex-Token"), kToken);
  // The fast remote is in both lists, hence two probes. Asserting the count also keeps the loop
  // below from passing merely because nothing was recorded.
  ASSERT_EQ(remote_fast.requests_to("/identity").size(), 2u);
  for (const auto* remote : {&remote_fast, &remote_slow}) {
    for (const auto& probe : remote->requests()) {
      EXPECT_EQ(header(probe, "X-Plex-Token"), "<absent>");
      EXPECT_EQ(header(probe, "X-Plex-Client-Identifier"), "Orvel");
    }
  }

  // No reachable connection, an object without "connections" and text that is not JSON all end in
  // the same null result.
  EXPECT_EQ(take(plex_discovery_find_fastest_connection(("[{\"uri\":\"" + dead + "\"}]").c_str(), kToken)), "<null>");
  EXPECT_EQ(take(plex_discovery_find_fastest_connection(R"({"servers":[]})", kToken)), "<null>");
  EXPECT_EQ(take(plex_discovery_find_fastest_connection("nope", kToken)), "<null>");
  // The overrides do not belong to the fixture, so they are emptied here to keep them from
  // reaching later tests in the process.
  catalog::http::set_resolve_overrides({});
}

// The uri ends in a slash and "/identity" is added as it is, which gives "//identity"; only that
// path is scripted. The null token shows that a probe works without one.
TEST_F(PlexMediaServer, ProbesAppendIdentityWithoutNormalisingTheUri) {
  server_.answer("//identity", 200, "{}");
  const std::string list = "[{\"uri\":\"" + url_ + "/\"}]";
  EXPECT_NE(take(plex_discovery_find_fastest_connection(list.c_str(), nullptr)), "<null>");
  EXPECT_EQ(last_target(), "//identity");
}

TEST_F(PlexMediaServer, SectionsAndItemsWithTheirQueryParameters) {
  server_.answer("/library/sections", 200,
                 "{\"MediaContainer\": {\"size\": 2, \"Directory\": [\n {\"key\": \"1\", \"type\": \"movie\"},\n"
                 " {\"key\": \"2\", \"title\": \"Sh\\u00f6ws\"}]}}");
  EXPECT_EQ(take(plex_library_list_sections(url_.c_str(), kToken)),
            "[{\"key\":\"1\",\"type\":\"movie\"},{\"key\":\"2\",\"title\":\"Sh\xC3\xB6ws\"}]");
  // A 200 body that does not parse is handed back unchanged, whereas a 503 gives null even though
  // its body is valid JSON.
  server_.answer("/library/sections", 200, "maintenance");
  EXPECT_EQ(take(plex_library_list_sections(url_.c_str(), kToken)), "maintenance");
  server_.answer("/library/sections", 503, "{}");
  EXPECT_EQ(take(plex_library_list_sections(url_.c_str(), kToken)), "<null>");

  // The section goes into the path and the rest into the query. The third row lists size first and
  // start last, yet the target has type, filter, start, size: the output order is fixed. Strings
  // go through unencoded and a negative start is kept. In the fourth row a numeric type and a
  // fractional start have the wrong JSON type and are left out.
  const struct {
    const char* query;
    const char* target;
  } queries[] = {
      {R"({"sectionId":"1","sort":"titleSort:asc","start":0,"size":50})",
       "/library/sections/1/all?sort=titleSort:asc&X-Plex-Container-Start=0&X-Plex-Container-Size=50&"},
      {R"({"sectionId":"7"})", "/library/sections/7/all?"},
      {R"({"size":10,"sectionId":"2","type":"1","filter":"unwatched=1","start":-5})",
       "/library/sections/2/all?type=1&filter=unwatched=1&X-Plex-Container-Start=-5&X-Plex-Container-Size=10&"},
      {R"({"sectionId":"3","type":4,"start":2.5})", "/library/sections/3/all?"},
  };
  for (const auto& q : queries) {
    // The answer is scripted for the path alone, so a wrong parameter shows up in the target
    // comparison and not as a failed fetch.
    server_.answer(path_of(q.target), 200, R"({"MediaContainer":{"totalSize":120,"Metadata":[{"ratingKey":"9"}]}})");
    EXPECT_EQ(take(plex_library_list_items(url_.c_str(), kToken, q.query)),
              R"({"totalSize":120,"items":[{"ratingKey":"9"}]})");
    EXPECT_EQ(last_target(), q.target);
  }

  // An unusable query has to be turned down before any traffic, which the unchanged request count
  // proves. A numeric sectionId counts as missing, because only a string is accepted.
  const size_t before = server_.requests().size();
  for (const char* bad : {R"({"sectionId":1})", "{", R"({"sort":"x"})"})
    EXPECT_EQ(take(plex_library_list_items(url_.c_str(), kToken, bad)), "<null>") << bad;
  EXPECT_EQ(take(plex_library_list_items(url_.c_str(), kToken, nullptr)), "<null>");
  EXPECT_EQ(server_.requests().size(), before);

  // Without totalSize the page's size stands in, here 50. A totalSize that is a string counts as
  // 0. A body with no Metadata array, or one that is not JSON, comes back as it was.
  const struct {
    const char* body;
    const char* result;
  } pages[] = {
      {R"({"MediaContainer":{"size":50,"Metadata":[]}})", R"({"totalSize":50,"items":[]})"},
      {R"({"MediaContainer":{"totalSize":"9","Metadata":[1]}})", R"({"totalSize":0,"items":[1]})"},
      {R"({"MediaContainer":{"size":0}})", R"({"MediaContainer":{"size":0}})"},
      {"not json", "not json"},
  };
  for (const auto& page : pages) {
    server_.answer("/library/sections/7/all", 200, page.body);
    EXPECT_EQ(take(plex_library_list_items(url_.c_str(), kToken, R"({"sectionId":"7"})")), page.result);
  }
}

TEST_F(PlexMediaServer, SearchEncodesTheTextAndHubsAreCappedAcrossHubs) {
  // The raw ampersand would end the query parameter early, so "tom & jerry" has to arrive as
  // tom%20%26%20jerry. An empty text and a limit of -1 are sent on as given, and the answer is not
  // cut to the limit on this side.
  server_.answer("/search", 200, R"({"MediaContainer":{"Metadata":[{"title":"A"},{"title":"B"}]}})");
  EXPECT_EQ(take(plex_library_search(url_.c_str(), kToken, "tom & jerry", 10)), R"([{"title":"A"},{"title":"B"}])");
  EXPECT_EQ(last_target(), "/search?query=tom%20%26%20jerry&limit=10");
  EXPECT_EQ(take(plex_library_search(url_.c_str(), kToken, "", -1)), R"([{"title":"A"},{"title":"B"}])");
  EXPECT_EQ(last_target(), "/search?query=&limit=-1");
  // A reply without Metadata means no matches and gives an empty array; the hub search below gives
  // null when its Hub array is missing.
  server_.answer("/search", 200, R"({"MediaContainer":{"size":0}})");
  EXPECT_EQ(take(plex_library_search(url_.c_str(), kToken, "x", 5)), "[]");
  server_.answer("/search", 401, "{}");
  EXPECT_EQ(take(plex_library_search(url_.c_str(), kToken, "x", 5)), "<null>");

  // The middle hub has no Metadata and must be passed over without ending the walk.
  server_.answer("/hubs/search", 200,
                 R"({"MediaContainer":{"Hub":[{"type":"movie","Metadata":[{"k":1},{"k":2}]},{"type":"show"},)"
                 R"({"type":"episode","Metadata":[{"k":3},{"k":4}]}]}})");
  // One cap runs across all hubs: a limit of 3 takes two records from the first hub and one from
  // the last. The count is compared after a record is added, so a limit of 0 still yields one, and
  // 10 simply yields all four.
  const struct {
    int32_t limit;
    const char* result;
  } caps[] = {{3, R"([{"k":1},{"k":2},{"k":3}])"}, {0, R"([{"k":1}])"}, {10, R"([{"k":1},{"k":2},{"k":3},{"k":4}])"}};
  for (const auto& cap : caps) EXPECT_EQ(take(plex_library_search_hubs(url_.c_str(), kToken, "é", cap.limit)), cap.result);
  // The two UTF-8 bytes of the accented letter are escaped one by one. The limit of 10 is that of
  // the last row in the table.
  EXPECT_EQ(last_target(), "/hubs/search?query=%C3%A9&limit=10&searchTypes=movies,tv,episodes");
  // With a limit of 0 the walk stops after the first hub, which is empty: nothing is written, 0
  // already meets the limit, and the record in the second hub is not reached.
  server_.answer("/hubs/search", 200, R"({"MediaContainer":{"Hub":[{"Metadata":[]},{"Metadata":[{"k":1}]}]}})");
  EXPECT_EQ(take(plex_library_search_hubs(url_.c_str(), kToken, "q", 0)), "[]");
  server_.answer("/hubs/search", 200, R"({"MediaContainer":{}})");
  EXPECT_EQ(take(plex_library_search_hubs(url_.c_str(), kToken, "q", 3)), "<null>");
}

TEST_F(PlexMediaServer, DetailsAndChildren) {
  // Two records are sent and only the first is returned, in compact form and with its quotation
  // marks escaped again.
  server_.answer("/library/metadata/42", 200,
                 "{\"MediaContainer\":{\"Metadata\":[\n  {\"ratingKey\": \"42\", \"title\": \"Say \\\"hi\\\"\"},\n"
                 "  {\"ratingKey\": \"43\"}]}}");
  EXPECT_EQ(take(plex_library_fetch_details(url_.c_str(), kToken, "42")), R"({"ratingKey":"42","title":"Say \"hi\""})");
  // An empty Metadata array has no first record, so the whole body is returned. The key 404 has no
  // scripted answer, and its failed fetch gives null.
  const std::string empty = R"({"MediaContainer":{"Metadata":[]}})";
  server_.answer("/library/metadata/42", 200, empty);
  EXPECT_EQ(take(plex_library_fetch_details(url_.c_str(), kToken, "42")), empty);
  EXPECT_EQ(take(plex_library_fetch_details(url_.c_str(), kToken, "404")), "<null>");

  // Children follow the same page rules as section items. In the first row totalSize is 120 and
  // size is 2, and totalSize wins.
  const struct {
    const char* body;
    const char* result;
  } children[] = {
      {R"({"MediaContainer":{"totalSize":120,"size":2,"Metadata":[{"i":1},{"i":2}]}})",
       R"({"totalSize":120,"items":[{"i":1},{"i":2}]})"},
      {R"({"MediaContainer":{"size":20,"Metadata":[]}})", R"({"totalSize":20,"items":[]})"},
      {R"({"MediaContainer":{"totalSize":"20","Metadata":[]}})", R"({"totalSize":0,"items":[]})"},
      {R"({"MediaContainer":{"size":0}})", R"({"MediaContainer":{"size":0}})"},
  };
  for (const auto& c : children) {
    server_.answer("/library/metadata/7/children", 200, c.body);
    EXPECT_EQ(take(plex_library_fetch_children(url_.c_str(), kToken, "7")), c.result);
  }
  EXPECT_EQ(last_target(), "/library/metadata/7/children");
}

TEST_F(PlexMediaServer, CallsOnSeveralThreadsKeepTheirOwnAnswers) {
  // The keys get 0, 5000, 10000 and 15000 bytes of padding. A parse buffer shared between threads
  // would then be likely to mix up or cut off answers.
  for (int key = 0; key < 4; ++key) {
    // Documents of different sizes, so each thread's parser grows on its own.
    const std::string padding(static_cast<size_t>(key) * 5000, 'p');
    server_.answer("/library/metadata/" + std::to_string(key), 200,
                   R"({"MediaContainer":{"Metadata":[{"ratingKey":")" + std::to_string(key) + R"(","pad":")" +
                       padding + R"("}]}})");
  }
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads are starting. The rest is
    // captured by reference, which holds because every thread is joined before those locals go
    // away.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 15; ++round) {
        // Each thread begins at another key and moves on by one each round: thread 1 asks for 1,
        // 2, 3, 0 and so on. Threads thus tend to work on different documents at the same time.
        const std::string key = std::to_string((t + round) % 4);
        const std::string details = take(plex_library_fetch_details(url_.c_str(), kToken, key.c_str()));
        // The closing quote belongs to the compared prefix, so the key has to match in full.
        // Mismatches are counted here and checked once, after the joins.
        if (details.rfind("{\"ratingKey\":\"" + key + "\"", 0) != 0) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(PlexMediaServer, PlaybackPlans) {
  // The first Media entry has an empty Part list, so finding the file depends on going on to the
  // second entry.
  const std::string movie =
      R"({"MediaContainer":{"Metadata":[{"ratingKey":"42","Media":[{"Part":[]},{"Part":[{"key":"/library/parts/9/file.mkv"}]}]}]}})";
  server_.answer("/library/metadata/42", 200, movie);
  // This part key already has a query, so the token must be joined with "&" and not with a second
  // "?".
  server_.answer("/library/metadata/43", 200,
                 R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"key":"/parts/1?download=0"}]}]}]}})");
  // An item with no Media at all has nothing to play directly, which pushes key 50 towards a
  // transcode or an error.
  server_.answer("/library/metadata/50", 200, R"({"MediaContainer":{"Metadata":[{"type":"show"}]}})");

  // Null options mean the defaults, which prefer direct play. The full text is compared because
  // the player receives both the URL and the headers from this plan.
  const std::string direct = take(plex_playback_plan(url_.c_str(), kToken, "42", nullptr));
  EXPECT_EQ(direct, "{\"stream_url\":\"" + url_ + "/library/parts/9/file.mkv?X-Plex-Token=" + kToken +
                        "\",\"is_transcode\":false,\"reason\":\"direct-play\",\"headers\":{\"Accept\":"
                        "\"application/json\",\"X-Plex-Client-Identifier\":\"Orvel\",\"X-Plex-Device\":\"PC\","
                        "\"X-Plex-Drm\":\"widevine\",\"X-Plex-Features\":\"external-media,indirect-media,hub-style-"
                        "list\",\"X-Plex-Model\":\"standalone\",\"X-Plex-Platform\":\"Windows\",\"X-Plex-Product\":"
                        "\"Orvel\",\"X-Plex-Provider-Version\":\"7.2\",\"X-Plex-Text-Format\":\"plain\","
                        "\"X-Plex-Token\":\"" +
                        kToken + "\",\"X-Plex-Version\":\"1.1.0\"}}");
  EXPECT_EQ(last_target(), "/library/metadata/42");
  // Options that do not parse are treated like the defaults and do not fail the plan.
  EXPECT_NE(take(plex_playback_plan(url_.c_str(), kToken, "43", "not json"))
                .find("\"stream_url\":\"" + url_ + "/parts/1?download=0&X-Plex-Token=" + kToken + "\""),
            std::string::npos);
  // The search text includes the quote and colon after the name, so it matches the header entry
  // only and not a parameter in the URL.
  EXPECT_EQ(take(plex_playback_plan(url_.c_str(), "", "42", R"({"preferDirectPlay":1})")).find("X-Plex-Token\":"),
            std::string::npos);

  // In a transcode URL the token comes first and the other Plex values follow, commas unescaped,
  // each pair closed by "&".
  const std::string tail = std::string("X-Plex-Token=") + kToken +
                           "&X-Plex-Client-Identifier=Orvel&X-Plex-Device=PC&X-Plex-Drm=widevine&X-Plex-Features="
                           "external-media,indirect-media,hub-style-list&X-Plex-Model=standalone&X-Plex-Platform="
                           "Windows&X-Plex-Product=Orvel&X-Plex-Provider-Version=7.2&X-Plex-Text-Format=plain&"
                           "X-Plex-Version=1.1.0&";
  const std::string fixed = "&protocol=dash&offset=0&mediaIndex=0&partIndex=0&copyts=1&keepOriginalAudio=false&"
                            "directStream=1&";
  // Key 42 could play directly, so its two rows show an option overriding that: forcing keeps
  // directPlay=1, while preferDirectPlay false sets it to 0 and gives the other reason. Key 50
  // falls back for lack of a part. Its "false" is a string and its bitrates are 2.5 and -1, so
  // none of them takes effect and no maxVideoBitrate is sent.
  const struct {
    const char* key;
    const char* options;
    const char* reason;
    std::string after_session;
  } transcodes[] = {
      {"42", R"({"forceTranscode":true})", "forced-transcode", fixed + "directPlay=1&" + tail},
      {"42", R"({"preferDirectPlay":false,"maxBitrateKbps":8000})", "transcode-fallback",
       fixed + "directPlay=0&maxVideoBitrate=8000&" + tail},
      {"50", R"({"maxBitrateKbps":2.5,"preferDirectPlay":"false"})", "transcode-fallback",
       fixed + "directPlay=1&" + tail},
      {"50", R"({"maxBitrateKbps":-1})", "transcode-fallback", fixed + "directPlay=1&" + tail},
  };
  for (const auto& t : transcodes) {
    const std::string plan = take(plex_playback_plan(url_.c_str(), kToken, t.key, t.options));
    const std::string prefix = "{\"stream_url\":\"" + url_ + "/video/:/transcode/universal/start.mpd?path=/library/"
                               "metadata/" + t.key + "&session=orvel-";
    ASSERT_EQ(plan.rfind(prefix, 0), 0u) << plan;
    // The session number differs with each call, so it is cut out between the known prefix and the
    // next "&", then reused to build the expected text.
    const size_t session_end = plan.find('&', prefix.size());
    const std::string session = plan.substr(prefix.size(), session_end - prefix.size());
    // Fatal on purpose: std::stoll below throws on text that does not start with a number.
    ASSERT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
    // 100-nanosecond steps since 1970: the plan was made within the last minute.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() / 100;
    EXPECT_LE(std::stoll(session), now);
    // 600,000,000 steps of 100 ns are 60 seconds.
    EXPECT_GT(std::stoll(session), now - 600'000'000LL);
    // The session_key in the plan must equal the session in the URL, prefix included, or a caller
    // could not refer to the stream it started.
    EXPECT_NE(plan.find(t.after_session + "\",\"is_transcode\":true,\"session_key\":\"orvel-" + session +
                        "\",\"reason\":\"" + t.reason + "\",\"headers\":{\"Accept\""),
              std::string::npos)
        << plan;
  }

  // Forbidding transcodes beats forcing one: key 42 has a playable part, yet both options together
  // leave no allowed way to play. A failed fetch reports the HTTP status as "code".
  const struct {
    const char* key;
    const char* options;
    const char* result;
  } errors[] = {
      {"42", R"({"allowTranscode":false,"forceTranscode":true})",
       R"({"error":"Direct play not available and transcode disabled"})"},
      {"50", R"({"allowTranscode":false})", R"({"error":"Direct play not available and transcode disabled"})"},
      {"404", nullptr, R"({"error":"Failed to fetch item details", "code":404})"},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& e : errors) EXPECT_EQ(take(plex_playback_plan(url_.c_str(), kToken, e.key, e.options)), e.result);
  // A body that is not JSON and a parsed one with an empty Metadata array have separate error
  // texts, so the two cases can be told apart.
  server_.answer("/library/metadata/60", 200, "<xml/>");
  EXPECT_EQ(take(plex_playback_plan(url_.c_str(), kToken, "60", nullptr)), R"({"error":"Failed to parse item details"})");
  server_.answer("/library/metadata/61", 200, R"({"MediaContainer":{"Metadata":[]}})");
  EXPECT_EQ(take(plex_playback_plan(url_.c_str(), kToken, "61", nullptr)), R"({"error":"Metadata not found in response"})");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Failed to fetch item details: 404"), std::string::npos) << log;
  EXPECT_NE(log.find("Planning playback for ratingKey: 61"), std::string::npos) << log;
}

// The part key comes from the server's answer: resolved as a reference
// against the server's address, it never moves the token to another place.
TEST_F(PlexMediaServer, PartKeysDoNotChooseWhereTheTokenGoes) {
  const std::string port = std::to_string(server_.port());
  // Pasted straight behind the server address, "@evil.example/x" would turn host and port into
  // user information and make evil.example the host; resolved as a reference it is only a path.
  // The token is added when scheme, host and port all match the server, with the scheme's letter
  // case ignored. So https on the same port, port 1 and a missing port, which means 80, go without
  // it. In the last row the text before "@" is user information and the host is 127.0.0.2.
  const struct {
    std::string key;
    std::string stream_url;  // without the token
    bool carries_token;
  } cases[] = {
      {"@evil.example/x", url_ + "/@evil.example/x", true},
      {"@evil.example:80/x?y=1", url_ + "/@evil.example:80/x?y=1", true},
      {"library/parts/2/f.mkv", url_ + "/library/parts/2/f.mkv", true},
      {"/library/../parts/3", url_ + "/parts/3", true},
      {url_ + "/library/parts/4", url_ + "/library/parts/4", true},
      {"HTTP://127.0.0.1:" + port + "/p/5", "HTTP://127.0.0.1:" + port + "/p/5", true},
      {"http://evil.example/x", "http://evil.example/x", false},
      {"//evil.example:8080/x", "http://evil.example:8080/x", false},
      {"https://127.0.0.1:" + port + "/x", "https://127.0.0.1:" + port + "/x", false},
      {"http://127.0.0.1:1/x", "http://127.0.0.1:1/x", false},
      {"http://127.0.0.1/x", "http://127.0.0.1/x", false},
      {"http://127.0.0.1:" + port + "@127.0.0.2:" + port + "/x", "http://127.0.0.1:" + port + "@127.0.0.2:" + port + "/x",
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case gets a rating key of its own, from 701 up, so no case can pass on the answer
    // scripted for another.
    const std::string rating_key = std::to_string(700 + ++n);
    server_.answer("/library/metadata/" + rating_key, 200,
                   R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"key":")" + c.key + R"("}]}]}]}})");
    const std::string plan = take(plex_playback_plan(url_.c_str(), kToken, rating_key.c_str(), nullptr));
    // The joining character depends on the key: "/x?y=1" takes "&", a plain path takes "?".
    const std::string expected_url =
        c.stream_url + (c.carries_token ? std::string(c.stream_url.find('?') == std::string::npos ? "?" : "&") +
                                              "X-Plex-Token=" + kToken
                                        : "");
    EXPECT_NE(plan.find("\"stream_url\":\"" + expected_url + "\","), std::string::npos) << c.key << "\n" << plan;
    if (!c.carries_token) {
      // Neither in the URL nor in the headers the player sends with it.
      EXPECT_EQ(plan.find(kToken), std::string::npos) << c.key << "\n" << plan;
    }
  }
  // Every request went to the scripted server alone, each with the token.
  for (const auto& request : server_.requests()) EXPECT_EQ(header(request, "X-Plex-Token"), kToken);
}

// These calls return the HTTP status itself, so the scripted 401 has to come back as 401 and not
// as a general failure.
TEST_F(PlexMediaServer, TimelineScrobbleAndRatingReports) {
  server_.answer("/:/timeline", 200, "{}");
  server_.answer("/:/scrobble", 200, "");
  server_.answer("/:/unscrobble", 401, "");
  server_.answer("/:/rate", 200, "");
  EXPECT_EQ(plex_userstate_update_timeline(url_.c_str(), kToken, "42", "paused", 65000, 5400000), 200);
  EXPECT_EQ(last_target(), "/:/timeline?ratingKey=42&state=paused&time=65000&duration=5400000&context=library&report=1");
  EXPECT_EQ(header(server_.requests().back(), "X-Plex-Token"), kToken);
  EXPECT_EQ(plex_userstate_set_watched(url_.c_str(), kToken, "42", true), 200);
  EXPECT_EQ(last_target(), "/:/scrobble?identifier=com.plexapp.plugins.library&key=42");
  EXPECT_EQ(plex_userstate_set_watched(url_.c_str(), kToken, "42", false), 401);
  EXPECT_EQ(last_target(), "/:/unscrobble?identifier=com.plexapp.plugins.library&key=42");
  // A rating of -1 is passed on as it stands, without being clamped or refused.
  EXPECT_EQ(plex_userstate_set_rating(url_.c_str(), kToken, "42", -1), 200);
  EXPECT_EQ(last_target(), "/:/rate?key=42&rating=-1");
  // Even the calls that change state on the server are sent as GET.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.method, "GET");

  uint16_t dead_port;
  {
    ScriptedPlexServer gone;
    dead_port = gone.port();
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);
  // 0 means that no HTTP status was obtained, either because nothing answers at the address or
  // because the address is null.
  EXPECT_EQ(plex_userstate_update_timeline(dead.c_str(), kToken, "42", "playing", 1, 2), 0);
  EXPECT_EQ(plex_userstate_set_rating(nullptr, kToken, "42", 5), 0);
}

// This call repeats the Plex headers as query parameters, and here the values are percent-encoded,
// unlike in a transcode URL: commas become %2C. The first id, s1, is sent under two names.
TEST_F(PlexMediaServer, BackgroundSessionsCarryEveryPlexHeaderEncoded) {
  server_.answer("/status/sessions/background", 200, R"({"MediaContainer":{"size":0}})");
  EXPECT_EQ(take(plex_status_sessions_background(url_.c_str(), "to/ken", "s1", "p1", "b1")),
            R"({"MediaContainer":{"size":0}})");
  const std::string query = query_of(last_target());
  EXPECT_EQ(query.rfind("X-Plex-Session-Id=s1&X-Plex-Playback-Session-Id=p1&X-Plex-Playback-Id=b1&"
                        "X-Plex-Session-Identifier=s1&X-Plex-Client-Identifier=Orvel&X-Plex-Device=PC&",
                        0),
            0u)
      << query;
  EXPECT_NE(query.find("&X-Plex-Features=external-media%2Cindirect-media%2Chub-style-list&"), std::string::npos);
  EXPECT_NE(query.find("&X-Plex-Token=to%2Fken&X-Plex-Version=1.1.0&"), std::string::npos) << query;
  EXPECT_EQ(query.back(), '&');
  // The same token is encoded as to%2Fken in the query but goes into the header as it is, since
  // headers are not percent-encoded.
  EXPECT_EQ(header(server_.requests().back(), "X-Plex-Token"), "to/ken");

  // An empty token removes both the parameter and the header; neither is sent with an empty value.
  EXPECT_EQ(take(plex_status_sessions_background(url_.c_str(), "", "s1", "p1", "b1")), R"({"MediaContainer":{"size":0}})");
  EXPECT_EQ(last_target().find("X-Plex-Token"), std::string::npos);
  EXPECT_EQ(header(server_.requests().back(), "X-Plex-Token"), "<absent>");
  server_.answer("/status/sessions/background", 500, "{}");
  EXPECT_EQ(take(plex_status_sessions_background(url_.c_str(), "t", "s1", "p1", "b1")), "<null>");
}

TEST_F(PlexMediaServer, TokensStayOutOfLogsAndOffPlainRemoteLinks) {
  server_.answer("/identity", 200, "{}");
  server_.answer("/library/metadata/42", 200,
                 R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"key":"/library/parts/9/f.mkv"}]}]}]}})");
  // The remote name leads to the same scripted server as the loopback address, so one request
  // record holds both kinds of traffic.
  catalog::http::set_resolve_overrides({"media.remote.test:" + std::to_string(server_.port()) + ":127.0.0.1"});
  const std::string remote = remote_url("media.remote.test", server_.port());

  ::testing::internal::CaptureStderr();
  // The calls under capture cover a probe of both addresses, a transcode, a direct play over the
  // remote name and a failed fetch, so the log check spans success and error messages.
  const std::string list = "[{\"uri\":\"" + url_ + "\"},{\"uri\":\"" + remote + "\"}]";
  EXPECT_NE(take(plex_discovery_find_fastest_connection(list.c_str(), kToken)), "<null>");
  EXPECT_NE(take(plex_playback_plan(url_.c_str(), kToken, "42", R"({"forceTranscode":true})")), "<null>");
  const std::string remote_plan = take(plex_playback_plan(remote.c_str(), kToken, "42", nullptr));
  EXPECT_NE(take(plex_playback_plan(url_.c_str(), kToken, "404", nullptr)), "<null>");
  const std::string log = ::testing::internal::GetCapturedStderr();
  catalog::http::set_resolve_overrides({});

  EXPECT_EQ(log.find(kToken), std::string::npos) << log;
  EXPECT_NE(log.find("Not sending the access token in the clear to a remote address"), std::string::npos) << log;
  // The remote plan names no token anywhere: not in its URL, not in its headers.
  EXPECT_EQ(remote_plan.find(kToken), std::string::npos) << remote_plan;
  // The parameter name stays in the URL with nothing after it; only the value is withheld.
  EXPECT_NE(remote_plan.find("\"stream_url\":\"" + remote + "/library/parts/9/f.mkv?X-Plex-Token=\""),
            std::string::npos)
      << remote_plan;
  for (const auto& request : server_.requests()) {
    // The Host header also carries the port, so it is compared by prefix. It is the only thing
    // that tells remote requests from local ones here.
    const bool to_remote = header(request, "Host").rfind("media.remote.test", 0) == 0;
    EXPECT_EQ(header(request, "X-Plex-Token"), to_remote ? "<absent>" : kToken) << header(request, "Host");
  }
}
