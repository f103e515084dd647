/*
 * Tests the episode history through its C functions, with SQL used to set up rows and to look at
 * what was stored. The tests pass null as the content store, so series ids come only from the
 * arguments. Watch times are overwritten with small fixed numbers, either to force an order or to
 * show that a later call wrote the current time. Besides writing and listing, the cases cover the
 * choice of the resume, next and last watched episode, refused null arguments, and several threads
 * on one store.
 */
#include "history/episode_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_test_support.h"
#include "history/series_progress.h"

using history_testing::HistoryFixture;
using history_testing::last_error;
using history_testing::take;

namespace {

// Shortens the calls for one series, "Dark" at provider "iptv", and reduces an episode object to a
// form like "S1E2", so that expectations can be compared as short strings.
struct EpisodeHistory : HistoryFixture {
  // Upserts S<season>E<episode> of "Dark" at provider "iptv".
  int32_t watch(int32_t season, int32_t episode, int32_t watched, int64_t progress, const char* series_id = nullptr,
                const char* imdb = nullptr, int64_t episode_id = -1, const char* title = nullptr) {
    return catalog_history_upsert_episode(store, nullptr, "Dark", series_id, imdb, nullptr, season, episode, title,
                                          "iptv", episode_id, watched, progress);
  }
  // "S<season>E<episode>" of an episode object, "none" for null.
  static std::string episode_of(char* json) {
    const std::string text = take(json);
    // take turns a null result into this marker, which keeps "no episode" apart from an object
    // that lacks the numbers.
    if (text == "<null>") return "none";
    auto number = [&](const std::string& key) {
      // Cuts the value out between the key and the next comma; the 3 stands for the two quotes and
      // the colon around the key. This works because neither number is the last member of the
      // object.
      const size_t at = text.find("\"" + key + "\":");
      return at == std::string::npos ? std::string("?")
                                     : text.substr(at + key.size() + 3, text.find(',', at) - at - key.size() - 3);
    };
    return "S" + number("seasonNumber") + "E" + number("episodeNumber");
  }
  std::string resume() {
    return episode_of(catalog_history_get_resume_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, "iptv"));
  }
  std::string next_after(int32_t season, int32_t episode) {
    return episode_of(catalog_history_get_next_unwatched_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr,
                                                                 "iptv", season, episode));
  }
};

}  // namespace

// The steps work on one row and build on each other, so their order matters: the third step passes
// nothing new and must find what the second one stored.
TEST_F(EpisodeHistory, UpsertInsertsUpdatesAndKeepsWhatIsNotGiven) {
  const struct {
    const char* what;
    const char* series_id;
    const char* imdb;
    const char* title;
    int64_t episode_id;
    int32_t watched;
    int64_t progress;
    const char* stored;  // series_id|imdb|episode_title|episode_id|watched|progress
  } steps[] = {
      {"new row without flag or position stores 0", nullptr, "", nullptr, -1, -1, -1, "NULL|NULL|NULL|NULL|0|0"},
      {"update fills the ids", "s1", "tt9", "Secrets", 42, 0, 3000, "s1|tt9|Secrets|42|0|3000"},
      {"absent values keep the stored ones", "", nullptr, "", -1, -1, -5, "s1|tt9|Secrets|42|0|3000"},
      {"given values replace", "s2", nullptr, "Lies", -2, 1, 0, "s2|tt9|Lies|-2|1|0"},
  };
  for (const auto& step : steps) {
    // Sets an old time before each step, so that the check at the end of the loop shows whether
    // the upsert renewed it. In the first step the table is still empty and this changes nothing.
    exec("UPDATE episode_history SET last_watched_sec = 5");
    ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", step.series_id, step.imdb, nullptr, 1, 1,
                                             step.title, "iptv", step.episode_id, step.watched, step.progress),
              0)
        << step.what;
    EXPECT_EQ(query("SELECT COALESCE(series_id,'NULL')||'|'||COALESCE(series_imdb_id,'NULL')||'|'||"
                    "COALESCE(episode_title,'NULL')||'|'||COALESCE(episode_id,'NULL')||'|'||"
                    "COALESCE(watched,'NULL')||'|'||COALESCE(progress_ms,'NULL') FROM episode_history"),
              step.stored)
        << step.what;
    // Even the change from "s1" to "s2" stays in the same row, since the series id is not part of
    // the row's key.
    EXPECT_EQ(query("SELECT count(*) FROM episode_history"), "1") << step.what;
    EXPECT_NE(query("SELECT last_watched_sec FROM episode_history"), "5") << step.what;
  }
}

