// The four pipelines against the fake panel and playlist host: which
// addresses they ask for, what they ingest, and how they fail.
#include <algorithm>

#include "sync/sync_test_fixture.h"
#include "xtream/url_builders.h"

#include <chrono>
#include <optional>

using sync_testing::SyncFixture;
using testing_support::CannedResponse;
using testing_support::m3u_playlist;
using testing_support::reply;

namespace {

// Adds nothing of its own: the panel, the stores, the engine and helpers such as add_xtream(),
// row() and count() come from the fixture, and the name groups these tests.
class SyncPipelinesTest : public SyncFixture {};

// One forced sync must fill all three lists and the guide, and the unforced sync right after it
// must send nothing, as both the lists and the guide are then fresh.
TEST_F(SyncPipelinesTest, XtreamFetchesEveryKindWithEncodedCredentialsAndItsGuide) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  const int64_t id = add_xtream("Panel", true);
  engine->sync_provider(id, nullptr, true);
  // The guide, the largest and least urgent, comes after every list.
  EXPECT_EQ(panel->keys(), (std::vector<std::string>{"login", "get_live_categories", "get_vod_categories",
                                                     "get_series_categories", "get_live_streams", "get_vod_streams",
                                                     "get_series", "/xmltv.php"}));
  const auto requests = panel->requests();
  // Each special character must be percent-encoded, or it would change the query: a bare & in the
  // password would start a new parameter and a bare + may be read as a space. Here the space
  // becomes %20, & %26, + %2B and = %3D.
  EXPECT_NE(requests.front().target.find("username=user%20one&password=p%26ss%2B%3Dword"), std::string::npos)
      << requests.front().target;
  EXPECT_EQ(count(id, "channels"), 5);
  EXPECT_EQ(count(id, "vod"), 4);
  EXPECT_EQ(count(id, "series"), 3);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_GT(row(id).last_epg_updated, 0);
  const auto guide_channels = guide->list_channel_ids();
  // Looks into the guide store itself, since last_epg_updated shows only that the step was marked
  // done, not that programmes for a channel arrived.
  EXPECT_NE(std::find(guide_channels.begin(), guide_channels.end(), "ch5"), guide_channels.end());

  // Unforced and fresh: nothing is asked for again.
  const size_t before = panel->keys().size();
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(panel->keys().size(), before);
}

TEST_F(SyncPipelinesTest, PanelAddressWithItsScriptNameAndSpecialCharactersInThePassword) {
  // Replaces the fixture's panel with one that accepts this password. It has to come before the
  // provider's address is taken from panel->url() below.
  panel = std::make_unique<testing_support::FakeCatalogServer>(kUser, "p&/@ w");
  panel->set_catalogue({.live = 2, .vod = 1, .series = 1});
  auto r = row(add_xtream("Script", true, "p&/@ w"));
  // Users paste the address with the script name at its end. The engine has to find the base
  // address in it for the list and the guide requests alike, which the Success status and the
  // guide time below confirm.
  r.url = panel->url("/player_api.php");
  content->update_provider(r);
  engine->sync_provider(r.id, nullptr, true);
  EXPECT_EQ(row(r.id).last_sync_status, "Success");
  EXPECT_EQ(count(r.id, "channels"), 2);
  EXPECT_GT(row(r.id).last_epg_updated, 0);
  // Request 0 is the login, which has no action parameter. Request 1 is the first category
  // request, so it shows the password encoded in the middle of a query: & as %26, / as %2F, @ as
  // %40 and the space as %20.
  EXPECT_NE(panel->requests().at(1).target.find("password=p%26%2F%40%20w&action="), std::string::npos)
      << panel->requests().at(1).target;
}

