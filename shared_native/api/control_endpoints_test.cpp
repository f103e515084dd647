/*
 * Checks the endpoints that ask for playback, the internal ones that fetch commands and post the
 * player's status, the queue between them, and thumbnail generation. Requests mostly go through
 * the fixtures' call helper, and many answers are compared as whole JSON text, so field order and
 * spelling are fixed by these tests too. Internal calls that should succeed carry the header from
 * control_key_header(). The order of calls within a test matters: a poll removes the command it
 * returns, and a posted status answers later questions.
 */
#include "api/api_test_fixture.h"
#include "api/catalog_test_fixture.h"
#include "api/thumbnail_endpoint.h"

namespace {

using api_testing::ApiFixture;
using api_testing::CatalogFixture;

// Plays for the catalogue's provider "My IPTV": movie 17, series 42.
TEST_F(CatalogFixture, ControlQueueKeepsOrderAndCarriesOnlySetFields) {
  // The type "movies" and the number 17 come out of the queue as content_type "vod" and the text
  // "17".
  EXPECT_EQ(call("POST", "/api/play", std::string("{\"provider\":\"My IPTV\",\"type\":\"movies\",\"streamId\":17}")).body,
            "{\"success\":true,\"queued\":true,\"message\":\"Playback request queued\"}");
  // Both fields are sent, but the queued command carries seconds alone: position is dropped when
  // seconds is there.
  EXPECT_EQ(call("POST", "/api/playback/seek", std::string("{\"seconds\":-10,\"position\":600}")).body,
            "{\"success\":true,\"action\":\"seek\",\"queued\":true}");
  EXPECT_EQ(call("POST", "/api/playback/stop").status, 200);
  // Here id stands in for episodeId. The series number becomes the text "42", while the episode
  // number sent as text becomes the number 5.
  EXPECT_EQ(call("POST", "/api/play-episode",
                 std::string("{\"provider\":\"My IPTV\",\"seriesId\":42,\"id\":\"99\",\"seriesName\":\"S\",\"seasonNum\":2,"
                             "\"episodeNum\":\"5\"}"))
                .status,
            200);
  // Seconds must be whole. This and the refusals after it must queue nothing, which the ids
  // checked below confirm.
  EXPECT_EQ(call("POST", "/api/playback/seek", std::string("{\"seconds\":1.5}")).status, 400);
  // For a live channel a bare number in id is refused, before the unknown provider could give a
  // 404.
  EXPECT_EQ(call("POST", "/api/play", std::string("{\"provider\":\"P\",\"type\":\"live\",\"id\":5}")).status, 400);
  // An episodeId of the wrong type is an error and is not passed over for the usable id beside it.
  EXPECT_EQ(call("POST", "/api/play-episode", std::string("{\"provider\":\"P\",\"seriesId\":7,\"episodeId\":true,"
                                                          "\"id\":\"99\"}"))
                .body,
            "{\"success\":false,\"error\":\"Missing required fields: provider, series_id, episode_id\"}");
  EXPECT_EQ(call("POST", "/api/play", std::string("")).body, "{\"success\":false,\"error\":\"Invalid JSON\"}");
  EXPECT_EQ(call("GET", "/api/play").status, 405);

  // The ids run from 1 to 4 without a gap, so the refused requests took no id, and the closing
  // null shows that nothing else was waiting.
  const char* expected[] = {
      "{\"success\":true,\"command\":{\"id\":1,\"kind\":\"play_content\",\"provider\":\"My IPTV\","
      "\"content_type\":\"vod\",\"content_id\":\"17\"}}",
      "{\"success\":true,\"command\":{\"id\":2,\"kind\":\"playback_control\",\"action\":\"seek\",\"seconds\":-10}}",
      "{\"success\":true,\"command\":{\"id\":3,\"kind\":\"playback_control\",\"action\":\"stop\"}}",
      "{\"success\":true,\"command\":{\"id\":4,\"kind\":\"play_episode\",\"provider\":\"My IPTV\",\"series_id\":\"42\","
      "\"episode_id\":\"99\",\"name\":\"S\",\"season_num\":2,\"episode_num\":5}}",
      "{\"success\":true,\"command\":null}",
  };
  for (const char* answer : expected) {
    EXPECT_EQ(call("POST", "/api/internal/control/next", std::nullopt, {control_key_header()}).body, answer);
  }
  EXPECT_EQ(call("GET", "/api/internal/control/next", std::nullopt, {control_key_header()}).status, 405);

  // Off the machine without a token the queue stays untouched.
  api->enqueue_control_command(catalog::api::ControlCommand{0, "remote_action", "up"});
  // A 401 must come before the queue is read; the local poll that follows still finds the command.
  EXPECT_EQ(serve(ApiFixture::remote("POST", "/api/internal/control/next")).status, 401);
  EXPECT_NE(call("POST", "/api/internal/control/next", std::nullopt, {control_key_header()}).body.find("\"action\":\"up\""),
            std::string::npos);
}

// A play of what no provider has is refused at once, naming it, and queues
// nothing; what the store cannot tell (an episode, a playlist's movie, the
// words for the playing provider) goes to the window as before.
TEST_F(CatalogFixture, PlaysOfWhatTheCatalogueDoesNotHaveAreRefusedNamingIt) {
  catalog::content::ProviderRecord playlist;
  playlist.name = "Playlist";
  playlist.type = "m3u";
  playlist.url = "http://127.0.0.1:9/p.m3u";
  content->create_or_get_provider_struct(playlist);
  struct Case {
    const char* path;
    const char* body;
    const char* refusal;  // null: queued
  };
  // Refusals repeat the id as it was sent, so "1x" is named whole. Provider names match regardless
  // of case. Channel 555 is refused for "My IPTV" but queued for "TV", and series 9999 is queued
  // although the catalogue lacks it.
  const Case cases[] = {
      {"/api/play", R"({"provider":"My IPTV","type":"movie","streamId":18})", "Unknown movie: 18"},
      {"/api/play", R"({"provider":"My IPTV","type":"live","id":"555"})", "Unknown channel: 555"},
      {"/api/play", R"({"provider":"My IPTV","type":"live","id":"1x"})", "Unknown channel: 1x"},
      {"/api/play", R"({"provider":"Nobody","type":"live","id":"100"})", "Unknown provider: Nobody"},
      {"/api/play-episode", R"({"provider":"My IPTV","seriesId":43,"episodeId":"1"})", "Unknown series: 43"},
      {"/api/play-episode", R"({"provider":"Nobody","seriesId":42,"episodeId":"1"})", "Unknown provider: Nobody"},
      {"/api/play", R"({"provider":"my iptv","type":"channels","streamId":101})", nullptr},
      {"/api/play", R"({"provider":"2","type":"vod","id":"17"})", nullptr},
      {"/api/play", R"({"provider":"TV","type":"live","id":"555"})", nullptr},
      {"/api/play", R"({"provider":"My IPTV","type":"series","id":"9999"})", nullptr},
      {"/api/play", R"({"provider":"Playlist","type":"movie","id":"5"})", nullptr},
      {"/api/play-episode", R"({"provider":"My IPTV","seriesId":"42","episodeId":"9999"})", nullptr},
  };
  int queued = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = call("POST", c.path, std::string(c.body));
    if (c.refusal) {
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.body, std::string("{\"success\":false,\"error\":\"") + c.refusal + "\"}");
    } else {
      EXPECT_EQ(answer.status, 200) << answer.body;
      ++queued;
    }
  }
  // Draining exactly as many commands as were accepted, six here, and then finding none proves
  // that no refusal left a command behind. Six is well below kMaxCommands, so none is pushed out.
  for (int i = 0; i < queued; ++i) EXPECT_TRUE(api->control_queue().next());
  EXPECT_FALSE(api->control_queue().next()) << "a refused play was queued";
}

