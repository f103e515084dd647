// The engine's decisions and safeguards against the fake panel: refresh
// groups, back-off, the regression guard, cancel, shadow mode, maintenance
// and errors escaping a sync.
#include <atomic>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

#include "sync/sync_test_fixture.h"

using catalog::sync::SyncStage;
using sync_testing::ProgressRecorder;
using sync_testing::SyncFixture;
using testing_support::FakeCatalogue;
using testing_support::m3u_playlist;
using testing_support::reply;

namespace {

// Scripts answers on a fake panel, adds a provider, runs the engine and judges it by the stored
// provider row, the counted content and the panel's request log. The log grows through a test, so
// a check on one pass first notes its size or a request count and looks only at what came after.
// To catch a sync midway, the panel holds one request while the sync runs on another thread, and
// the test acts once wait_until_held returns. The last argument of sync_provider and refresh_all
// forces the run past back-off and freshness, so a test of either rule must pass false.
class SyncEngineTest : public SyncFixture {};

TEST_F(SyncEngineTest, RefreshSortsProvidersIntoGroups) {
  panel->set_catalogue({.live = 3, .vod = 2, .series = 2});
  // Not synced before the refresh, so it has no content; that alone makes it due for everything.
  const int64_t empty = add_xtream("Panel");
  panel->script("/fresh.m3u", reply(200, m3u_playlist(4)));
  panel->script("/guide-stale.m3u", reply(200, m3u_playlist(4)));
  const int64_t fresh = add_playlist("Fresh", "m3u", panel->url("/fresh.m3u"));
  const int64_t guide_stale =
      add_playlist("GuideStale", "m3u", panel->url("/guide-stale.m3u"), panel->url("/missing-guide.xml"), true);
  const int64_t disabled = add_playlist("Off", "m3u", panel->url("/off.m3u"));
  auto off = row(disabled);
  off.enabled = false;
  content->update_provider(off);
  // Both playlists need content first, or the refresh would treat them as empty too and fetch them
  // in full.
  for (int64_t id : {fresh, guide_stale}) engine->sync_provider(id, nullptr, true);
  const int64_t now = catalog::sync::now_seconds();
  // The two values are the time of the last content sync and of the last guide. Setting them by
  // hand leaves one difference between the playlists: a guide time of 0 makes only the second
  // one's guide due.
  set_columns(fresh, now, now);
  set_columns(guide_stale, now, 0);
  const size_t before = panel->keys().size();

  engine->refresh_all(nullptr, false);

  std::vector<std::string> keys = panel->keys();
  // Drops the requests of the two preparing syncs. The exact list then proves both the order of
  // the steps and that neither playlist was downloaded again.
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(before));
  // Empty: the panel in full; EPG stale: only its guide; fresh and disabled: nothing.
  EXPECT_EQ(keys, (std::vector<std::string>{"login", "get_live_categories", "get_vod_categories", "get_series_categories",
                                            "get_live_streams", "get_vod_streams", "get_series",
                                            "/missing-guide.xml"}));
  EXPECT_EQ(count(empty, "channels"), 3);
  EXPECT_EQ(row(empty).last_sync_status, "Success");
  // A failed guide still counts as refreshed; the rest of the row is not touched.
  EXPECT_GE(row(guide_stale).last_epg_updated, now);
  EXPECT_EQ(row(guide_stale).last_updated, now);
  EXPECT_FALSE(engine->running);

  // Forced: every enabled provider gets a full sync.
  panel->clear_scripts();
  panel->script("/fresh.m3u", reply(200, m3u_playlist(4)));
  panel->script("/guide-stale.m3u", reply(200, m3u_playlist(4)));
  const size_t before_forced = panel->keys().size();
  engine->refresh_all(nullptr, true);
  keys = panel->keys();
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(before_forced));
  // Only the playlists are counted here, since the panel's own requests are in the same log. Both
  // were just marked fresh, so a count of 1 comes from the force; the 0 shows that force does not
  // override a disabled provider.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/fresh.m3u"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/guide-stale.m3u"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/off.m3u"), 0);
}