// Runs one table of answers through a fresh provider each. Whatever the form of the refusal, the
// sync must stop there, and the same reason must reach both the progress callback and the
// provider's stored status.
TEST_F(SyncPipelinesTest, ARefusedAccountEndsTheSyncWithThePanelsVerdict) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  struct Case {
    const char* what;
    const char* password;
    // An empty optional leaves that request to the panel's normal answer, so the first case is
    // refused by the panel's own password check.
    std::optional<CannedResponse> login;
    std::optional<CannedResponse> categories;
    std::string reason;  // "%": "Wrong user name or password for <name>"
    // How many requests this sync may send in all: 1 when the login ends it, 2 when the login
    // passes and the live categories are refused.
    size_t requests;
  };
  const std::string json = "application/json";
  const std::vector<Case> cases = {
      {"a wrong password, refused with 401", "wrong", {}, {}, "%", 1},
      {"\"auth\": 0 under a 200", kPass, reply(200, R"({"user_info":{"auth":0}})", json), {}, "%", 1},
      {"the panel's own words", kPass,
       reply(200, R"({"user_info":{"auth":0,"message":"Your line has expired"}})", json), {},
       "Your line has expired", 1},
      {"an error text without user_info", kPass, reply(200, R"({"error":"Account disabled"})", json), {},
       "Account disabled", 1},
      {"403 with a page of text", kPass, reply(403, "forbidden"), {}, "%", 1},
      // Answers that say nothing of the account end the sync too, with why.
      {"a web page under a 200", kPass, reply(200, "<!DOCTYPE html><html><body>Portal</body></html>", "text/html"),
       {}, "The panel answered the login with a web page instead of the account. Check the server address", 1},
      {"JSON cut short under a 200", kPass, reply(200, R"({"user_info":{"auth":1,"status":"Act)", json), {},
       "The panel's answer to the login was cut short or is not JSON. Try again later", 1},
      {"an accepted account whose categories are refused", kPass, {}, reply(403, "forbidden"),
       "The server refused the account (status 403)", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the answers scripted for the previous case, which would otherwise still be given to
    // this one.
    panel->clear_scripts();
    if (c.login) panel->script("login", *c.login);
    if (c.categories) panel->script("get_live_categories", *c.categories);
    // Each case gets its own provider, so no status or back-off is left over from the case before,
    // and the name can be checked inside the reason.
    const std::string name = "Refused " + std::to_string(++n);
    const int64_t id = add_xtream(name, true, c.password);
    // The panel keeps its requests over all cases, so each case is measured from here.
    const size_t before = panel->keys().size();
    sync_testing::ProgressRecorder recorder;
    engine->sync_provider(id, recorder.callback(), true);
    // In the first case the name is "Refused 1", so "%" becomes "Wrong user name or password for
    // Refused 1".
    const std::string reason = c.reason == "%" ? "Wrong user name or password for " + name : c.reason;
    EXPECT_EQ(panel->keys().size(), before + c.requests) << "nothing after the refusal";
    EXPECT_EQ(recorder.messages().front(), "Checking the account...");
    EXPECT_EQ(recorder.records().back().stage, catalog::sync::SyncStage::Failed);
    EXPECT_EQ(recorder.records().back().message, reason);
    EXPECT_EQ(row(id).last_sync_status, reason);
    EXPECT_EQ(count(id, "channels"), 0);
  }
  // A pass with nothing to fetch does not ask the panel about the account.
  panel->clear_scripts();
  const int64_t fresh = add_xtream("Fresh");
  // The forced run makes the provider fresh, so the unforced one that follows has nothing due and
  // must skip even the login.
  engine->sync_provider(fresh, nullptr, true);
  const size_t before = panel->keys().size();
  engine->sync_provider(fresh, nullptr, false);
  EXPECT_EQ(panel->keys().size(), before);
}