// The window's poll for commands is logged only when it takes one or fails.
TEST_F(ApiFixture, AnEmptyCommandPollLeavesNoLineInTheLog) {
  // The log callback runs on the server's threads while the test reads the lines, so both sides
  // take this mutex.
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  auto logged = std::make_shared<vp::VodProxyServer>([&](const std::string& line) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(line);
  });
  api->register_routes(logged);
  // Port 0 lets the system pick a free port; base_url() is read after the start for that reason.
  ASSERT_TRUE(logged->start(0));
  const auto poll = [&](std::vector<std::string> headers) {
    return vp::test::curl_request(logged->base_url() + "/api/internal/control/next", "POST", std::string("{}"),
                                  std::move(headers))
        .status;
  };
  const auto poll_lines = [&] {
    std::lock_guard lock(lines_mutex);
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("POST /api/internal/control/next") != std::string::npos;
    });
  };
  // A line is written once its answer went out: waited for, up to the count expected.
  const std::vector<std::string> keyed = {control_key_header(), "Content-Type: application/json"};
  // These find the queue empty, so they succeed without a log line. They come first so that a line
  // from them would spoil the final count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(keyed), 200);
  api->enqueue_control_command(catalog::api::ControlCommand{0, "remote_action", "up"});
  EXPECT_EQ(poll(keyed), 200);
  EXPECT_TRUE(vp::test::eventually([&] { return poll_lines() >= 1; })) << "a poll that took a command";
  // A local poll without the key gets 403, whereas a remote one without a token gets 401 in the
  // queue test above.
  EXPECT_EQ(poll({"Content-Type: application/json"}), 403) << "no key";
  EXPECT_TRUE(vp::test::eventually([&] { return poll_lines() >= 2; })) << "a poll that failed";
  logged->stop();  // joins the workers: every line is written
  // Five polls were sent: three empty, one that took a command and one that failed, so two lines
  // remain. Counting before stop() could miss a line still being written.
  EXPECT_EQ(poll_lines(), 2) << "the three empty polls left none";
}