TEST_F(EpisodeHistory, ObjectAndListElementShowStoredValues) {
  // The episode id -2 shows where the two outputs differ: the single object leaves out negative
  // ids, while the list element shows whatever is stored. Only the single object has a "type".
  ASSERT_EQ(watch(1, 1, 1, 100, nullptr, "tt5", -2, "Secrets"), 0);
  exec("UPDATE episode_history SET last_watched_sec = 7");
  EXPECT_EQ(take(catalog_history_get_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, 1, 1, "iptv")),
            R"({"id":1,"type":"episode","seriesTitle":"Dark","seriesImdbId":"tt5","seasonNumber":1,)"
            R"("episodeNumber":1,"episodeTitle":"Secrets","providerName":"iptv","watched":true,"progressMs":100,)"
            R"("lastWatchedTimestamp":7000})");
  EXPECT_EQ(take(catalog_history_get_series_episodes(store, nullptr, "Dark", nullptr, nullptr, nullptr, "iptv")),
            R"([{"id":1,"seriesTitle":"Dark","seriesImdbId":"tt5","seasonNumber":1,"episodeNumber":1,)"
            R"("episodeTitle":"Secrets","providerName":"iptv","episodeId":-2,"watched":true,"progressMs":100,)"
            R"("lastWatchedTimestamp":7000}])");

  // A missing episode gives null without an error text, which tells it apart from a refused call.
  EXPECT_EQ(catalog_history_get_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, 1, 2, "iptv"), nullptr);
  EXPECT_EQ(zenthra_get_last_error(), nullptr);
}

// Both rows share the imdb id "tt5" but differ in title and provider. An id alone finds rows at
// any provider, so "tt5" gives 2, while a title counts only together with its own provider: "Dark"
// at "b" gives 0. Titles are compared exactly, including case and trailing spaces, and an empty id
// matches nothing.
TEST_F(EpisodeHistory, SeriesKeysMatchAcrossProvidersOnlyByIds) {
  ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", "s1", "tt5", nullptr, 1, 1, nullptr, "a", -1, 0, 0),
            0);
  ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark (DE)", nullptr, "tt5", "t7", 1, 2, nullptr, "b", -1,
                                           0, 0),
            0);
  const struct {
    const char* title;
    const char* series_id;
    const char* imdb;
    const char* tmdb;
    const char* provider;
    size_t rows;
  } cases[] = {
      {nullptr, nullptr, "tt5", nullptr, nullptr, 2},  {"Dark", nullptr, nullptr, nullptr, "a", 1},
      {"Dark", nullptr, nullptr, nullptr, "b", 0},     {"dark", nullptr, nullptr, nullptr, "a", 0},
      {nullptr, "s1", nullptr, nullptr, nullptr, 1},   {nullptr, nullptr, nullptr, "t7", nullptr, 1},
      {nullptr, nullptr, "", nullptr, nullptr, 0},     {"Dark ", nullptr, nullptr, nullptr, "a", 0},
  };
  for (const auto& c : cases) {
    const std::string list =
        take(catalog_history_get_series_episodes(store, nullptr, c.title, c.series_id, c.imdb, c.tmdb, c.provider));
    size_t rows = 0;
    // Counts rows by their "id" member. The opening quote in the pattern keeps "seriesId" and
    // "episodeId" from being counted.
    for (size_t at = list.find("\"id\":"); at != std::string::npos; at = list.find("\"id\":", at + 1)) ++rows;
    EXPECT_EQ(rows, c.rows) << (c.title ? c.title : "-") << " " << (c.imdb ? c.imdb : "-") << ": " << list;
  }
}