TEST_F(SyncEngineTest, GuideOnlyStepKeepsEditsMadeDuringTheDownload) {
  panel->script("/list.m3u", reply(200, m3u_playlist(2)));
  const int64_t id = add_playlist("Tuner", "m3u", panel->url("/list.m3u"), panel->url("/guide.xml"), true);
  engine->sync_provider(id, nullptr, true);
  const int64_t now = catalog::sync::now_seconds();
  // Fresh content with a guide time of 0 makes the guide the only step that is due.
  set_columns(id, now, 0);
  const int64_t generation = row(id).live_generation;
  // Held only after the first sync has ended, so the request caught below belongs to the refresh.
  panel->hold("/guide.xml");
  auto refresh = std::async(std::launch::async, [&] { engine->refresh_all(nullptr, false); });
  ASSERT_TRUE(panel->wait_until_held(30000));
  auto edited = row(id);
  edited.name = "Renamed meanwhile";
  // The edit lands after the refresh has read its provider and before it stores the guide time.
  // Were the engine to write back the whole record it had read, the old name would return.
  content->update_provider(edited);
  panel->release();
  refresh.get();
  EXPECT_EQ(row(id).name, "Renamed meanwhile");
  // An unchanged generation shows that the guide step did not reload the channels.
  EXPECT_EQ(row(id).live_generation, generation);
  EXPECT_GE(row(id).last_epg_updated, now);
}

TEST_F(SyncEngineTest, BackoffDoublesToFiveMinutesAndForceIgnoresIt) {
  const int32_t expected[] = {0, 30, 60, 120, 240, 300, 300};
  for (int failures = 0; failures <= 6; ++failures) {
    // Checked before each recorded failure, so the index is the number of failures so far. The
    // wait is 30 s doubled per further failure: the fourth gives 240, and the fifth would give 480
    // but is capped at 300.
    EXPECT_EQ(engine->backoff_seconds(7), expected[failures]) << failures << " failures";
    engine->record_failure(7);
  }
  engine->reset_backoff(7);
  EXPECT_TRUE(engine->can_sync(7));
  EXPECT_EQ(engine->backoff_remaining_seconds(7), 0);

  panel->script("/list.m3u", reply(500, "down"));
  const int64_t id = add_playlist("Flaky", "m3u", panel->url("/list.m3u"));
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(row(id).last_sync_status, "The server answered with status 500");
  EXPECT_FALSE(engine->can_sync(id));

  ProgressRecorder recorder;
  engine->sync_provider(id, recorder.callback(), false);
  EXPECT_EQ(requests_of("/list.m3u"), 1u) << "a provider in back-off is not fetched";
  // A refused sync still reports to its caller: one Failed record and nothing else, so a user
  // interface is not left waiting.
  ASSERT_EQ(recorder.records().size(), 1u);
  EXPECT_EQ(recorder.records()[0].stage, SyncStage::Failed);
  const std::string message = recorder.records()[0].message;
  const std::string prefix = "Backing off due to recent failures. Retry in ";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  // std::stoi stops at the first character that is not a digit, so "29s" reads as 29. A range is
  // accepted because some of the 30 s may have passed since the failure.
  const int remaining = std::stoi(message.substr(prefix.size()));
  EXPECT_TRUE(remaining >= 1 && remaining <= 30) << message;
  EXPECT_EQ(message.back(), 's');

  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(requests_of("/list.m3u"), 2u);
  // Force skips the wait but not the count: this is the second failure in a row, so the wait
  // doubles from 30 to 60. The success below brings it back to 0.
  EXPECT_EQ(engine->backoff_seconds(id), 60);
  panel->script("/list.m3u", reply(200, m3u_playlist(3)));
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(engine->backoff_seconds(id), 0);
  EXPECT_EQ(row(id).last_sync_status, "Success");
}

// A provider whose sync failed and whose user then mended its address syncs
// at once with the new one; the same details still wait out the back-off.
TEST_F(SyncEngineTest, MendedConnectionDetailsEndTheBackOff) {
  panel->script("/list.m3u", reply(500, "down"));
  const int64_t id = add_playlist("Mended", "m3u", panel->url("/list.m3u"));
  engine->sync_provider(id, nullptr, false);
  ASSERT_EQ(row(id).last_sync_status, "The server answered with status 500");
  // Must stay unforced, as must the sync after the edit: a forced one would fetch in either case
  // and show nothing about the back-off.
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(requests_of("/list.m3u"), 1u) << "unchanged details wait out the back-off";

  panel->script("/good.m3u", reply(200, m3u_playlist(3)));
  catalog::content::ProviderRecord edited = row(id);
  edited.m3u_url = panel->url("/good.m3u");
  content->update_provider(edited);
  // The 30 s from the first failure have not been waited out here; the changed address is what
  // lets this sync through.
  engine->sync_provider(id, nullptr, false);
  EXPECT_EQ(requests_of("/good.m3u"), 1u);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 3);
}