// Follows the status from its defaults through a good post, a refused post and the reading back.
// The whole answer gives the playing flag in two spellings and repeats name and type under
// currentItem.
TEST_F(ApiFixture, PostedStatusAnswersStatusQuestions) {
  const std::string idle = call("GET", "/api/playback/status").body;
  EXPECT_EQ(idle,
            "{\"success\":true,\"is_playing\":false,\"isPlaying\":false,\"position\":0,\"duration\":0,"
            "\"item_name\":\"\",\"item_type\":\"unknown\",\"isMuted\":false,\"currentItem\":{\"name\":\"\","
            "\"type\":\"unknown\"}}");
  EXPECT_EQ(call("POST", "/api/internal/control/status",
                 std::string("{\"isPlaying\":true,\"position\":12,\"duration\":3600,\"item_name\":\"News\","
                             "\"item_type\":\"live\",\"isMuted\":true}"), {control_key_header()})
                .body,
            "{\"success\":true}");
  // A value of the wrong type refuses the post, and the read that follows still shows the status
  // from the good post.
  EXPECT_EQ(call("POST", "/api/internal/control/status", std::string("{\"is_playing\":\"yes\"}"), {control_key_header()}).status,
            400);
  EXPECT_EQ(call("GET", "/api/v1/playback/status").body,
            "{\"success\":true,\"is_playing\":true,\"isPlaying\":true,\"position\":12,\"duration\":3600,"
            "\"item_name\":\"News\",\"item_type\":\"live\",\"isMuted\":true,\"currentItem\":{\"name\":\"News\","
            "\"type\":\"live\"}}");
  EXPECT_EQ(call("POST", "/api/internal/control/status", std::string("nope"), {control_key_header()}).body,
            "{\"success\":false,\"error\":\"Invalid JSON\"}");

  // A host that installed only `status` takes every transport request itself.
  auto callbacks = std::make_shared<vyk::api::PlatformCallbacks>();
  // An empty result means the host has no status to give; what matters here is that callbacks are
  // installed and the one for play is missing.
  callbacks->status = [] { return std::optional<vyk::api::PlaybackStatus>(); };
  api->set_platform_callbacks(callbacks);
  // The request is answered as not queued instead of falling back to the queue, and the poll below
  // confirms that nothing waits.
  EXPECT_EQ(call("POST", "/api/v1/playback/play").body, "{\"success\":false,\"action\":\"play\",\"queued\":false}");
  EXPECT_EQ(call("POST", "/api/internal/control/next", std::nullopt, {control_key_header()}).body,
            "{\"success\":true,\"command\":null}");
}