// A panel that refused an account is not asked again by a sync nobody asked
// for (the maintenance pass, the provider posted again unchanged), also once
// the back-off has run out: a panel may lock an account that keeps failing.
// Changed details or a sync the user asks for ask again. A provider that
// syncs fine keeps its refreshes. With and without the shadow copy.
TEST_F(SyncPipelinesTest, ARefusedAccountIsAskedAgainOnlyWhenChangedOrAskedFor) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "shadow" : "live");
    settings->set_bool("sync.shadow_ingest_enabled", shadow);
    // The engine is made anew for each mode, so no back-off state carries over from the live pass
    // to the shadow pass.
    engine = make_engine(shadow);
    // The suffix also goes into the wrong password, so asked_with() can tell the requests of the
    // two passes apart on the one panel.
    const std::string suffix = shadow ? " S" : " L";
    const int64_t locked = add_xtream("Locked" + suffix, false, "wrong" + suffix);
    const int64_t fine = add_xtream("Fine" + suffix);
    // A first success gives this provider a good status, against which the locked one is compared
    // in the refreshes below.
    engine->sync_provider(fine, nullptr, true);
    ASSERT_EQ(row(fine).last_sync_status, "Success");
    // The account checks made with this password.
    const auto asked_with = [&](const std::string& password) {
      // Builds the exact login target and compares it whole. List requests carry an extra &action=
      // part and so are not counted, and the scheme and host are cut off because the panel records
      // only the target.
      const std::string url = catalog::xtream::login_url(panel->base_url(), kUser, password);
      const std::string target = url.substr(url.find("/player_api.php"));
      size_t n = 0;
      for (const auto& r : panel->requests()) n += r.target == target;
      return n;
    };
    const std::string wrong = "wrong" + suffix;
    const auto back_off_ends = [&] {
      // Moves the retry time into the past instead of waiting. Takes the engine's own mutex, as
      // the map is shared state.
      std::lock_guard<std::mutex> lock(engine->backoff_mutex);
      engine->backoff[locked].next_retry = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    };
    // Unforced on purpose: a provider that has never been refused may be asked without the user,
    // and this gives the one refusal that the rest of the test builds on.
    engine->sync_provider(locked, nullptr, false);
    // A shadow run that failed leaves the live database as it was.
    if (!shadow) {
      ASSERT_EQ(row(locked).last_sync_status, "Wrong user name or password for Locked" + suffix);
    }
    ASSERT_EQ(asked_with(wrong), 1u);

    // With the back-off over, only the remembered refusal can keep the count at 1 below. Without
    // this step the back-off alone could make the test pass.
    back_off_ends();
    set_columns(fine, 1, 1);  // its catalogue has expired
    const size_t fine_before = asked_with(kPass);
    engine->refresh_all(nullptr, false);  // the maintenance pass
    engine->sync_provider(locked, nullptr, false);  // posted again as it was
    EXPECT_EQ(asked_with(wrong), 1u) << "asked again by itself";
    EXPECT_GT(asked_with(kPass), fine_before) << "the provider that syncs fine is refreshed";
    EXPECT_EQ(row(fine).last_sync_status, "Success");

    // Force overrides the remembered refusal, so the count goes from 1 to 2, but the new refusal
    // is remembered in its turn.
    engine->sync_provider(locked, nullptr, true);  // the user asks for a sync
    EXPECT_EQ(asked_with(wrong), 2u);
    back_off_ends();
    engine->refresh_all(nullptr, false);
    EXPECT_EQ(asked_with(wrong), 2u) << "refused again: not asked by itself";

    // The user mends the password, then breaks it again.
    auto edited = row(locked);
    edited.password = "still wrong" + suffix;
    content->update_provider(edited);
    // Unforced, yet the changed password has to be tried: the earlier refusal belonged to other
    // details.
    engine->refresh_all(nullptr, false);
    EXPECT_EQ(asked_with("still wrong" + suffix), 1u);
    edited.password = kPass;
    content->update_provider(edited);
    // No back_off_ends() here: the account has just failed with another password, and the
    // corrected one must still be tried in the very next pass.
    engine->refresh_all(nullptr, false);
    EXPECT_EQ(row(locked).last_sync_status, "Success");
    EXPECT_EQ(count(locked, "channels"), 5);
    // Both providers go, so that refresh_all() in the second pass meets only the providers of that
    // pass.
    content->prune_provider(locked);
    content->prune_provider(fine);
  }
}