TEST_F(SyncEngineTest, ShrunkenCatalogueIsRolledBackAndStaysBrowsable) {
  panel->set_catalogue({.live = 100, .vod = 60, .series = 60});
  const int64_t id = add_xtream("Panel");
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(count(id, "channels"), 100);
  const int64_t synced_at = row(id).last_updated;

  // Only the live list shrinks, to 19 of 100, one below the limit; movies and series stay equal,
  // so one kind is enough to refuse the whole sync. The new name prefix tells the two catalogues
  // apart afterwards.
  panel->set_catalogue({.live = 19, .vod = 60, .series = 60, .name_prefix = "New"});
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, sync_testing::kRolledBack);
  // A refused sync keeps the time of the last good one, so the provider does not pass for freshly
  // updated. It also counts as a failure and starts the back-off.
  EXPECT_EQ(row(id).last_updated, synced_at);
  EXPECT_EQ(engine->backoff_seconds(id), 30);
  EXPECT_EQ(count(id, "channels"), 100);
  // Goes from category to channels as a browsing user would: equal row counts alone would not show
  // that the restored channels still belong to the restored categories.
  const auto categories = content->get_categories(id, "live");
  ASSERT_FALSE(categories.empty());
  const auto channels = content->get_channels_by_category(categories.front().id);
  ASSERT_FALSE(channels.empty());
  EXPECT_EQ(channels.front().name.rfind("Item", 0), 0u) << channels.front().name;
  // The guard copy sits beside the database under the provider's id and must be gone once the
  // rollback is over.
  EXPECT_FALSE(std::filesystem::exists(content->path() + ".provider_guard_" + std::to_string(id)));

  // 20 of 100 is the smallest catalogue the default ratio accepts.
  panel->set_catalogue({.live = 20, .vod = 60, .series = 60});
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 20);
}

// A sync ended half way (a kill between the commits of its kinds) is run
// again at the next start, also while its catalogue is not yet expired.
TEST_F(SyncEngineTest, AnInterruptedSyncRunsAgainAtTheNextStart) {
  panel->set_catalogue({.live = 6, .vod = 4, .series = 3});
  const int64_t id = add_xtream("Panel");
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(row(id).last_sync_status, "Success");

  // While a sync runs, the stored status says so.
  panel->set_catalogue({.live = 7, .vod = 5, .series = 3});
  // The live list comes before the movies, so holding the movie request stops the sync when the 7
  // new channels are committed and the 4 old movies are still in place.
  panel->hold("get_vod_streams");
  auto running = std::async(std::launch::async, [&] { engine->sync_provider(id, nullptr, true); });
  ASSERT_TRUE(panel->wait_until_held(30000));
  EXPECT_EQ(row(id).last_sync_status, "Syncing");
  // The process ends here: what is on disk is the new channels beside the old movies.
  auto killed = std::make_shared<catalog::content::ContentStore>(content->path());
  // Read through a second store on the same file, which sees what is committed and nothing the
  // running engine holds in memory.
  const auto left = killed->get_provider(id).value();
  EXPECT_EQ(left.last_sync_status, "Syncing");
  EXPECT_EQ(killed->count_content(id, "channels", std::nullopt), 7);
  EXPECT_EQ(killed->count_content(id, "vod", std::nullopt), 4);
  killed.reset();
  panel->release();
  running.get();

  // As the kill left it: the status of a sync begun, the times of the last finished one.
  catalog::content::ProviderSyncColumns interrupted;
  interrupted.last_sync_status = "Syncing";
  content->update_provider_sync_columns(id, interrupted);
  // Both times are set to now, so neither expired content nor a stale guide can cause the next
  // run; only the "Syncing" status is left as a reason.
  set_columns(id, catalog::sync::now_seconds(), catalog::sync::now_seconds());
  // Six movies differ from the 5 that the released sync went on to store, so the count below can
  // only come from the new run.
  panel->set_catalogue({.live = 7, .vod = 6, .series = 3});
  const size_t before = requests_of("get_vod_streams");

  // The next start's unforced refresh runs it again.
  auto next_start = make_engine(false);
  // A new engine has no memory of the earlier syncs and must decide from the stored row.
  next_start->refresh_all(nullptr, false);
  EXPECT_EQ(requests_of("get_vod_streams"), before + 1);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "vod"), 6);

  // A finished sync is not run again until it expires.
  next_start->refresh_all(nullptr, false);
  EXPECT_EQ(requests_of("get_vod_streams"), before + 1);
}

