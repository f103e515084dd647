/*
 * Runs the retention policy, pruning and compaction on a content store and a guide store that both
 * live in fresh files. The fixture places one-minute events a given number of hours in the past,
 * and the tests then read the guide file directly to see which survived. Channels in the content
 * store decide how far back each guide channel is kept. The second test also covers a VACUUM
 * refused during a write batch and the coverage figures that join both stores.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"
#include "epg/epg_test_fixture.h"

namespace epg_testing {
namespace {

// Adds an open guide store to the content store of the base class. The guide is opened after the
// base is set up and closed before the base is torn down.
class RetentionTest : public content_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    guide_path_ = (content_testing::fresh_dir() / "epg_native_v2.sqlite").string();
    guide_ = table().catalog_epg_open(guide_path_.c_str());
    ASSERT_NE(guide_, nullptr);
  }
  void TearDown() override {
    table().catalog_epg_close(guide_);
    StoreTest::TearDown();
  }
  // A negative hour count puts the end in the future.
  void event(const char* channel, int64_t end_ago_hours) {
    const int64_t end = now_ - end_ago_hours * 3600;
    ASSERT_EQ(table().catalog_epg_insert_event(guide_, channel, end - 60, end, "p", nullptr), 0);
  }
  std::string kept() {
    // Gives one text such as kids:1 kids:30, channel and whole hours since the end, sorted by
    // channel with the most recent event first.
    return query_one_file(guide_path_, "SELECT group_concat(epgChannelId||':'||((" + std::to_string(now_) +
                                           "-endSec)/3600), ' ') FROM (SELECT * FROM events ORDER BY epgChannelId, endSec DESC);");
  }
  // Taken once per test, while the policy reads the clock again a little later. The hours used in
  // the tests lie well away from the cutoffs, so the small gap does not matter.
  int64_t now_ = catalog::epg::unix_now();
  std::string guide_path_;
  void* guide_ = nullptr;
};

TEST_F(RetentionTest, CatchUpChannelsKeepTheirLongestArchive) {
  const int64_t p = provider("p1");
  const int64_t live = category(p, "live", "Live");
  const int64_t hidden = category(p, "live", "Hidden", content_testing::Flags{true, false});
  // This channel and the next spell one guide id differently, so their archives of 3 and 7 days
  // must merge into the longer one.
  const int64_t three = item("channels", p, live, "Three", 1, 0, {}, "Sport.UK");
  const int64_t seven = item("channels", p, live, "Seven", 2, 0, {}, "sport.uk");
  const int64_t ten_hidden = item("channels", p, hidden, "Hidden", 3, 0, {}, "news");
  const int64_t one_day = item("channels", p, live, "OneDay", 4, 0, {}, "kids");
  sql("UPDATE channels SET tv_archive=1, tv_archive_duration=3 WHERE id=" + std::to_string(three) + ";");
  sql("UPDATE channels SET tv_archive=1, tv_archive_duration=7 WHERE id=" + std::to_string(seven) + ";");
  sql("UPDATE channels SET tv_archive=1, tv_archive_duration=10 WHERE id=" + std::to_string(ten_hidden) + ";");
  sql("UPDATE channels SET tv_archive=1, tv_archive_duration=1 WHERE id=" + std::to_string(one_day) + ";");
  for (const char* channel : {"sport.uk", "news", "kids", "plain"}) {
    for (int hours : {1, 30, 100, 200}) event(channel, hours);
  }
  const int deleted = table().catalog_epg_run_retention_policy(handle_, guide_, 24, 48);
  // sport.uk keeps 7 days, 168 hours, and loses only the event at 200. news is used only in a
  // hidden category, so like plain it keeps 24 hours and loses three. The one day archive of kids
  // does not reach past the 24 hour default, so all four of its events stay. That is 1 + 3 + 3 = 7
  // deleted and 9 of 16 left.
  EXPECT_EQ(kept(), "kids:1 kids:30 kids:100 kids:200 news:1 plain:1 sport.uk:1 sport.uk:30 sport.uk:100");
  EXPECT_EQ(deleted, 7);
  EXPECT_EQ(query_one_file(guide_path_, "SELECT programCount FROM meta;"), "9");
  EXPECT_EQ(table().catalog_epg_run_retention_policy(nullptr, guide_, 24, 48), -1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Store is null");
}

TEST_F(RetentionTest, PruneVacuumAndCoverage) {
  event("a", 2);
  event("a", -2);
  // Cutoff 0 lies before every event, and now_ lies after the event that ended two hours ago but
  // before the one still to come.
  EXPECT_EQ(table().catalog_epg_prune(guide_, 0), 0);
  EXPECT_EQ(table().catalog_epg_prune(guide_, now_), 1);
  EXPECT_EQ(query_one_file(guide_path_, "SELECT programCount FROM meta;"), "1");
  EXPECT_EQ(table().catalog_epg_vacuum(guide_), 0);
  EXPECT_EQ(table().catalog_epg_vacuum(nullptr), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Store is null");
  // A VACUUM inside an open write batch fails, and says so.
  auto& store = *static_cast<catalog::epg::EpgStore*>(guide_);
  store.begin_batch();
  EXPECT_EQ(table().catalog_epg_vacuum(guide_), 1);
  EXPECT_NE(table().zenthra_get_last_error(), nullptr);
  store.commit_batch();

  const int64_t p = provider("p1");
  const int64_t live = category(p, "live", "Live");
  item("channels", p, live, "With guide", 1, 0, {}, "a");
  item("channels", p, live, "Without guide", 2, 0, {}, "b");
  // Only guide id a has an event left after the prune, so one of the two channels counts as
  // covered.
  const std::string coverage = take(table().catalog_content_get_epg_data_coverage(handle_, guide_));
  EXPECT_NE(coverage.find(R"("totalChannels":2,"channelsWithEpg":1)"), std::string::npos) << coverage;
  EXPECT_EQ(table().catalog_content_get_epg_data_coverage(handle_, nullptr), nullptr);
}

}  // namespace
}  // namespace epg_testing