TEST_F(SyncPipelinesTest, ListsAreStoredBeforeTheGuideAndEveryDownloadReportsItsProgress) {
  panel->set_catalogue({.live = 300, .vod = 40, .series = 12});
  // About 3 s of guide, so its download is seen moving.
  CannedResponse slow_guide =
      reply(200, testing_support::xmltv_guide(300, catalog::sync::now_seconds()), "application/xml");
  // The +1 rounds up, so the body goes out in at most 20 pieces. With 150 ms between them that
  // makes about 3 s.
  slow_guide.trickle_bytes = slow_guide.body.size() / 20 + 1;
  slow_guide.trickle_delay_ms = 150;
  panel->script("/xmltv.php", slow_guide);
  const int64_t id = add_xtream("Evening Panel", true);
  // One progress record with the time it came and what the store held at that moment, so the test
  // can later prove that a list was readable before the guide began.
  struct Heard {
    catalog::sync::SyncProgress record;
    std::chrono::steady_clock::time_point at;
    int vod, series;
  };
  std::vector<Heard> heard;
  engine->sync_provider(
      id,
      [&](const catalog::sync::SyncProgress& p) {
        // The callback runs inside the sync on this same thread, so the counts are those of the
        // exact step reported and the vector needs no lock.
        heard.push_back({p, std::chrono::steady_clock::now(), count(id, "vod"), count(id, "series")});
      },
      true);
  ASSERT_EQ(row(id).last_sync_status, "Success");
  using catalog::sync::SyncStage;
  // Gives the position of the first record with exactly this text. A missing one adds a failure
  // and gives heard.size(), which is past the end.
  auto first_of = [&](const std::string& message) {
    for (size_t i = 0; i < heard.size(); ++i)
      if (heard[i].record.message == message) return i;
    ADD_FAILURE() << "no record \"" << message << "\"";
    return heard.size();
  };
  // Each kind's phase ends with its stored count, in this order, before the guide's first record.
  const size_t live = first_of("Live channels: 300"), movies = first_of("Movies: 40"),
               series = first_of("Series: 12"), guide = first_of("Downloading EPG...");
  // Here guide is a position in heard and hides the fixture's guide store of the same name. It is
  // asserted, not just expected, because heard[guide] is read below.
  ASSERT_LT(guide, heard.size());
  EXPECT_LT(live, movies);
  EXPECT_LT(movies, series);
  EXPECT_LT(series, guide);
  for (size_t i : {live, movies, series}) EXPECT_EQ(heard[i].record.fraction, 1.0);
  EXPECT_EQ(heard[guide].vod, 40) << "movies usable while the guide downloads";
  EXPECT_EQ(heard[guide].series, 12);

  // The guide's download: its bytes of the announced size, rising, at least once a second.
  std::vector<Heard> moving;
  // The space at the end of the prefix matters: it leaves out the opening record "Downloading
  // EPG...", which carries no byte count.
  for (const Heard& h : heard)
    if (h.record.stage == SyncStage::Epg && h.record.message.rfind("Downloading EPG... ", 0) == 0) moving.push_back(h);
  // A download of about 3 s with a record at least once a second must give several. Fewer than
  // four would make the checks on rise and spacing nearly empty.
  ASSERT_GE(moving.size(), 4u);
  for (size_t i = 1; i < moving.size(); ++i) {
    EXPECT_GE(moving[i].record.fraction, moving[i - 1].record.fraction);
    // One second between records, with 200 ms to spare for scheduling.
    EXPECT_LE(moving[i].at - moving[i - 1].at, std::chrono::milliseconds(1200));
  }
  // The total in the message must be the full body size in the engine's own wording, so the text
  // is built with the same megabytes_text().
  EXPECT_NE(moving.back().record.message.find(" MB of " + catalog::sync::megabytes_text(slow_guide.body.size())),
            std::string::npos)
      << moving.back().record.message;
  EXPECT_GT(moving.back().record.fraction, 0.5);
  // Download records stay below 1.0, and the last one heard must at least be past the half.
  EXPECT_LT(moving.back().record.fraction, 1.0);
  EXPECT_EQ(heard.back().record.stage, SyncStage::Complete);
}

