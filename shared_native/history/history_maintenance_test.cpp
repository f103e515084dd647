/*
 * Exercises the maintenance calls through the exported C functions, against the store that the
 * fixture provides. Most tests fill the three tables with a known set of rows, make one call and
 * compare the row counts as a "movies/episodes/channels" string. Times are set by direct SQL,
 * since the functions that add rows take none. Failure is provoked by a trigger inside the
 * database and by null stores.
 */
#include "history/history_maintenance.h"

#include <gtest/gtest.h>

#include <functional>

#include "history/history_test_support.h"

using history_testing::HistoryFixture;
using history_testing::last_error;
using history_testing::take;

namespace {

struct HistoryMaintenance : HistoryFixture {
  // One movie, two episodes and three channels (two providers) with the given times.
  void fill() {
    // A failed ASSERT_EQ leaves only fill(), not the test that called it.
    ASSERT_EQ(catalog_history_upsert_movie(store, "Heat", nullptr, nullptr, "a", -1, -1, 0, 0), 0);
    ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, 1, 1, nullptr, "a", -1,
                                             0, 0),
              0);
    ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, 1, 2, nullptr, "a", -1,
                                             0, 0),
              0);
    ASSERT_EQ(catalog_history_add_channel(store, "a", nullptr, R"({"name":"One","stream_id":1})"), 0);
    // Same name and stream id as the row of "a". Both stay because the provider is part of the
    // table's unique key.
    ASSERT_EQ(catalog_history_add_channel(store, "b", nullptr, R"({"name":"One","stream_id":1})"), 0);
    ASSERT_EQ(catalog_history_add_channel(store, "B", nullptr, R"({"name":"Two","stream_id":2})"), 0);
    // Gives episodes 100 and 200. Channels get 151 to 153 on the first fill only: AUTOINCREMENT
    // does not reuse ids, so a refill after clearing yields later times.
    exec("UPDATE movie_history SET last_watched_sec = 100;"
         "UPDATE episode_history SET last_watched_sec = 100 * episode_number;"
         "UPDATE channel_history SET tuned_time_sec = 150 + id;");
  }
  std::string counts() {
    return query("SELECT (SELECT count(*) FROM movie_history)||'/'||(SELECT count(*) FROM episode_history)||'/'||"
                 "(SELECT count(*) FROM channel_history)");
  }
};

}  // namespace

TEST_F(HistoryMaintenance, ClearChannelsByExactProviderOrAll) {
  fill();
  EXPECT_EQ(catalog_history_clear_channels(store, "b"), 0);
  EXPECT_EQ(counts(), "1/2/2");
  // "B" surviving the removal of "b" shows that the provider is compared with case. The inner
  // ORDER BY fixes the order in which the names are joined.
  EXPECT_EQ(query("SELECT group_concat(provider_name) FROM (SELECT provider_name FROM channel_history ORDER BY id)"),
            "a,B");
  EXPECT_EQ(catalog_history_clear_channels(store, nullptr), 0);
  EXPECT_EQ(counts(), "1/2/0");
  // The movie and the episodes are still there, so this fill updates them and adds only channels;
  // the count stays 1/2.
  fill();
  EXPECT_EQ(catalog_history_clear_channels(store, ""), 0);
  EXPECT_EQ(counts(), "1/2/0");
}

TEST_F(HistoryMaintenance, ClearsEachPartAndAllTogether) {
  fill();
  EXPECT_EQ(catalog_history_clear_movies(store), 0);
  EXPECT_EQ(counts(), "0/2/3");
  EXPECT_EQ(catalog_history_clear_episodes(store), 0);
  EXPECT_EQ(counts(), "0/0/3");
  fill();
  EXPECT_EQ(catalog_history_clear_all(store), 0);
  EXPECT_EQ(counts(), "0/0/0");
  EXPECT_EQ(catalog_history_clear_all(store), 0);
  EXPECT_EQ(take(catalog_history_get_stats(store)),
            R"({"movieCount":0,"episodeCount":0,"channelCount":0,"updatedAtSec":0})");
}

