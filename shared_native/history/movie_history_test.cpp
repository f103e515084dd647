/*
 * Exercises the movie functions of the history table through their C entry points, against a store
 * set up by the shared fixture. Each test writes rows through the upsert calls, then compares
 * stored columns read by SQL, or the returned JSON text, with exact expectations. Last-watched
 * times are overwritten by SQL between calls, because the clock would otherwise make order and
 * timestamps unpredictable. Failures are checked by return value together with the last-error
 * text, so a lookup that finds nothing can be told from a refused call.
 */
#include "history/movie_history.h"

#include <gtest/gtest.h>

#include <functional>

#include "history/history_test_support.h"

using history_testing::HistoryFixture;
using history_testing::last_error;
using history_testing::take;

namespace {
using MovieHistory = HistoryFixture;

// Arguments of one upsert apart from title and provider, which the test keeps fixed so that each
// step addresses the same row.
struct MovieCall {
  const char* imdb;
  const char* tmdb;
  int64_t movie_id;
  int32_t year;
  int32_t watched;
  int64_t progress;
};
}  // namespace

// The steps share one row and build on each other, so their order matters: the third and fourth
// expect exactly what the second stored. Only -1 means "not given" for the movie id, so -2 in the
// last step is stored, while any negative watched flag or position keeps the old value. A position
// of 0 is a real value and replaces 1500.
TEST_F(MovieHistory, UpsertInsertsUpdatesAndKeepsWhatIsNotGiven) {
  const struct {
    const char* what;
    MovieCall call;
    const char* stored;  // imdb|tmdb|movie_id|year|watched|progress after the call
  } steps[] = {
      {"new row without flag or position stores 0", {nullptr, "", -1, -1, -1, -1}, "NULL|NULL|NULL|NULL|0|0"},
      {"update fills the ids", {"tt1", "603", 77, 1999, 0, 1500}, "tt1|603|77|1999|0|1500"},
      {"absent values keep the stored ones", {nullptr, nullptr, -1, -1, -1, -1}, "tt1|603|77|1999|0|1500"},
      {"empty ids keep the stored ones", {"", "", -1, -1, -7, -2}, "tt1|603|77|1999|0|1500"},
      {"given values replace", {"tt2", nullptr, -2, 2001, 1, 0}, "tt2|603|-2|2001|1|0"},
  };
  for (const auto& step : steps) {
    // Plants an old time so that the check below can see the upsert move it. In the first step the
    // table is still empty and this changes nothing.
    exec("UPDATE movie_history SET last_watched_sec = 5");
    ASSERT_EQ(catalog_history_upsert_movie(store, "Matrix", step.call.imdb, step.call.tmdb, "iptv",
                                           step.call.movie_id, step.call.year, step.call.watched, step.call.progress),
              0)
        << step.what;
    // In SQL, joining text with NULL gives NULL, so each column is replaced by a visible word
    // before it is joined.
    EXPECT_EQ(query("SELECT COALESCE(imdb_id,'NULL')||'|'||COALESCE(tmdb_id,'NULL')||'|'||COALESCE(movie_id,'NULL')"
                    "||'|'||COALESCE(year,'NULL')||'|'||COALESCE(watched,'NULL')||'|'||COALESCE(progress_ms,'NULL')"
                    " FROM movie_history"),
              step.stored)
        << step.what;
    // Still one row after each step: a repeated provider and title must update, not insert.
    EXPECT_EQ(query("SELECT count(*) FROM movie_history"), "1") << step.what;
    EXPECT_NE(query("SELECT last_watched_sec FROM movie_history"), "5") << step.what;
  }
}