TEST_F(EpisodeHistory, ResumePicksInProgressThenUnstartedThenLast) {
  // An unwatched episode with a position wins over one without, even if the latter comes earlier:
  // in the last case S1E9 is chosen over S1E1, and over S2E1 because its season is lower. A
  // position on a watched episode does not count, as the third case shows with S1E1 at 9. There
  // all episodes are watched, and the highest one, S2E4, is returned although it was not inserted
  // last.
  const struct {
    const char* what;
    const char* rows;  // SQL values: (season, episode, watched, progress)
    const char* expected;
  } cases[] = {
      {"in progress first", "(1,1,1,0),(1,2,0,500),(1,3,0,0)", "S1E2"},
      {"else the first unstarted", "(1,1,1,0),(1,3,0,0),(2,1,0,0)", "S1E3"},
      {"else the last episode", "(1,1,1,9),(2,4,1,0),(2,3,1,0)", "S2E4"},
      {"never-written flag and position count as unwatched", "(1,1,1,0),(1,2,NULL,NULL)", "S1E2"},
      {"earliest in-progress across seasons", "(2,1,0,10),(1,9,0,10),(1,1,0,0)", "S1E9"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM episode_history");
    // Inserts by SQL because an upsert stores 0 for a missing flag or position and so could not
    // produce the NULL case. column1 to column4 are the names SQLite gives to the columns of
    // VALUES. All rows get the same watch time, so it cannot influence the choice.
    exec(std::string("INSERT INTO episode_history (series_title, provider_name, season_number, episode_number, "
                     "watched, progress_ms, last_watched_sec) SELECT 'Dark', 'iptv', column1, column2, column3, "
                     "column4, 1 FROM (VALUES ") +
         c.rows + ")");
    EXPECT_EQ(resume(), c.expected) << c.what;
  }
  exec("DELETE FROM episode_history");
  EXPECT_EQ(resume(), "none");
}

TEST_F(EpisodeHistory, NextUnwatchedAndLastWatched) {
  ASSERT_EQ(watch(1, 5, 1, 0), 0);
  ASSERT_EQ(watch(1, 6, 1, 0), 0);
  ASSERT_EQ(watch(2, 1, 0, 0), 0);
  ASSERT_EQ(watch(2, 2, -1, -1), 0);  // started, nothing known yet: unwatched
  // Gives the times 105, 106, 201 and 202; the next statement then raises S1E5 to 999. The last
  // watched episode is therefore S1E5, which shows that time decides and not the episode number.
  exec("UPDATE episode_history SET last_watched_sec = 100 * season_number + episode_number");
  exec("UPDATE episode_history SET last_watched_sec = 999 WHERE season_number = 1 AND episode_number = 5");

  // S1E6 is watched and gets skipped, so the search goes on into season 2.
  EXPECT_EQ(next_after(1, 5), "S2E1");
  // The search starts strictly after the given episode: S2E1 is itself unwatched but is not
  // returned.
  EXPECT_EQ(next_after(2, 1), "S2E2");
  EXPECT_EQ(next_after(2, 2), "none");
  // Season 0, episode 0 lies before all the rows, so this asks for the first unwatched episode of
  // the series.
  EXPECT_EQ(next_after(0, 0), "S2E1");
  EXPECT_EQ(episode_of(catalog_history_get_last_watched_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr,
                                                                "iptv")),
            "S1E5");
  EXPECT_EQ(episode_of(catalog_history_get_last_watched_episode(store, nullptr, "Lost", nullptr, nullptr, nullptr,
                                                                "iptv")),
            "none");
  EXPECT_EQ(zenthra_get_last_error(), nullptr);
}

TEST_F(EpisodeHistory, ProgressWatchedAndListsOfAllEpisodes) {
  // Without a row, both calls succeed and create nothing, as the count of 0 shows.
  EXPECT_EQ(catalog_history_update_episode_progress(store, "Dark", 1, 1, "iptv", 10), 0);
  EXPECT_EQ(catalog_history_mark_episode_watched(store, "Dark", 1, 1, "iptv", true), 0);
  EXPECT_EQ(query("SELECT count(*) FROM episode_history"), "0");

  ASSERT_EQ(watch(1, 1, 0, 5), 0);
  ASSERT_EQ(watch(1, 2, 0, 5), 0);
  // With both times at 1, the test last_watched_sec>1 below is true just for rows written
  // afterwards.
  exec("UPDATE episode_history SET last_watched_sec = 1");
  EXPECT_EQ(catalog_history_update_episode_progress(store, "Dark", 1, 2, "iptv", 70000), 0);
  EXPECT_EQ(catalog_history_mark_episode_watched(store, "Dark", 1, 2, "iptv", true), 0);
  // Episode 1 keeps 0/5 and its old time. Episode 2 shows that marking it watched left the
  // position of 70000 in place.
  EXPECT_EQ(query("SELECT group_concat(watched||'/'||progress_ms||'/'||(last_watched_sec>1), ' ') FROM "
                  "(SELECT * FROM episode_history ORDER BY episode_number)"),
            "0/5/0 1/70000/1");

  const std::string all = take(catalog_history_get_all_episodes(store, -1, 0));
  // Episode 2 has the newer watch time, so it is listed before episode 1.
  EXPECT_LT(all.find("\"episodeNumber\":2"), all.find("\"episodeNumber\":1"));
  // Offset 1 skips episode 2 and leaves episode 1.
  EXPECT_EQ(take(catalog_history_get_all_episodes(store, 1, 1)).find("\"episodeNumber\":1,") != std::string::npos,
            true);
  EXPECT_EQ(take(catalog_history_get_all_episodes(store, 0, 0)), "[]");
  EXPECT_EQ(take(catalog_history_get_series_episodes(store, nullptr, "Lost", nullptr, nullptr, nullptr, "iptv")), "[]");
}

