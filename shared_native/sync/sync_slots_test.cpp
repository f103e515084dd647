// The sync engine's table functions as callers see them.
#include <future>
#include <thread>

#include "frame/vyk_api.h"
#include "sync/sync_test_fixture.h"

using sync_testing::SyncFixture;

namespace {

// The lambda runs once, at the first call, even when threads race to it; later calls reuse the
// pointer it fetched.
const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    vyk_entry(VYK_ABI_VERSION, &out);
    return out;
  }();
  return *api;
}

// A null text means no error is set. It becomes an empty string here, so the tests can compare
// with "" and need no pointer check.
std::string last_error() {
  const char* text = table().zenthra_get_last_error();
  return text ? text : "";
}

// Whole records are kept as tuples so that a full sequence can be compared in one expectation,
// order included.
struct Collected {
  std::vector<std::tuple<std::string, int32_t, double, std::string>> records;
};

// The table takes a plain function, so the target travels in `user_data`, which must point to a
// live Collected whenever a record arrives. Nothing is locked: read the records only after the
// sync call has returned.
void collect(const CatalogSyncProgress* p, void* user_data) {
  static_cast<Collected*>(user_data)->records.emplace_back(p->provider_name, p->stage, p->fraction, p->message);
}

class SyncSlotsTest : public SyncFixture {
 protected:
  // The handle is raw and the fixture does not own it, so each test that creates an engine also
  // destroys it.
  void* create() { return table().catalog_sync_create(content.get(), guide.get(), cache.get(), settings.get()); }
};

TEST_F(SyncSlotsTest, CreateNeedsContentCacheAndSettings) {
  EXPECT_EQ(table().catalog_sync_create(content.get(), guide.get(), cache.get(), nullptr), nullptr);
  EXPECT_EQ(last_error(), "Stores are null");
  // The guide store is the one argument that may be null: creation succeeds and the engine answers
  // calls.
  void* engine_without_guide = table().catalog_sync_create(content.get(), nullptr, cache.get(), settings.get());
  ASSERT_NE(engine_without_guide, nullptr);
  EXPECT_FALSE(table().catalog_sync_is_running(engine_without_guide));
  table().catalog_sync_destroy(engine_without_guide);
  table().catalog_sync_destroy(nullptr);
  EXPECT_FALSE(table().catalog_sync_is_running(nullptr));
  // With a null engine `collect` must not be called at all, since it would write through the null
  // `user_data`.
  table().catalog_sync_refresh_all(nullptr, collect, nullptr, false);
  table().catalog_sync_cancel(nullptr);
}

TEST_F(SyncSlotsTest, ProgressRecordsArriveInOrder) {
  panel->set_catalogue({.live = 3, .vod = 2, .series = 2});
  // The guide is switched on here because the pipeline downloads it only for rows that have it
  // enabled; the stage 5 records depend on that.
  const int64_t id = add_xtream("Panel", true);
  void* sync = create();
  ASSERT_NE(sync, nullptr);
  Collected got;
  table().catalog_sync_provider(sync, id, collect, &got, true);
  using R = std::tuple<std::string, int32_t, double, std::string>;
  // No megabyte records appear in the list, because transfer_progress stays silent for the first
  // 500 ms of a download.
  const std::vector<R> expected = {
      {"Panel", 1, 0.0, "Checking the account..."},     {"Panel", 1, 0.0, "Fetching live categories..."},
      {"Panel", 1, 0.0, "Fetching vod categories..."},   {"Panel", 1, 0.0, "Fetching series categories..."},
      {"Panel", 2, 0.0, "Fetching live channels..."},    {"Panel", 2, 1.0, "Live channels: 3"},
      {"Panel", 3, 0.0, "Fetching movies..."},           {"Panel", 3, 1.0, "Movies: 2"},
      {"Panel", 4, 0.0, "Fetching series..."},           {"Panel", 4, 1.0, "Series: 2"},
      {"Panel", 5, 0.0, "Downloading EPG..."},           {"Panel", 5, 0.5, "Ingesting EPG..."},
      {"Panel", 6, 1.0, "Sync complete"},
  };
  EXPECT_EQ(got.records, expected);
  EXPECT_EQ(last_error(), "");
  // Without a callback the refresh runs all the same.
  table().catalog_sync_refresh_all(sync, nullptr, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  table().catalog_sync_destroy(sync);
}

TEST_F(SyncSlotsTest, SecondConcurrentSyncReturnsAtOnce) {
  panel->set_catalogue({.live = 3, .vod = 2, .series = 2});
  const int64_t id = add_xtream("Panel");
  void* sync = create();
  panel->hold("get_live_streams");
  auto first = std::async(std::launch::async, [&] { table().catalog_sync_provider(sync, id, nullptr, nullptr, true); });
  // The checks below need the first sync to be truly in the middle of its run, so the test waits
  // until the panel holds its request.
  ASSERT_TRUE(panel->wait_until_held(30000));
  EXPECT_TRUE(table().catalog_sync_is_running(sync));
  Collected second;
  // This call is made while the first sync is still held. If it waited its turn the test would
  // hang, because the release comes only afterwards.
  table().catalog_sync_provider(sync, id, collect, &second, true);
  EXPECT_TRUE(second.records.empty());
  EXPECT_TRUE(table().catalog_sync_is_running(sync));
  panel->release();
  first.get();
  EXPECT_FALSE(table().catalog_sync_is_running(sync));
  // One request for each key shows that the second call, although forced, asked the panel for
  // nothing.
  EXPECT_EQ(requests_of("get_live_streams"), 1u);
  EXPECT_EQ(requests_of("get_live_categories"), 1u);
  table().catalog_sync_destroy(sync);
}

TEST_F(SyncSlotsTest, DestroyDuringASyncCancelsAndWaitsForIt) {
  panel->set_catalogue({.live = 3, .vod = 2, .series = 2});
  const int64_t id = add_xtream("Panel");
  void* sync = create();
  panel->hold("get_live_streams");
  auto running = std::async(std::launch::async, [&] { table().catalog_sync_provider(sync, id, nullptr, nullptr, true); });
  ASSERT_TRUE(panel->wait_until_held(30000));
  // Destroying blocks until the sync ends, so it needs its own thread: called here directly, it
  // would never reach the release below.
  auto destroyed = std::async(std::launch::async, [&] { table().catalog_sync_destroy(sync); });
  // The destructor cancels before it waits, and cannot finish while the sync is held.
  auto* engine_object = static_cast<catalog::sync::SyncEngine*>(sync);
  while (!engine_object->cancel_requested) std::this_thread::yield();
  // Released only once the flag is seen, so the sync is sure to find it set when the live answer
  // comes in.
  panel->release();
  destroyed.get();
  running.get();
  // The pipeline looks at the flag right after the live step and returns before it asks for
  // movies.
  EXPECT_EQ(requests_of("get_vod_streams"), 0u) << "the destroyed engine's sync stops at its next step";
}

TEST_F(SyncSlotsTest, SyncClearsAnOlderLastErrorOnEntry) {
  void* sync = create();
  // A failing create plants the error; without it the final expectation would hold even if nothing
  // were cleared.
  EXPECT_EQ(table().catalog_sync_create(nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(last_error(), "Stores are null");
  table().catalog_sync_provider(sync, 12345, nullptr, nullptr, false);
  EXPECT_EQ(last_error(), "");
  table().catalog_sync_destroy(sync);
}

}  // namespace
