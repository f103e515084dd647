// Every route of the management API on the real server (ephemeral loopback
// port) over a fixture catalogue and guide: status and JSON of each case.

#include "api/catalog_test_fixture.h"
#include "api/sync_engine_control.h"
#include "db/sqlite_statement.h"
#include "sync/sync_progress.h"

namespace {

using api_testing::body_of;
using api_testing::CatalogFixture;

// One step of a script that runs from top to bottom: a row may depend on what the rows before it
// stored or queued.
struct RouteCase {
  const char* method;
  const char* path;
  const char* body;  // nullptr: no body
  int status;
  // An empty string asks for an empty body, as in the 404 rows for a method the route does not
  // have. The mark works because no full answer starts with '~'.
  const char* answer;  // the whole body, or with a leading '~' a part of it
};

// Row ids follow the fixture's ingest order: provider 1's categories are
// 1 (live), 2 (vod), 3 (series), provider 2's 4, 5, 6; channels 1-2 and 3-4.
const RouteCase kRoutes[] = {
    {"GET", "/api/status", nullptr, 200, "{\"nativeStoreReady\":true,\"nativeStoreError\":\"\"}"},
    {"GET", "/api/v1/sync/status", nullptr, 200, "{\"is_running\":false}"},
    {"GET", "/api/v1/catalog/stats", nullptr, 200,
     "{\"totalCategories\":2,\"totalChannels\":4,\"totalVodCategories\":2,\"totalVodItems\":2,"
     "\"totalSeriesCategories\":2,\"totalSeriesItems\":2}"},
    {"DELETE", "/api/v1/catalog/stats/more?x=1", nullptr, 200, "~\"totalChannels\":4,"},
    {"GET", "/api/v1/catalog/categories", nullptr, 200,
     "[{\"dbCategoryId\":1,\"providerCategoryId\":\"7\",\"name\":\"News\",\"providerName\":\"My IPTV\","
     "\"channelCount\":2,\"isHidden\":false,\"isAdult\":false},{\"dbCategoryId\":4,\"providerCategoryId\":\"7\","
     "\"name\":\"News\",\"providerName\":\"Other\",\"channelCount\":2,\"isHidden\":false,\"isAdult\":false}]"},
    {"GET", "/api/v1/catalog/categories?type=series&sort=alpha", nullptr, 200,
     "~{\"dbCategoryId\":3,\"providerCategoryId\":\"6\",\"name\":\"Shows\",\"providerName\":\"My IPTV\","
     "\"channelCount\":1,"},
    {"GET", "/api/v1/catalog/categories?type=movies", nullptr, 200, "[]"},
    {"GET", "/api/v1/catalog/summaries", nullptr, 200,
     "~\"vod\":[{\"dbCategoryId\":2,\"providerCategoryId\":\"5\",\"name\":\"Films\",\"providerName\":\"My IPTV\","},
    {"GET", "/api/v1/catalog/items?category_id=1", nullptr, 200,
     "[{\"id\":1,\"name\":\"News One\",\"logoUrl\":\"\",\"streamUrl\":\"\",\"number\":\"\",\"epgChannelId\":"
     "\"news.ch\",\"sourceStreamId\":100,\"providerName\":\"My IPTV\",\"providerCategoryId\":\"7\",\"isHidden\":"
     "false,\"isAdult\":false,\"tvArchive\":0,\"tvArchiveDuration\":0},{\"id\":2,\"name\":\"News Two\","
     "\"logoUrl\":\"\",\"streamUrl\":\"\",\"number\":\"\",\"epgChannelId\":\"\",\"sourceStreamId\":101,"
     "\"providerName\":\"My IPTV\",\"providerCategoryId\":\"7\",\"isHidden\":false,\"isAdult\":false,"
     "\"tvArchive\":0,\"tvArchiveDuration\":0}]"},
    {"GET", "/api/v1/catalog/items?category_id=1&limit=1&offset=1", nullptr, 200, "~[{\"id\":2,\"name\":\"News Two\""},
    {"GET", "/api/v1/catalog/items?category_id=1&limit=-1&offset=1", nullptr, 200, "~[{\"id\":2,"},
    {"GET", "/api/v1/catalog/items?category_id=2&type=vod", nullptr, 200,
     "~\"sourceStreamId\":17,\"title\":\"Film\",\"posterUrl\":\"http://127.0.0.1:9/l.png\",\"runtimeMinutes\":0,"},
    {"GET", "/api/v1/catalog/items?category_id=3&type=series", nullptr, 200,
     "~\"seriesId\":\"42\",\"title\":\"Show\",\"posterUrl\":\"http://127.0.0.1:9/c.png\""},
    {"GET", "/api/v1/catalog/items?limit=5", nullptr, 400, "{\"success\":false,\"error\":\"Missing category_id\"}"},
    {"GET", "/api/v1/catalog/items?category_id=abc", nullptr, 400, "~Invalid category_id"},
    {"GET", "/api/v1/catalog/items?category_id=1&type=movies", nullptr, 400, "{\"success\":false,\"error\":\"Invalid content type\"}"},
    {"GET", "/api/v1/catalog/items/details", nullptr, 400, "{\"success\":false,\"error\":\"Missing VOD ID\"}"},
    {"GET", "/api/v1/catalog/location?stream_id=101", nullptr, 200,
     "{\"providerName\":\"My IPTV\",\"categoryIndex\":\"7\",\"channelIndex\":1}"},
    {"GET", "/api/v1/catalog/favorites?type=live", nullptr, 200, "[]"},
    {"POST", "/api/v1/catalog/favorites", nullptr, 404, ""},
    {"GET", "/api/v1/catalog/search?type=vod&q=Film&limit=100&offset=0", nullptr, 200, "~\"name\":\"Film\""},
    {"GET", "/api/v1/catalog/search?type=radio&q=Film", nullptr, 400, "{\"success\":false,\"error\":\"Invalid content type\"}"},
    {"GET", "/api/v1/browse/live?provider_id=1&category_id=1", nullptr, 200,
     "{\"success\":true,\"items\":[{\"id\":1,\"name\":\"News One\",\"streamId\":100,\"provider\":\"My IPTV\","
     "\"type\":\"live\"},{\"id\":2,\"name\":\"News Two\",\"streamId\":101,\"provider\":\"My IPTV\",\"type\":"
     "\"live\"}]}"},
    {"GET", "/api/v1/browse/Other/series", nullptr, 200,
     "{\"success\":true,\"categories\":[{\"id\":6,\"name\":\"Shows\",\"series\":[{\"id\":2,\"name\":\"Show\","
     "\"seriesId\":\"42\",\"provider\":\"Other\",\"type\":\"series\"}]}]}"},
    {"POST", "/api/v1/search", "{\"query\":\"Show\",\"showLiveTV\":false,\"showMovies\":false}", 200,
     "~{ \"success\": true, \"results\": { \"channels\": [], \"vod\": [], \"series\": [{"},
    {"POST", "/api/v1/search", "{\"query\":\"News\",\"contentTypes\":[\"live\"],\"showLiveTV\":false}", 200,
     "~\"channels\": [{"},
    {"GET", "/api/v1/series/details?id=42", nullptr, 200, "~{\"success\":true,\"info\":{\"name\":\"Show\","},
    {"GET", "/api/v1/series/Other/42", nullptr, 200, "~\"plot\":\"Plot\""},
    {"GET", "/api/v1/epg/events?id=news.ch&start=1500&end=1900", nullptr, 200, "~\"title\":\"Morning\""},
    {"GET", "/api/v1/epg/batch?ids=film.ch&start=1000&end=3000", nullptr, 200, "~Matinee"},
    {"PATCH", "/api/v1/epg/coverage?x=1", nullptr, 200, "~\"overallCoverage\":"},
    {"GET", "/api/v1/providers", nullptr, 200, "~{\"id\":1,\"name\":\"My IPTV\",\"type\":\"xtream\","},
    {"PATCH", "/api/v1/providers", nullptr, 404, ""},
    {"POST", "/api/v1/providers/1", "{}", 404, ""},
    {"GET", "/api/v1/filters?provider_id=2", nullptr, 200,
     "{\"success\":true,\"hiddenCategories\":[],\"hiddenChannels\":{}}"},
    {"GET", "/api/v1/filters-info/1", nullptr, 200, "~\"categories\":[{\"id\":1,"},
    {"GET", "/api/v1/settings", nullptr, 200, "{\"web_server_password\":\"ab12\"}"},
    {"POST", "/api/v1/settings", "{\"user_agent\":\"Box\",\"experimental\":true,\"web_server_port\":7000}", 200, "{\"success\":true}"},
    {"POST", "/api/v1/settings", "", 400, "{\"success\":false,\"error\":\"Invalid JSON\"}"},
    {"PUT", "/api/v1/settings", "{}", 404, ""},
    {"GET", "/api/export", nullptr, 200,
     "~{\"success\":true,\"providers\":[{\"id\":1,\"name\":\"My IPTV\",\"type\":\"xtream\",\"url\":"
     "\"http://127.0.0.1:9\",\"username\":\"u\",\"password\":\"p\",\"m3u_url\":\"\",\"xmltv_url\":\"\","
     "\"enabled\":true,\"epg_enabled\":true,\"is_m3u8\":false,\"filter_adult\":false,\"vod_enabled\":true,\"homerun_device_id\":\"\"},"},
    {"POST", "/api/export", nullptr, 404, ""},
    {"GET", "/api/import", nullptr, 405, "{\"success\":false,\"error\":\"This route changes state: use POST, PUT or DELETE\"}"},
    {"POST", "/api/import", "{\"providers\":{}}", 200,
     "{\"success\":true,\"providersImported\":0,\"plexServersImported\":0}"},
    {"POST", "/api/import", "not json", 400, "{\"success\":false,\"error\":\"Invalid JSON\"}"},
    {"POST", "/api/remote/press", "{\"action\":\"up\"}", 200, "{\"success\":true,\"queued\":true}"},
    {"POST", "/api/remote/press", "{\"action\":\"ff\"}", 200, "{\"success\":true,\"queued\":true}"},
    {"POST", "/api/remote/press", "{\"action\":\"UP\"}", 400, "{\"success\":false,\"error\":\"Unknown action: UP\"}"},
    {"POST", "/api/remote/press", "{\"action\":5}", 400, "{\"success\":false,\"error\":\"action must be a string\"}"},
    {"POST", "/api/remote/press", "{}", 400, "{\"success\":false,\"error\":\"Missing action\"}"},
    {"POST", "/api/remote/press", "", 400, "{\"success\":false,\"error\":\"Invalid JSON\"}"},
    {"GET", "/api/remote/press", nullptr, 405, "{\"success\":false,\"error\":\"This route changes state: use POST, PUT or DELETE\"}"},
    {"POST", "/api/hide-instructions", "{\"hide\":true}", 200, "{\"success\":true}"},
    {"POST", "/api/shutdown", nullptr, 200, "{\"success\":false,\"error\":\"Shutdown not supported\"}"},
    {"GET", "/api/shutdown", nullptr, 405, "{\"success\":false,\"error\":\"This route changes state: use POST, PUT or DELETE\"}"},
    {"GET", "/api/playback/status", nullptr, 200,
     "{\"success\":true,\"is_playing\":false,\"isPlaying\":false,\"position\":0,\"duration\":0,\"item_name\":\"\","
     "\"item_type\":\"unknown\",\"isMuted\":false,\"currentItem\":{\"name\":\"\",\"type\":\"unknown\"}}"},
    {"POST", "/api/v1/playback/pause", nullptr, 200, "{\"success\":true,\"action\":\"pause\",\"queued\":true}"},
    {"POST", "/api/play", "{\"provider\":\"My IPTV\",\"type\":\"channels\",\"streamId\":100}", 200,
     "{\"success\":true,\"queued\":true,\"message\":\"Playback request queued\"}"},
    {"POST", "/api/internal/control/next", nullptr, 200,
     "{\"success\":true,\"command\":{\"id\":1,\"kind\":\"remote_action\",\"action\":\"up\"}}"},
    {"POST", "/api/internal/control/next", nullptr, 200,
     "{\"success\":true,\"command\":{\"id\":2,\"kind\":\"remote_action\",\"action\":\"ff\"}}"},
    {"POST", "/api/internal/control/next", nullptr, 200,
     "{\"success\":true,\"command\":{\"id\":3,\"kind\":\"playback_control\",\"action\":\"pause\"}}"},
    {"POST", "/api/internal/control/next", nullptr, 200,
     "{\"success\":true,\"command\":{\"id\":4,\"kind\":\"play_content\",\"provider\":\"My IPTV\","
     "\"content_type\":\"live\",\"content_id\":\"100\",\"name\":\"News One\",\"category_id\":\"7\"}}"},
    {"POST", "/api/internal/control/next", nullptr, 200, "{\"success\":true,\"command\":null}"},
    {"GET", "/api/internal/control/status", nullptr, 405, "{\"success\":false,\"error\":\"Use POST\"}"},
    {"POST", "/api/v1/thumbnails/generate", "{}", 501,
     "{\"success\":false,\"error\":\"Thumbnail generation is not available in this program\"}"},
    {"GET", "/api/v1/thumbnails/generate", nullptr, 404, ""},
    {"POST", "/api/v1/sync/trigger?id=abc", nullptr, 200, "{\"success\":true}"},
};

// Runs the rows in order against one server, and the order matters. The settings are read while
// they hold just the passcode, and written afterwards. The control/next rows take out what earlier
// rows queued: up and ff get ids 1 and 2, pause 3, the play request 4, and the fifth call finds
// null. The refused presses between ff and pause use up no id. A new row that queues a command
// shifts these numbers.
TEST_F(CatalogFixture, EveryRouteAnswersItsStatusAndJson) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.path);
    std::vector<std::string> headers;
    // Only the internal routes get the key, so the other rows also show that they answer without
    // it.
    if (std::string_view(route.path).starts_with("/api/internal/")) headers.push_back(control_key_header());
    auto answer = call(route.method, route.path,
                       route.body ? std::optional<std::string>(route.body) : std::nullopt, headers);
    EXPECT_EQ(answer.status, route.status) << answer.body;
    // For an empty answer this reads the terminating zero, which is not '~', so the row goes on to
    // the exact comparison. The + 1 further down steps over the mark, which is not part of the
    // expected text.
    if (route.answer[0] == '~') {
      EXPECT_NE(answer.body.find(route.answer + 1), std::string::npos) << answer.body;
    } else {
      // Compares the whole body, so a new, missing or reordered member fails the row even if the
      // JSON means the same.
      EXPECT_EQ(answer.body, route.answer);
    }
    // Checked for every 200 at once instead of in the table. Answers without a body are left out,
    // since they have no content to give a type for.
    if (answer.status == 200 && !answer.body.empty()) {
      EXPECT_NE(answer.headers.find("Content-Type: application/json"), std::string::npos) << answer.headers;
    }
  }
  // What the cases above wrote and started.
  EXPECT_EQ(settings->get("user_agent", ""), "Box");
  // Settings are kept as text: the JSON true comes back as "true" and the number 7000 as "7000".
  EXPECT_EQ(settings->get("experimental", ""), "true");
  EXPECT_EQ(settings->get("web_server_port", ""), "7000");
  // ASSERT, because calls[0] may be read only once a call has been recorded.
  ASSERT_TRUE(sync->wait_calls(1));
  // The last row asks for a sync with id=abc. A text that is no number is not refused like the
  // unknown id 999999; it reaches the sync as -1.
  EXPECT_EQ(sync->calls[0].provider_id, -1);
}