TEST_F(HistoryMaintenance, ClearAllThatFailsPartWayClearsNothing) {
  fill();
  // Channels are the last table clear_all empties, so movies and episodes are already deleted when
  // the trigger fires. ABORT undoes only its own statement and keeps the transaction open, which
  // makes the explicit ROLLBACK necessary.
  exec("CREATE TRIGGER keep_channels BEFORE DELETE ON channel_history BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  EXPECT_EQ(catalog_history_clear_all(store), -1);
  // The failure shows in the result alone; no error text is recorded for it.
  EXPECT_EQ(zenthra_get_last_error(), nullptr);
  EXPECT_EQ(counts(), "1/2/3");
  // The store is usable afterwards: no transaction was left open.
  exec("DROP TRIGGER keep_channels");
  EXPECT_EQ(catalog_history_upsert_movie(store, "Ran", nullptr, nullptr, "a", -1, -1, 0, 0), 0);
  // BEGIN IMMEDIATE fails inside an open transaction, so a 0 here also proves that the earlier one
  // was closed.
  EXPECT_EQ(catalog_history_clear_all(store), 0);
  EXPECT_EQ(counts(), "0/0/0");
}

TEST_F(HistoryMaintenance, PruneRemovesRowsStrictlyOlderThanTheCutOff) {
  fill();  // movie 100, episodes 100 and 200, channels 151..153
  // The steps share one store, so each count covers only what the earlier steps left. Cut-off 100
  // removes nothing, as the comparison is strict. 152 takes the movie, the first episode and
  // channel 151; 1000 takes episode 200 and channels 152 and 153.
  const struct {
    int64_t cutoff;
    int32_t removed;
    const char* left;
  } steps[] = {{0, 0, "1/2/3"}, {-5, 0, "1/2/3"}, {100, 0, "1/2/3"}, {152, 3, "0/1/2"}, {1000, 3, "0/0/0"}};
  for (const auto& step : steps) {
    EXPECT_EQ(catalog_history_prune_older_than(store, step.cutoff), step.removed) << step.cutoff;
    EXPECT_EQ(counts(), step.left) << step.cutoff;
  }
}

TEST_F(HistoryMaintenance, StatsCountRowsAndTakeTheLatestTime) {
  ASSERT_EQ(catalog_history_upsert_movie(store, "Heat", nullptr, nullptr, "a", -1, -1, 0, 0), 0);
  ASSERT_EQ(catalog_history_add_channel(store, "a", nullptr, R"({"name":"One","stream_id":1})"), 0);
  // The episode table stays empty, so the latest time has to come out right with one table giving
  // NULL.
  exec("UPDATE movie_history SET last_watched_sec = 1700000000; UPDATE channel_history SET tuned_time_sec = 1700000500");
  EXPECT_EQ(take(catalog_history_get_stats(store)),
            R"({"movieCount":1,"episodeCount":0,"channelCount":1,"updatedAtSec":1700000500})");
  EXPECT_EQ(catalog_history_vacuum(store), 0);
  EXPECT_EQ(counts(), "1/0/1");
}

TEST_F(HistoryMaintenance, NullStoreIsRefused) {
  // std::function gives the lambdas one common type for the array. The stats call returns a
  // pointer and not an int32_t, so it is checked separately below.
  const std::function<int32_t()> calls[] = {
      [] { return catalog_history_clear_channels(nullptr, "a"); },
      [] { return catalog_history_clear_all(nullptr); },
      [] { return catalog_history_clear_movies(nullptr); },
      [] { return catalog_history_clear_episodes(nullptr); },
      [] { return catalog_history_prune_older_than(nullptr, 10); },
      [] { return catalog_history_vacuum(nullptr); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(last_error(), "Store is null");
  }
  EXPECT_EQ(catalog_history_get_stats(nullptr), nullptr);
  EXPECT_EQ(last_error(), "Store is null");
}
