// The four pipelines against the fake panel and playlist host: which
// addresses they ask for, what they ingest, and how they fail.
#include <algorithm>

#include "sync/sync_test_fixture.h"

using sync_testing::SyncFixture;
using testing_support::CannedResponse;
using testing_support::m3u_playlist;
using testing_support::reply;

namespace {

class SyncPipelinesTest : public SyncFixture {};

TEST_F(SyncPipelinesTest, XtreamFetchesEveryKindWithEncodedCredentialsAndItsGuide) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  const int64_t id = add_xtream("Panel", true);
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(panel->keys(), (std::vector<std::string>{"get_live_categories", "get_vod_categories",
                                                     "get_series_categories", "get_live_streams", "/xmltv.php",
                                                     "get_vod_streams", "get_series"}));
  const auto requests = panel->requests();
  EXPECT_NE(requests.front().target.find("username=user%20one&password=p%26ss%2B%3Dword"), std::string::npos)
      << requests.front().target;
  EXPECT_EQ(count(id, "channels"), 5);
  EXPECT_EQ(count(id, "vod"), 4);
  EXPECT_EQ(count(id, "series"), 3);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_GT(row(id).last_epg_updated, 0);
  const auto guide_channels = guide->list_channel_ids();
  EXPECT_NE(std::find(guide_channels.begin(), guide_channels.end(), "ch5"), guide_channels.end());

  // Unforced and fresh: nothing is asked for again.
  const size_t before = panel->keys().size();
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(panel->keys().size(), before);
}

TEST_F(SyncPipelinesTest, PanelAddressWithItsScriptNameAndSpecialCharactersInThePassword) {
  panel = std::make_unique<testing_support::FakeCatalogServer>(kUser, "p&/@ w");
  panel->set_catalogue({.live = 2, .vod = 1, .series = 1});
  auto r = row(add_xtream("Script", true, "p&/@ w"));
  r.url = panel->url("/player_api.php");
  content->update_provider(r);
  engine->sync_provider(r.id, nullptr, true);
  EXPECT_EQ(row(r.id).last_sync_status, "Success");
  EXPECT_EQ(count(r.id, "channels"), 2);
  EXPECT_GT(row(r.id).last_epg_updated, 0);
  EXPECT_NE(panel->requests().front().target.find("password=p%26%2F%40%20w&action="), std::string::npos)
      << panel->requests().front().target;
}

TEST_F(SyncPipelinesTest, RejectedCredentialsStopThePanelSync) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    const int64_t id = add_xtream("Rejected " + std::to_string(status), false, "wrong");
    if (status == 403) panel->script("get_live_categories", reply(403, "forbidden"));
    const size_t before = panel->keys().size();
    sync_testing::ProgressRecorder recorder;
    engine->sync_provider(id, recorder.callback(), true);
    EXPECT_EQ(panel->keys().size(), before + 1) << "nothing after the refused categories";
    const std::string refused = "The server refused the account (status " + std::to_string(status) + ")";
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"Fetching live categories...", refused}));
    EXPECT_EQ(recorder.records().back().stage, catalog::sync::SyncStage::Failed);
    EXPECT_EQ(row(id).last_sync_status, refused);
    EXPECT_EQ(count(id, "channels"), 0);
  }
}

TEST_F(SyncPipelinesTest, ServerErrorOnCategoriesOnlyLogsAndGoesOn) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  panel->script("get_live_categories", reply(500, "oops"));
  const int64_t id = add_xtream("Panel");
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 5);
}

TEST_F(SyncPipelinesTest, CutOffOrMissingLiveListFailsButMoviesAndSeriesStillArrive) {
  panel->set_catalogue({.live = 50, .vod = 4, .series = 3});
  CannedResponse cut = reply(200, testing_support::xtream_items_json("live", 50, 2, "Item"), "application/json");
  cut.cut_after = 100;
  panel->script("get_live_streams", cut);
  const int64_t id = add_xtream("Panel", true);
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "The download was cut off before its end");
  EXPECT_EQ(count(id, "channels"), 0);
  EXPECT_EQ(count(id, "vod"), 4);
  EXPECT_EQ(count(id, "series"), 3);
  EXPECT_EQ(requests_of("/xmltv.php"), 0u) << "no guide after a failed live list";
}

TEST_F(SyncPipelinesTest, SlowAnswersStillComplete) {
  CannedResponse slow = reply(200, m3u_playlist(40));
  slow.trickle_bytes = 512;
  slow.trickle_delay_ms = 5;
  slow.delay_ms = 50;
  panel->script("/slow.m3u", slow);
  const int64_t id = add_playlist("Slow", "m3u", panel->url("/slow.m3u"));
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(count(id, "channels"), 40);
}

TEST_F(SyncPipelinesTest, UnchangedAnswerIsIngestedAgainFromTheCache) {
  panel->script("/list.m3u", reply(200, m3u_playlist(6)));
  panel->set_etag("/list.m3u", "\"v1\"");
  const int64_t id = add_playlist("Cached", "m3u", panel->url("/list.m3u"));
  engine->sync_provider(id, nullptr, true);
  const int64_t generation = row(id).live_generation;
  engine->sync_provider(id, nullptr, true);
  const auto requests = panel->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers.count("if-none-match"), 1u);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 6);
  EXPECT_GT(row(id).live_generation, generation) << "the cached file is ingested again";
}