// The test plays the ingest itself: it takes the store's mutex, leaves an insert uncommitted and
// then sends the requests. A route that needed that mutex would wait for a lock this test gives up
// only at its end.
TEST_F(CatalogFixture, StatsAndPagesAnswerWhileAnIngestHoldsTheStore) {
  // An ingest holds the store's lock for its whole transaction; the counts
  // and pages read the last committed catalogue meanwhile.
  EXPECT_NE(call("POST", "/api/v1/search", std::string("{\"query\":\"News\"}")).body.find("News One"),
            std::string::npos);
  // Held to the end of the test, so every request below is answered while the store is locked.
  std::unique_lock hold(content->mutex);
  // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. The row goes
  // into category 1 of provider 1, the one whose page is asked for below, so a read of uncommitted
  // data would show there.
  ASSERT_TRUE(catalog::db::exec_batch(content->db,
                                      "BEGIN IMMEDIATE; INSERT INTO channels (provider_id, category_id, stream_id, "
                                      "name) VALUES (1, 1, 555, 'Uncommitted');"));
  // The fixture has two channels for each of its two providers, which makes 4; a count of 5 would
  // include the uncommitted row.
  EXPECT_NE(call("GET", "/api/v1/catalog/stats").body.find("\"totalChannels\":4,"), std::string::npos);
  auto page = call("GET", "/api/v1/catalog/items?category_id=1");
  // Both checks are needed: an empty page would also lack "Uncommitted", so a committed channel
  // has to be there as well.
  EXPECT_NE(page.body.find("News Two"), std::string::npos);
  EXPECT_EQ(page.body.find("Uncommitted"), std::string::npos);
  EXPECT_NE(call("GET", "/api/v1/catalog/summaries").body.find("\"series\":[{"), std::string::npos);
  EXPECT_NE(call("GET", "/api/v1/catalog/categories?type=vod").body.find("Films"), std::string::npos);
  // The same search as before the lock was taken, now with the ingest open: committed channels
  // must still be found.
  auto found = call("POST", "/api/v1/search", std::string("{\"query\":\"News\"}"));
  EXPECT_NE(found.body.find("\"name\":\"News Two\""), std::string::npos) << found.body;
  EXPECT_EQ(found.body.find("Uncommitted"), std::string::npos);
  // Ends the transaction while the mutex is still held, so nobody who takes the lock next finds
  // the connection in the middle of a write.
  EXPECT_TRUE(catalog::db::exec_batch(content->db, "ROLLBACK;"));
}