// A bogus catalogue once taken must not lock the real one out: the smaller
// catalogue is refused once, with the user told how to take it, and the
// sync that reads the same one again takes it.
TEST_F(SyncEngineTest, ARefusedShrinkIsTakenWhenTheSameCatalogueComesAgain) {
  panel->script("/list.m3u", reply(200, m3u_playlist(5000)));
  const int64_t id = add_playlist("Bogus then good", "m3u", panel->url("/list.m3u"));
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(count(id, "channels"), 5000);

  auto last_record = [](ProgressRecorder& recorder) {
    const auto records = recorder.records();
    // Calling back() on an empty vector is undefined, so a sync without records yields a default
    // one and the expectations judge that instead.
    return records.empty() ? sync_testing::Recorded{} : records.back();
  };
  // 200 of 5000 is 4 percent, far below the fifth that the guard asks for.
  panel->script("/list.m3u", reply(200, m3u_playlist(200)));
  ProgressRecorder refused;
  engine->sync_provider(id, refused.callback(), true);
  EXPECT_EQ(row(id).last_sync_status, sync_testing::kRolledBack);
  EXPECT_EQ(count(id, "channels"), 5000);
  EXPECT_EQ(last_record(refused).stage, SyncStage::Failed);
  EXPECT_EQ(last_record(refused).message,
            "The new catalogue was far smaller than the previous one, which was kept. Sync again to take the smaller "
            "one");

  // Another small catalogue is a new question, not the same answer again.
  panel->script("/list.m3u", reply(200, m3u_playlist(150)));
  // 150 differs from the refused 200, so it is refused as well and becomes the catalogue to
  // compare with; the next sync reads 150 again and takes it.
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, sync_testing::kRolledBack);
  EXPECT_EQ(count(id, "channels"), 5000);

  ProgressRecorder taken;
  engine->sync_provider(id, taken.callback(), true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_EQ(count(id, "channels"), 150);
  EXPECT_EQ(last_record(taken).stage, SyncStage::Complete);
  EXPECT_EQ(last_record(taken).message,
            "Sync complete. The smaller catalogue came again and replaced the previous one");

  // Taken once, the catalogue is guarded afresh.
  panel->script("/list.m3u", reply(200, m3u_playlist(5)));
  // The guard now measures against the 150 just taken: a fifth of that is 30, and 5 is below it.
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, sync_testing::kRolledBack);
  EXPECT_EQ(count(id, "channels"), 150);
}

TEST_F(SyncEngineTest, RegressionRuleByKindAndType) {
  struct Case {
    const char* type;
    catalog::sync::ContentCounts previous, now;
    bool regression;
  };
  // Counts are channels, movies, series. A fifth of the previous count is still accepted: 80 of
  // 400 passes and 79 does not. A small previous count such as 49 may shrink to 1, but falling to
  // 0 is a regression. For m3u the movies are not judged, so 400 to 0 passes; for xtream, and the
  // spelling xstream, each kind is judged, and 5 series falling to 0 is enough.
  const Case cases[] = {
      {"m3u", {100, 0, 0}, {19, 0, 0}, true},   {"m3u", {100, 0, 0}, {20, 0, 0}, false},
      {"m3u", {49, 0, 0}, {1, 0, 0}, false},    {"m3u", {49, 0, 0}, {0, 0, 0}, true},
      {"m3u", {10, 400, 0}, {10, 0, 0}, false}, {"xtream", {10, 400, 0}, {10, 79, 0}, true},
      {"xstream", {10, 0, 5}, {10, 0, 0}, true}, {"xtream", {400, 0, 0}, {80, 0, 0}, false},
  };
  for (const auto& c : cases) {
    catalog::content::ProviderRecord r;
    r.type = c.type;
    EXPECT_EQ(engine->is_regression(r, c.previous, c.now), c.regression)
        << c.type << " " << c.previous.channels << "/" << c.previous.vod << "/" << c.previous.series << " -> "
        << c.now.channels << "/" << c.now.vod << "/" << c.now.series;
  }
}