TEST_F(MovieHistory, LookupByAnyKeyAndNegativeIdsInBothForms) {
  ASSERT_EQ(catalog_history_upsert_movie(store, "Alien", "tt78", nullptr, "a", -2, 1979, 1, 60000), 0);
  ASSERT_EQ(catalog_history_upsert_movie(store, "Alien", nullptr, nullptr, "b", -1, -1, -1, -1), 0);
  // Gives the rows distinct, known times: id 1 gets 101 and id 2 gets 102, which the JSON shows in
  // milliseconds as 101000 and 102000.
  exec("UPDATE movie_history SET last_watched_sec = 100 + id");

  // Title and provider match no row here, so the IMDb id alone has to find it. The stored movie id
  // -2 is missing from this answer, though the list further down shows it.
  const std::string first = take(catalog_history_get_movie(store, "x", "tt78", nullptr, "y"));
  EXPECT_EQ(first,
            R"({"id":1,"type":"movie","title":"Alien","imdbId":"tt78","providerName":"a","year":1979,"watched":true,)"
            R"("progressMs":60000,"lastWatchedTimestamp":101000})");
  EXPECT_NE(take(catalog_history_get_movie(store, "Alien", nullptr, nullptr, "b")).find("\"providerName\":\"b\""),
            std::string::npos);

  // The title exists under providers a and b only. Finding nothing gives null and leaves no last
  // error, even when all keys are null.
  EXPECT_EQ(catalog_history_get_movie(store, "Alien", nullptr, nullptr, "c"), nullptr);
  EXPECT_EQ(zenthra_get_last_error(), nullptr);
  EXPECT_EQ(catalog_history_get_movie(store, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(zenthra_get_last_error(), nullptr);

  // The list shows stored values as they are: -2 appears, NULL does not.
  EXPECT_EQ(take(catalog_history_get_all_movies(store, -1, 0)),
            R"([{"id":2,"title":"Alien","providerName":"b","watched":false,"progressMs":0,)"
            R"("lastWatchedTimestamp":102000},{"id":1,"title":"Alien","imdbId":"tt78","providerName":"a",)"
            R"("movieId":-2,"year":1979,"watched":true,"progressMs":60000,"lastWatchedTimestamp":101000}])");
  // Skips the newest row (id 2) and returns id 1. Position 2 is right after the opening "[{",
  // which proves that it is the first element.
  EXPECT_EQ(take(catalog_history_get_all_movies(store, 1, 1)).find("\"id\":1,"), 2u);
  // A limit of 0 is taken literally, unlike a negative one.
  EXPECT_EQ(take(catalog_history_get_all_movies(store, 0, 0)), "[]");
}

TEST_F(MovieHistory, ProgressAndWatchedChangeOnlyExistingRows) {
  EXPECT_EQ(catalog_history_update_movie_progress(store, "Ghost", "iptv", 10), 0);
  EXPECT_EQ(catalog_history_mark_movie_watched(store, "Ghost", "iptv", true), 0);
  EXPECT_EQ(query("SELECT count(*) FROM movie_history"), "0");

  ASSERT_EQ(catalog_history_upsert_movie(store, "Ghost", nullptr, nullptr, "iptv", -1, -1, 0, 5), 0);
  // An old time again, so that the final query can tell that it moved; the last part of its text
  // is 1 when the comparison holds.
  exec("UPDATE movie_history SET last_watched_sec = 1");
  EXPECT_EQ(catalog_history_update_movie_progress(store, "Ghost", "iptv", 90000), 0);
  EXPECT_EQ(catalog_history_mark_movie_watched(store, "Ghost", "iptv", true), 0);
  EXPECT_EQ(query("SELECT watched || '|' || progress_ms || '|' || (last_watched_sec > 1) FROM movie_history"),
            "1|90000|1");
}

// Movies and episodes are numbered separately, so both entries carry id 1 and only the type tells
// them apart. The episode has time 20 and the movie 10, so the episode comes first although it was
// inserted last.
TEST_F(MovieHistory, RecentMixesMoviesAndEpisodesNewestFirst) {
  ASSERT_EQ(catalog_history_upsert_movie(store, "Heat", "tt113", nullptr, "iptv", 5, 1995, 0, 100), 0);
  ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark", nullptr, "tt5", nullptr, 2, 3, "Ghosts", "iptv",
                                           -2, 1, 0),
            0);
  exec("UPDATE movie_history SET last_watched_sec = 10; UPDATE episode_history SET last_watched_sec = 20;");
  EXPECT_EQ(take(catalog_history_get_recent(store, -1)),
            R"([{"id":1,"type":"episode","providerName":"iptv","episodeId":-2,"seriesTitle":"Dark",)"
            R"("seriesImdbId":"tt5","seasonNumber":2,"episodeNumber":3,"episodeTitle":"Ghosts","watched":true,)"
            R"("progressMs":0,"lastWatchedTimestamp":20000},{"id":1,"type":"movie","title":"Heat","imdbId":"tt113",)"
            R"("providerName":"iptv","movieId":5,"year":1995,"watched":false,"progressMs":100,)"
            R"("lastWatchedTimestamp":10000}])");
  EXPECT_EQ(take(catalog_history_get_recent(store, 0)), "[]");
}

// The writers share one text for a null store, title or provider, so a null in different positions
// must give the same message. The readers refuse only a null store.
TEST_F(MovieHistory, NullArgumentsAreRefusedWithTheirText) {
  EXPECT_EQ(catalog_history_upsert_movie(store, nullptr, nullptr, nullptr, "p", -1, -1, -1, -1), -1);
  EXPECT_EQ(last_error(), "Store, title, or provider_name is null");
  EXPECT_EQ(catalog_history_update_movie_progress(store, "t", nullptr, 1), -1);
  EXPECT_EQ(last_error(), "Store, title, or provider_name is null");
  EXPECT_EQ(catalog_history_mark_movie_watched(nullptr, "t", "p", true), -1);
  EXPECT_EQ(last_error(), "Store, title, or provider_name is null");
  const std::function<char*()> reads[] = {
      [] { return catalog_history_get_movie(nullptr, "t", nullptr, nullptr, "p"); },
      [] { return catalog_history_get_all_movies(nullptr, 1, 0); },
      [] { return catalog_history_get_recent(nullptr, 1); },
  };
  for (const auto& read : reads) {
    EXPECT_EQ(read(), nullptr);
    EXPECT_EQ(last_error(), "Store is null");
  }
}