// Talks to one route as two clients: serve with a remote request stands for another machine that
// signed in, call for this machine. The first may neither see nor change the passcode, the second
// may change it.
TEST_F(CatalogFixture, SettingsKeepThePasscodeOnThisMachine) {
  settings->set("user_agent", "Box");
  // The lambda runs at once and leaves just the token. The token is cut out by position, 16
  // characters from offset 25 of the sign-in answer, so a change to the JSON in front of it breaks
  // this line before any settings are tested.
  auto token = [&] {
    auto signed_in = serve(api_testing::ApiFixture::remote("POST", "/api/auth", "{\"code\":\"ab12\"}"));
    return body_of(signed_in).substr(25, 16);
  }();
  auto remote = [&](const char* method, const char* body) {
    return serve(api_testing::ApiFixture::remote(method, "/api/v1/settings", body, token));
  };
  // The passcode is in the store at this point, since the sign-in above used it, yet the answer
  // for another machine leaves it out altogether instead of blanking it.
  EXPECT_EQ(body_of(remote("GET", "")), "{\"user_agent\":\"Box\"}");
  EXPECT_EQ(remote("GET", "").status, 200);
  // A member of the wrong type (a null, a nested value) refuses the whole
  // body, naming the member; nothing of it is stored.
  auto refused = remote("POST",
                        "{\"user_agent\":\"Other\",\"default_audio_language\":null,\"update_channel\":{\"a\":\"b\"}}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(body_of(refused).find("default_audio_language must be a string"), std::string::npos) << body_of(refused);
  // "Other" stood in front of the wrong member and had the right type, so storing members one by
  // one while checking them would fail here.
  EXPECT_EQ(settings->get("user_agent", ""), "Box");
  // Typed members of the writable keys are stored; the passcode from
  // another machine and unknown keys are not.
  auto posted = remote("POST",
                       "{\"web_server_password\":\"0000\",\"sync_interval\":\"1\",\"user_agent\":\"Other\","
                       "\"allow_pip_mode\":false,\"network_cache_duration_ms\":2500,\"aspect_ratio\":1.5,"
                       "\"user_agent\":\"Last\"}");
  // Keys that may not be written from there are passed over, not refused: the passcode and
  // sync_interval do not turn the answer into an error, and the members beside them are stored.
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(body_of(posted), "{\"success\":true}");
  EXPECT_EQ(settings->get("web_server_password", ""), "ab12");
  // The fallback "absent" tells a key that was not stored from one stored as empty text.
  EXPECT_EQ(settings->get("sync_interval", "absent"), "absent");
  // The body holds user_agent twice, first "Other" and then "Last"; the later one wins.
  EXPECT_EQ(settings->get("user_agent", ""), "Last");
  // Each JSON type is stored in its text form: false as "false", 2500 as "2500", 1.5 as "1.5".
  EXPECT_EQ(settings->get("allow_pip_mode", ""), "false");
  EXPECT_EQ(settings->get("network_cache_duration_ms", ""), "2500");
  EXPECT_EQ(settings->get("aspect_ratio", "absent"), "1.5");
  // This key was sent just once, in the refused body, so it shows that nothing of that body was
  // stored later either.
  EXPECT_EQ(settings->get("update_channel", "absent"), "absent");
  // The object inside the array would be accepted by itself; the array around it is what gets the
  // request refused.
  EXPECT_EQ(remote("POST", "[{\"user_agent\":\"x\"}]").status, 400);
  EXPECT_EQ(settings->get("user_agent", ""), "Last");
  // This machine may change the passcode.
  EXPECT_EQ(call("POST", "/api/v1/settings", std::string("{\"web_server_password\":\"9z9z\"}")).status, 200);
  EXPECT_EQ(settings->get("web_server_password", ""), "9z9z");
}

// Shows the other way a key press can go. Without callbacks a press is queued and answered with
// "queued":true; here the callback takes it, the answer says false and the queue stays empty.
TEST_F(CatalogFixture, CallbacksTakeRemoteKeysInstructionsAndShutdown) {
  // The lambdas set below write to locals of this test by reference, so no request may reach them
  // once the test body has ended.
  auto callbacks = std::make_shared<vyk::api::PlatformCallbacks>();
  std::vector<int32_t> keys;
  std::vector<bool> hidden;
  int shutdowns = 0;
  // Returning true reports the key as taken, which goes with the "queued":false expected below.
  callbacks->remote = [&](vyk::api::RemoteAction action) {
    keys.push_back(static_cast<int32_t>(action));
    return true;
  };
  callbacks->hide_instructions = [&](bool hide) { hidden.push_back(hide); };
  callbacks->shutdown = [&] { ++shutdowns; };
  api->set_platform_callbacks(callbacks);
  for (const char* action : {"ff", "volumeDown", "play-pause", "back"}) {
    EXPECT_EQ(call("POST", "/api/remote/press", "{\"action\":\"" + std::string(action) + "\"}").body,
              "{\"success\":true,\"queued\":false}");
  }
  // Pins the numbers behind the enum in the order sent: ff is 8, volumeDown 14, play-pause 6 and
  // back 5. Reordering RemoteAction would fail here even though the action names still worked.
  EXPECT_EQ(keys, (std::vector<int32_t>{8, 14, 6, 5}));
  EXPECT_EQ(call("POST", "/api/hide-instructions", std::string("{\"hide\":true}")).body, "{\"success\":true}");
  call("POST", "/api/hide-instructions", std::string("{\"hide\":false}"));
  call("POST", "/api/hide-instructions", std::string("{\"hide\":\"yes\"}"));
  // Three requests, three entries: the text "yes" is not a JSON true and is passed on as false,
  // not refused or dropped.
  EXPECT_EQ(hidden, (std::vector<bool>{true, false, false}));
  // With a callback set, shutdown answers success; the route table expects "Shutdown not
  // supported" from the same request without one. The count then proves that it ran exactly once.
  EXPECT_EQ(call("POST", "/api/shutdown").body, "{\"success\":true}");
  EXPECT_EQ(shutdowns, 1);
  // Were a press both handed to the callback and queued, it would come out here and be acted on
  // twice.
  EXPECT_EQ(call("POST", "/api/internal/control/next", std::nullopt, {control_key_header()}).body,
            "{\"success\":true,\"command\":null}");
}

// Builds one progress record for each case and looks for the expected piece in the event text. The
// first case spells out the whole object, the others just the members that differ.
TEST(SyncProgressEvent, StageTextsAndNumberForms) {
  struct Case {
    // A plain number instead of the enum, so that a case can use a value that has no stage text,
    // such as 9.
    int32_t stage;
    int32_t total;
    int32_t current;
    double fraction;
    const char* expected;
  };
  // Stage 2 reads "Channels", 7 reads "Failed", and 9 gives an empty text instead of an error. A
  // total of -1 is passed on as it is. Fractions are written with up to 17 significant digits and
  // no trailing zeros: 0.25 stays short, 1.0 becomes 1, and 0.1 shows as 0.10000000000000001.
  const Case cases[] = {
      {2, 100, 25, 0.25,
       "{\"type\":\"sync_progress\",\"data\":{\"provider\":\"P \\\"1\\\"\",\"stage\":\"Channels\",\"total\":100,"
       "\"current\":25,\"progress\":0.25,\"message\":\"m\"}}"},
      {7, -1, 0, 1.0, "\"stage\":\"Failed\",\"total\":-1,\"current\":0,\"progress\":1,"},
      {9, 0, 0, 0.1, "\"stage\":\"\",\"total\":0,\"current\":0,\"progress\":0.10000000000000001,"},
  };
  for (const auto& c : cases) {
    catalog::sync::SyncProgress progress;
    // The quotes in the name have to come out escaped, or the event would not be valid JSON; the
    // first case checks that.
    progress.provider_name = "P \"1\"";
    progress.stage = static_cast<catalog::sync::SyncStage>(c.stage);
    progress.total = c.total;
    progress.current = c.current;
    progress.fraction = c.fraction;
    progress.message = "m";
    const std::string event = catalog::api::sync_progress_event(progress);
    EXPECT_NE(event.find(c.expected), std::string::npos) << event;
  }
}

}  // namespace