TEST_F(EpisodeHistory, NullArgumentsAreRefusedWithTheirText) {
  EXPECT_EQ(catalog_history_upsert_episode(store, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr, "p", -1,
                                           -1, -1),
            -1);
  EXPECT_EQ(last_error(), "Store, series_title, or provider_name is null");
  EXPECT_EQ(catalog_history_update_episode_progress(store, "t", 1, 1, nullptr, 1), -1);
  EXPECT_EQ(last_error(), "Store, series_title, or provider_name is null");
  EXPECT_EQ(catalog_history_mark_episode_watched(nullptr, "t", 1, 1, "p", true), -1);
  EXPECT_EQ(last_error(), "Store, series_title, or provider_name is null");
  // Each read is called with a null store and otherwise usable arguments, so the store check alone
  // must cause the refusal. Keeping the calls in one array lets the loop hold them all to the same
  // text.
  const std::function<char*()> reads[] = {
      [] { return catalog_history_get_episode(nullptr, nullptr, "t", nullptr, nullptr, nullptr, 1, 1, "p"); },
      [] { return catalog_history_get_series_episodes(nullptr, nullptr, "t", nullptr, nullptr, nullptr, "p"); },
      [] { return catalog_history_get_all_episodes(nullptr, 1, 0); },
      [] { return catalog_history_get_last_watched_episode(nullptr, nullptr, "t", nullptr, nullptr, nullptr, "p"); },
      [] {
        return catalog_history_get_next_unwatched_episode(nullptr, nullptr, "t", nullptr, nullptr, nullptr, "p", 1, 1);
      },
      [] { return catalog_history_get_resume_episode(nullptr, nullptr, "t", nullptr, nullptr, nullptr, "p"); },
  };
  for (const auto& read : reads) {
    EXPECT_EQ(read(), nullptr);
    EXPECT_EQ(last_error(), "Store is null");
  }
}

TEST_F(EpisodeHistory, ThreadsShareOneStore) {
  // Cached statements are shared: every call must hold the store's lock.
  constexpr int kThreads = 4;
  constexpr int kEpisodes = 100;
  std::vector<std::thread> threads;
  // The threads only count failures, and the main thread checks the total after joining them.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int e = 1; e <= kEpisodes; ++e) {
        // Each thread writes its own season, t + 1, so no thread changes another's rows and a
        // wrong value read back points to mixed-up statement use.
        if (catalog_history_upsert_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, t + 1, e, nullptr,
                                           "iptv", e, 0, 0) != 0 ||
            catalog_history_update_episode_progress(store, "Dark", t + 1, e, "iptv", e * 10) != 0) {
          ++failures;
        }
        char* read = catalog_history_get_episode(store, nullptr, "Dark", nullptr, nullptr, nullptr, t + 1, e, "iptv");
        // The position was set to e * 10 just before, so finding another value means the read
        // returned a different row or a lost update.
        if (take(read).find("\"progressMs\":" + std::to_string(e * 10)) == std::string::npos) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Each thread adds 10 * (1 + ... + 100) = 50500, so four threads give 400 rows and a sum of
  // 202000.
  EXPECT_EQ(query("SELECT count(*) || '/' || sum(progress_ms) FROM episode_history"),
            std::to_string(kThreads * kEpisodes) + "/" + std::to_string(kThreads * 10 * kEpisodes * (kEpisodes + 1) / 2));
}