TEST_F(SyncPipelinesTest, PlaylistAddressesAndFailures) {
  panel->script("/preferred.m3u", reply(200, m3u_playlist(3)));
  panel->script("/fallback.m3u", reply(200, m3u_playlist(7)));
  auto with_m3u_url = row(add_playlist("Both", "m3u", panel->url("/fallback.m3u")));
  with_m3u_url.m3u_url = panel->url("/preferred.m3u");
  content->update_provider(with_m3u_url);
  EXPECT_TRUE(engine->sync_m3u(row(with_m3u_url.id), nullptr, true));
  EXPECT_EQ(count(with_m3u_url.id, "channels"), 3);

  EXPECT_FALSE(engine->sync_m3u(row(add_playlist("NoUrl", "m3u", "")), nullptr, true));
  const int64_t missing = add_playlist("Missing", "m3u", panel->url("/gone.m3u"));
  engine->sync_provider(missing, nullptr, true);
  EXPECT_EQ(row(missing).last_sync_status, "The server answered with status 404");

  EXPECT_FALSE(engine->sync_hdhomerun(row(add_playlist("NoDevice", "hdhomerun", "")), nullptr, true));

  // A type without a pipeline is marked synced without any request.
  const int64_t other = add_playlist("Other", "stalker", panel->url("/other"));
  const size_t before = panel->keys().size();
  engine->sync_provider(other, nullptr, false);
  EXPECT_EQ(panel->keys().size(), before);
  EXPECT_EQ(row(other).last_sync_status, "Success");
  EXPECT_GT(row(other).last_updated, 0);
}

TEST_F(SyncPipelinesTest, TunerLineupAndItsGuideAddress) {
  panel->script("/lineup.json", reply(200, R"([{"GuideNumber":"2.1","GuideName":"KTWO","URL":"http://127.0.0.1:9/a"},
                                               {"GuideNumber":"4.1","GuideName":"KFOUR","URL":"http://127.0.0.1:9/b"}])",
                                      "application/json"));
  panel->script("/discover.json", reply(200, "\xEF\xBB\xBF{\"DeviceAuth\":\"abc123\"}", "application/json"));
  panel->script("/guide.php", reply(200, testing_support::xmltv_guide(2, catalog::sync::now_seconds()),
                                    "application/xml"));
  const int64_t id = add_playlist("Tuner", "hdhomerun", panel->url("/").substr(0, panel->url("/").size() - 1),
                                  panel->url("/own-guide.xml"), true);
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(count(id, "channels"), 2);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_GT(row(id).last_epg_updated, 0);
  const auto requests = panel->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/lineup.json");
  EXPECT_EQ(requests[1].target, "/discover.json");
  EXPECT_EQ(requests[2].target, "/guide.php?DeviceAuth=abc123");

  // Without DeviceAuth the provider's own guide address is used.
  panel->script("/discover.json", reply(200, "{}", "application/json"));
  EXPECT_FALSE(engine->sync_epg(row(id), nullptr, true));
  EXPECT_EQ(panel->requests().back().target, "/own-guide.xml");
}

TEST_F(SyncPipelinesTest, GuideStepRules) {
  auto r = row(add_xtream("Panel", true));
  // Recently refreshed: nothing fetched unless forced.
  r.last_epg_updated = catalog::sync::now_seconds() - 60;
  EXPECT_TRUE(engine->sync_epg(r, nullptr, false));
  EXPECT_TRUE(panel->keys().empty());
  // A separate guide address is used as it stands, without credentials.
  r.xmltv_url = panel->url("/separate.xml");
  EXPECT_FALSE(engine->sync_epg(r, nullptr, true));
  EXPECT_EQ(panel->keys().back(), "/separate.xml");
  r.xmltv_url.clear();
  r.password.clear();
  sync_testing::ProgressRecorder recorder;
  EXPECT_FALSE(engine->sync_epg(r, recorder.callback(), true));
  EXPECT_EQ(recorder.messages(), std::vector<std::string>{"Downloading EPG..."});
  // Without a guide store the step fails before any download.
  r = row(add_xtream("Panel2", true));
  catalog::sync::SyncEngine no_guide(content, nullptr, client, settings, false);
  const size_t before = panel->keys().size();
  EXPECT_FALSE(no_guide.sync_epg(r, nullptr, true));
  EXPECT_EQ(panel->keys().size(), before);
}

}  // namespace

namespace {

// Names from a provider keep no control characters and no bidirectional
// override whose scope would run on into the UI's own text beside them;
// right-to-left letters stay as they are.
TEST_F(SyncPipelinesTest, ProviderNamesAreStoredWithoutControlsOrOverrides) {
  const std::string playlist =
      "#EXTM3U\n"
      "#EXTINF:-1 group-title=\"Ctl\x01Grp\xE2\x80\xAE\",News\x1b[31m One\xC2\x85\n"
      "http://127.0.0.1:9/1.ts\n"
      "#EXTINF:-1 group-title=\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x81\xA6\",\xE2\x80\xAB\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA\n"
      "http://127.0.0.1:9/2.ts\n";
  panel->script("/names.m3u", reply(200, playlist));
  const int64_t id = add_playlist("Names", "m3u", panel->url("/names.m3u"));
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(row(id).last_sync_status, "Success");
  std::vector<std::string> names;
  for (const auto& category : content->get_categories(id, "live")) {
    names.push_back(category.name);
    for (const auto& channel : content->get_channels_by_category(category.id)) names.push_back(channel.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CtlGrp", "News[31m One", "\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA",
                                             "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}));
}

}  // namespace