TEST_F(SyncPipelinesTest, ServerErrorOnCategoriesOnlyLogsAndGoesOn) {
  panel->set_catalogue({.live = 5, .vod = 4, .series = 3});
  // Compare the 403 on the same request in the refusal test: that speaks of the account and ends
  // the sync, while a 500 is a fault of the server, so the channels are still fetched.
  panel->script("get_live_categories", reply(500, "oops"));
  const int64_t id = add_xtream("Panel");
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 5);
}

TEST_F(SyncPipelinesTest, CutOffOrMissingLiveListFailsButMoviesAndSeriesStillArrive) {
  panel->set_catalogue({.live = 50, .vod = 4, .series = 3});
  CannedResponse cut = reply(200, testing_support::xtream_items_json("live", 50, 2, "Item"), "application/json");
  // Only the start of a list of 50 arrives. None of it may be stored, hence the count of 0 below.
  cut.cut_after = 100;
  panel->script("get_live_streams", cut);
  const int64_t id = add_xtream("Panel", true);
  engine->sync_provider(id, nullptr, true);
  // The movies and series that succeed afterwards must not cover up the failure of the live list
  // in the status.
  EXPECT_EQ(row(id).last_sync_status, "The download was cut off before its end");
  EXPECT_EQ(count(id, "channels"), 0);
  EXPECT_EQ(count(id, "vod"), 4);
  EXPECT_EQ(count(id, "series"), 3);
  EXPECT_EQ(requests_of("/xmltv.php"), 0u) << "no guide after a failed live list";
}

TEST_F(SyncPipelinesTest, SlowAnswersStillComplete) {
  CannedResponse slow = reply(200, m3u_playlist(40));
  // Small pieces with pauses between them, so an entry may be split over two reads. All 40 must
  // still come out whole.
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
  // The tag the panel sends with the playlist. The second sync has to send it back in
  // If-None-Match.
  panel->set_etag("/list.m3u", "\"v1\"");
  const int64_t id = add_playlist("Cached", "m3u", panel->url("/list.m3u"));
  engine->sync_provider(id, nullptr, true);
  // Kept from the first sync. The channel count is 6 both times, so only a higher generation can
  // show that a second ingest took place.
  const int64_t generation = row(id).live_generation;
  engine->sync_provider(id, nullptr, true);
  const auto requests = panel->requests();
  ASSERT_EQ(requests.size(), 2u);
  // An unchanged answer brings no playlist body, so the six channels of the second run can come
  // only from the cached copy.
  EXPECT_EQ(requests[1].headers.count("if-none-match"), 1u);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 6);
  EXPECT_GT(row(id).live_generation, generation) << "the cached file is ingested again";
}

TEST_F(SyncPipelinesTest, PlaylistAddressesAndFailures) {
  panel->script("/preferred.m3u", reply(200, m3u_playlist(3)));
  panel->script("/fallback.m3u", reply(200, m3u_playlist(7)));
  auto with_m3u_url = row(add_playlist("Both", "m3u", panel->url("/fallback.m3u")));
  // Both addresses are set and the two lists differ in length, so the count tells which was
  // fetched: 3 means m3u_url was preferred, 7 would mean url.
  with_m3u_url.m3u_url = panel->url("/preferred.m3u");
  content->update_provider(with_m3u_url);
  EXPECT_TRUE(engine->sync_m3u(row(with_m3u_url.id), nullptr, true));
  EXPECT_EQ(count(with_m3u_url.id, "channels"), 3);

  // With no address at all the pipeline must return false.
  EXPECT_FALSE(engine->sync_m3u(row(add_playlist("NoUrl", "m3u", "")), nullptr, true));
  // Nothing is scripted under this path, so the panel answers 404 and the status must name that
  // code.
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
  // Starts with a UTF-8 byte order mark, which is not part of the JSON and has to be skipped, or
  // DeviceAuth would not be found.
  panel->script("/discover.json", reply(200, "\xEF\xBB\xBF{\"DeviceAuth\":\"abc123\"}", "application/json"));
  panel->script("/guide.php", reply(200, testing_support::xmltv_guide(2, catalog::sync::now_seconds()),
                                    "application/xml"));
  // Cuts the final slash off the panel's root address. The provider also gets a guide address of
  // its own, so the requests below show which of the two wins.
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
  // The address made from DeviceAuth goes before the provider's own guide address.
  EXPECT_EQ(requests[2].target, "/guide.php?DeviceAuth=abc123");

  // Without DeviceAuth the provider's own guide address is used.
  panel->script("/discover.json", reply(200, "{}", "application/json"));
  // Runs the guide step alone. It returns false because no guide is scripted at the provider's own
  // address; only the address asked for matters here.
  EXPECT_FALSE(engine->sync_epg(row(id), nullptr, true));
  EXPECT_EQ(panel->requests().back().target, "/own-guide.xml");
}