#include "content/catalog_reads.h"
#include "content/read_connections.h"
#include "crypto/database_key.h"
#include "support/test_files.h"

namespace {

// A sync keeps the previous generation beside the new one: the statistics
// count the catalogue the user browses, not both.
TEST(CatalogReaders, StatisticsCountTheCurrentGenerationOnly) {
  // Declared before the store so that it is destroyed after it: the database is closed by the time
  // the folder goes away.
  testing_support::ScopedTempDir folder("catalog-stats");
  catalog::content::ContentStore store(folder.file("content.db"));
  ASSERT_TRUE(store.is_open());
  const int64_t id = store.create_or_get_provider("P", "xtream", "http://127.0.0.1:9", "u", "p");
  // Streams 1 and 2 are in both lists and the second list adds stream 3. The possible results are
  // therefore all different: 2 for the old generation, 3 for the current one, 5 for both together.
  const std::string first = "[{\"stream_id\":1,\"name\":\"One\",\"category_id\":\"1\"},"
                            "{\"stream_id\":2,\"name\":\"Two\",\"category_id\":\"1\"}]";
  const std::string second = "[{\"stream_id\":1,\"name\":\"One\",\"category_id\":\"1\"},"
                             "{\"stream_id\":2,\"name\":\"Two\",\"category_id\":\"1\"},"
                             "{\"stream_id\":3,\"name\":\"Three\",\"category_id\":\"1\"}]";
  // The second ingest is what leaves an older generation beside the new one; after the first alone
  // the test would prove nothing. The same lists serve for films, which are counted separately.
  store.ingest_xtream_live(id, first.data(), first.size());
  store.ingest_xtream_live(id, second.data(), second.size());
  store.ingest_xtream_vod(id, first.data(), first.size());
  store.ingest_xtream_vod(id, second.data(), second.size());
  // Opens the file by its path through connections of its own, while the store is still open.
  catalog::content::ReadConnections readers(store.path());
  const std::string stats = readers.with(catalog::content::catalog_stats_json);
  EXPECT_NE(stats.find("\"totalChannels\":3,"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"totalVodItems\":3,"), std::string::npos) << stats;
}

// Follows one encrypted file through three steps: a read with the key, a write that has to fail,
// and a read after the key is gone.
TEST(CatalogReaders, ReadAKeyedCatalogueAndNeverWrite) {
  testing_support::ScopedTempDir folder("catalog-readers");
  uint8_t key[catalog::crypto::kKeyLength];
  // Any fixed pattern would do. The bytes run 1, 8, 15 and so on, and the cast keeps each of them
  // within 0 to 255.
  for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 7 + 1);
  // The key belongs to the whole process, not to one store, so it has to be set before the store
  // creates its file.
  ASSERT_EQ(catalog::crypto::set_encryption_key(key, sizeof key), 0);
  {
    // The inner block closes the store and its readers before the key is cleared, so the last step
    // has to open the file afresh.
    catalog::content::ContentStore store(folder.file("content.db"));
    ASSERT_TRUE(store.is_open());
    const int64_t id = store.create_or_get_provider("P", "xtream", "http://127.0.0.1:9", "u", "p");
    const std::string live = "[{\"stream_id\":1,\"name\":\"One\",\"category_id\":\"1\"}]";
    store.ingest_xtream_live(id, live.data(), live.size());
    catalog::content::ReadConnections readers(store.path());
    EXPECT_NE(readers.with(catalog::content::catalog_stats_json).find("\"totalChannels\":1,"), std::string::npos);
    // The lambda hands back SQLite's own result code, so the test sees that the write was refused
    // for being read-only and not for some other error, such as a missing table.
    EXPECT_EQ(readers.with([](sqlite3* db) {
      return sqlite3_exec(db, "DELETE FROM channels;", nullptr, nullptr, nullptr);
    }), SQLITE_READONLY);
    // Counted through the store instead of the reader: the one channel is still there after the
    // attempted delete.
    EXPECT_EQ(store.count_content(id, "channels", std::nullopt), 1);
  }
  // Also needed for the tests that follow in the same process, which would otherwise open their
  // databases with this key.
  catalog::crypto::clear_encryption_key();
  // Without the key the same file reads as no database: the reads answer empty.
  catalog::content::ReadConnections keyless(folder.file("content.db"));
  // An empty object, not totals of zero, so a catalogue that cannot be read differs from one that
  // has no content.
  EXPECT_EQ(keyless.with(catalog::content::catalog_stats_json), "{}");
}

}  // namespace