TEST_F(SyncEngineTest, CancelStopsBetweenStepsWithoutBookkeeping) {
  panel->set_catalogue({.live = 5, .vod = 5, .series = 5});
  const int64_t id = add_xtream("Panel");
  panel->hold("get_live_streams");
  auto sync = std::async(std::launch::async, [&] { engine->sync_provider(id, nullptr, true); });
  ASSERT_TRUE(panel->wait_until_held(30000));
  EXPECT_TRUE(engine->running);
  // Set only once the download is held: a sync clears this flag when it starts, so a cancel set
  // before that would be lost.
  engine->cancel_requested = true;
  panel->release();
  sync.get();
  EXPECT_EQ(requests_of("get_vod_streams"), 0u);
  EXPECT_EQ(requests_of("get_series"), 0u);
  // Status and time are as they were before the sync. A "Syncing" left behind would mark the
  // provider as interrupted, and the next unforced refresh would run it again.
  EXPECT_EQ(row(id).last_sync_status, "");
  EXPECT_EQ(row(id).last_updated, 0);
  EXPECT_FALSE(engine->running);
  // The next sync starts with the flag cleared.
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
}

TEST_F(SyncEngineTest, PanelWithoutSeriesIsNotFetchedAgainEveryPass) {
  panel->set_catalogue({.live = 4, .vod = 3, .series = 0});
  const int64_t id = add_xtream("NoSeries");
  engine->refresh_all(nullptr, false);
  ASSERT_EQ(row(id).last_sync_status, "Success");
  // Having no series must not count as missing content, or such a panel would be downloaded in
  // full on every pass.
  EXPECT_FALSE(engine->content_expired(row(id)));
  const size_t before = panel->keys().size();
  engine->refresh_all(nullptr, false);
  EXPECT_EQ(panel->keys().size(), before) << "a fresh provider is left alone";
  // Once it is old, everything is asked for again, also the series.
  set_columns(id, catalog::sync::now_seconds() - 13 * 3600, std::nullopt);
  panel->set_catalogue({.live = 4, .vod = 3, .series = 2});
  engine->refresh_all(nullptr, false);
  // Counts over the whole test: one request from the first refresh, none from the second and one
  // from this.
  EXPECT_EQ(requests_of("get_series"), 2u);
  EXPECT_EQ(count(id, "series"), 2);
}

TEST_F(SyncEngineTest, ASuccessfulSyncEndsWithItsCompleteRecord) {
  panel->set_catalogue({.live = 3, .vod = 2, .series = 1});
  const int64_t id = add_xtream("Ends");
  for (int pass = 0; pass < 2; ++pass) {  // the second pass has nothing to fetch
    ProgressRecorder recorder;
    engine->sync_provider(id, recorder.callback(), false);
    const auto records = recorder.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().stage, SyncStage::Complete) << "pass " << pass;
    EXPECT_EQ(records.back().provider, "Ends");
    // Complete may appear only as the last record, since a caller may take it as the end. Writing
    // i + 1 < size() avoids size() - 1, which would wrap around for an empty list.
    for (size_t i = 0; i + 1 < records.size(); ++i) EXPECT_NE(records[i].stage, SyncStage::Complete);
  }
}

TEST_F(SyncEngineTest, ErrorInsideASyncLeavesTheEngineUsable) {
  panel->set_catalogue({.live = 2, .vod = 1, .series = 1});
  const int64_t id = add_xtream("Panel");
  auto throwing = [](const catalog::sync::SyncProgress&) { throw std::runtime_error("callback failed"); };
  // The callback's exception goes through the sync to the caller, so the running flag has to be
  // cleared while the stack unwinds, not only on a normal return.
  EXPECT_THROW(engine->sync_provider(id, throwing, true), std::runtime_error);
  EXPECT_FALSE(engine->running);
  EXPECT_THROW(engine->refresh_all(throwing, true), std::runtime_error);
  EXPECT_FALSE(engine->running);
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
}