TEST_F(SyncPipelinesTest, GuideStepRules) {
  // A local copy of the row: the edits below are never stored, and sync_epg() works from the row
  // it is handed.
  auto r = row(add_xtream("Panel", true));
  // Recently refreshed: nothing fetched unless forced.
  r.last_epg_updated = catalog::sync::now_seconds() - 60;
  EXPECT_TRUE(engine->sync_epg(r, nullptr, false));
  EXPECT_TRUE(panel->keys().empty());
  // A separate guide address is used as it stands, without credentials.
  r.xmltv_url = panel->url("/separate.xml");
  // Nothing is scripted there, so the step fails, but the bare target proves that no user name or
  // password was added.
  EXPECT_FALSE(engine->sync_epg(r, nullptr, true));
  EXPECT_EQ(panel->keys().back(), "/separate.xml");
  r.xmltv_url.clear();
  // With neither a separate address nor a password no guide address can be made. The step still
  // announces itself once and then returns false.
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
// right-to-left letters stay as they are. A name of a megabyte is cut to
// the length a provider's name may have, at a whole character.
TEST_F(SyncPipelinesTest, ProviderNamesAreStoredWithoutControlsOrOverrides) {
  // The first letter takes two bytes in UTF-8 and each h one, so a cut counted in bytes would end
  // at another place than one counted in characters.
  const std::string huge = "\xC3\xA9" + std::string(1'000'000, 'h');
  // The first entry holds the controls 0x01, escape and U+0085 and the override U+202E; the second
  // holds U+2066 and U+202B, both left unclosed, among Hebrew letters. When editing, note that a
  // hex escape takes in every hex digit after it: "\x01Grp" works only because G is not one.
  const std::string playlist =
      "#EXTM3U\n"
      "#EXTINF:-1 group-title=\"Ctl\x01Grp\xE2\x80\xAE\",News\x1b[31m One\xC2\x85\n"
      "http://127.0.0.1:9/1.ts\n"
      "#EXTINF:-1 group-title=\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x81\xA6\",\xE2\x80\xAB\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA\n"
      "http://127.0.0.1:9/2.ts\n"
      "#EXTINF:-1 group-title=\"Long\"," + huge + "\n"
      "http://127.0.0.1:9/3.ts\n";
  panel->script("/names.m3u", reply(200, playlist));
  const int64_t id = add_playlist("Names", "m3u", panel->url("/names.m3u"));
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(row(id).last_sync_status, "Success");
  // Group names and channel names go into one list, as both come from the provider and both must
  // be cleaned.
  std::vector<std::string> names;
  for (const auto& category : content->get_categories(id, "live")) {
    names.push_back(category.name);
    for (const auto& channel : content->get_channels_by_category(category.id)) names.push_back(channel.name);
  }
  // Sorting makes the check independent of the store's order. Strings compare by unsigned bytes,
  // so the ASCII names come before those starting with 0xC3 and 0xD7.
  std::sort(names.begin(), names.end());
  // Only the escape byte goes from "\x1b[31m"; the printable "[31m" stays. The long name keeps 200
  // characters, which is 201 bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"CtlGrp", "Long", "News[31m One", "\xC3\xA9" + std::string(199, 'h'),
                                             "\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA",
                                             "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}));
}

}  // namespace