// Tests the queue alone, with a clock that moves when the test says so.
TEST(ControlQueue, BoundedAndExpiring) {
  catalog::api::ControlQueue queue;
  auto now = catalog::api::ControlQueue::Clock::now();
  // The lambda captures now by reference, so adding to the variable later moves the queue's time
  // without sleeping.
  queue.set_clock([&] { return now; });
  for (size_t i = 0; i < catalog::api::ControlQueue::kMaxCommands + 5; ++i) {
    queue.enqueue(catalog::api::ControlCommand{0, "remote_action", "up"});
  }
  // 105 commands went in with ids 1 to 105. The limit of 100 pushed out the five oldest, so id 6
  // is at the front.
  EXPECT_EQ(queue.next()->id, 6);
  // One second past kMaxAge makes the 99 commands still waiting too old, so the next one fetched
  // must be "down".
  now += catalog::api::ControlQueue::kMaxAge + std::chrono::seconds(1);
  queue.enqueue(catalog::api::ControlCommand{0, "remote_action", "down"});
  auto fresh = queue.next();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->action, "down");
  EXPECT_FALSE(queue.next());
}

}  // namespace

namespace {

TEST_F(ApiFixture, ThumbnailsValidateAndUseTheInstalledGenerator) {
  const std::string valid = "{\"mediaId\":\"m\",\"proxyUrl\":\"u\",\"timeSeconds\":90}";
  // Without an installed generator even a valid request gets 501.
  EXPECT_EQ(call("POST", "/api/v1/thumbnails/generate", valid).status, 501);
  auto worker = catalog::api::ThumbnailWorker::instance();
  std::vector<uint8_t> picture;
  // The picture is the arguments written as text, so the response body shows which time and size
  // reached the generator. While picture is empty it returns no bytes, which stands for a failed
  // generation.
  worker->set_generator([&](const std::string&, const std::string&, double time, int32_t width, int32_t height) {
    const std::string text = std::to_string(time) + " " + std::to_string(width) + "x" + std::to_string(height);
    return picture.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(text.begin(), text.end());
  });
  struct Case {
    const char* body;
    int status;
    const char* error;
  };
  // 4294967296 is 2 to the power of 32 and does not fit the generator's int32_t height. The last
  // case passes validation and reaches the generator, whose empty result becomes a 500.
  const Case cases[] = {
      {"nope", 400, "Invalid JSON body"},
      {"[]", 400, "Missing parameters for thumbnail generation"},
      {"{\"mediaId\":\"m\",\"proxyUrl\":\"\"}", 400, "Missing parameters for thumbnail generation"},
      {"{\"mediaId\":\"m\",\"proxyUrl\":\"u\",\"width\":\"wide\"}", 400, "width must be a whole number"},
      {"{\"mediaId\":\"m\",\"proxyUrl\":\"u\",\"height\":4294967296}", 400, "height must be a whole number"},
      {"{\"mediaId\":\"m\",\"proxyUrl\":\"http://127.0.0.1:1/x\"}", 500, "Failed to generate thumbnail"},
  };
  for (const auto& c : cases) {
    auto answer = call("POST", "/api/v1/thumbnails/generate", std::string(c.body));
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, "{\"success\":false,\"error\":\"" + std::string(c.error) + "\"}");
  }
  EXPECT_EQ(call("GET", "/api/v1/thumbnails/generate").status, 404);
  picture = {1};
  auto made = call("POST", "/api/v1/thumbnails/generate", valid);
  // The generator refers to locals of this test, and the worker is reached through a shared
  // instance, so it is removed before the checks and before those locals end.
  worker->set_generator(nullptr);
  EXPECT_EQ(made.status, 200);
  // std::to_string writes 90 with six decimals. The request named no size, so 320x180 is the
  // default.
  EXPECT_EQ(made.body, "90.000000 320x180");
}

}  // namespace