TEST_F(SyncEngineTest, MaintenanceSurvivesAFailingPassAndStops) {
  // With 0 the loop starts its next pass without a pause; the 5 s wait before the first pass
  // remains.
  settings->set_int("sync.maintenance_interval_sec", 0);
  panel->set_catalogue({.live = 2});
  const int64_t id = add_xtream("Panel");
  std::mutex mutex;
  std::condition_variable passed;
  int passes = 0;
  // Every pass throws out of the refresh before the live list, so the
  // provider stays empty and the next pass tries it again.
  engine->start_maintenance([&](const catalog::sync::SyncProgress& p) {
    if (p.stage != SyncStage::Channels) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The callback runs on the maintenance thread while the test thread reads the counter, so
      // both sides use the mutex.
      ++passes;
    }
    passed.notify_all();
    // Caught by guarded() inside the maintenance loop, which logs it and goes on; uncaught in a
    // thread, it would end the process.
    throw std::runtime_error("pass failed");
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A second pass is the proof that the first error did not end the loop. More passes may have
    // run by now, hence >= and not ==.
    ASSERT_TRUE(passed.wait_for(lock, std::chrono::seconds(60), [&] { return passes >= 2; }));
  }
  // Joins the thread, which must happen before the mutex, condition variable and counter captured
  // by reference go out of scope.
  engine->stop_maintenance();
  EXPECT_FALSE(engine->running);
  EXPECT_EQ(count(id, "channels"), 0);
  EXPECT_EQ(requests_of("get_live_streams"), 0u);
}

TEST_F(SyncEngineTest, StoppingTheMaintenanceCancelsAPassWaitingOnADownload) {
  // The playlist host takes the request and never answers; nothing would
  // give the download up before the 300 s time-out but the stop.
  panel->script("/list.m3u", reply(200, m3u_playlist(3)));
  panel->hold("/list.m3u");
  const int64_t id = add_playlist("Silent", "m3u", panel->url("/list.m3u"));
  engine->start_maintenance(nullptr);
  // Leaves ample time for the 5 s the loop waits before its first pass.
  ASSERT_TRUE(panel->wait_until_held(60000));
  const auto began = std::chrono::steady_clock::now();
  // The stop joins the maintenance thread, so it is called on a thread of its own; wait_for can
  // then put a limit of 30 s on it.
  auto stopped = std::async(std::launch::async, [&] { engine->stop_maintenance(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stop waits for the download";
  std::printf("stop_maintenance during a download without answer: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count()));
  // The stop returns only after the join, so the pass has fully ended and the flag is final.
  EXPECT_FALSE(engine->running);
  EXPECT_NE(row(id).last_sync_status, "Success");
}

TEST_F(SyncEngineTest, AMaintenanceTicketStopsOnlyTheThreadItStarted) {
  const uint64_t first = engine->start_maintenance(nullptr);
  const uint64_t second = engine->start_maintenance(nullptr);  // replaces the first thread
  EXPECT_NE(first, second);
  // Starting the second thread raised the ticket, so the first one no longer matches and the call
  // returns without touching the thread. This lets a late stop from an earlier owner do no harm.
  engine->stop_maintenance_of(first);
  EXPECT_TRUE(engine->maintenance_thread.joinable()) << "the older ticket stopped the newer thread";
  engine->stop_maintenance_of(second);
  // The stop moves the thread out of the member and joins it there, which leaves the member not
  // joinable.
  EXPECT_FALSE(engine->maintenance_thread.joinable());
}

TEST_F(SyncEngineTest, ShadowSyncReplacesLiveDatabaseOnlyOnSuccess) {
  settings->set_bool("sync.shadow_ingest_enabled", true);
  auto shadow = make_engine(true);
  panel->set_catalogue({.live = 6, .vod = 2, .series = 2});
  const int64_t id = add_xtream("Panel");
  shadow->sync_provider(id, nullptr, true);
  EXPECT_EQ(count(id, "channels"), 6);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  EXPECT_TRUE(std::filesystem::exists(content->path() + ".shadow"));

  // The scripted answer takes the place of the catalogue's live list, so this sync fails after an
  // earlier one succeeded.
  panel->script("get_live_streams", reply(500, "down"));
  shadow->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success") << "the failure lives only in the snapshot";
  // The back-off is kept by the engine and not in the discarded snapshot, so the failure counts
  // although the live row still says Success.
  EXPECT_EQ(shadow->backoff_seconds(id), 30);

  // Without this the scripted 500 would go on answering in place of the new catalogue.
  panel->clear_scripts();
  panel->set_catalogue({.live = 9, .vod = 2, .series = 2});
  // Forced, because the provider is still in its 30 s back-off and its content is fresh. The 9
  // channels are then read through the store opened before the replacement, which must see the new
  // data.
  shadow->refresh_all(nullptr, true);
  EXPECT_EQ(count(id, "channels"), 9);
  EXPECT_FALSE(shadow->running);
}

}  // namespace
