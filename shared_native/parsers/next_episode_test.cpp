/*
 * Asks the exported call for the episode after a given one and checks the answer by its title.
 * next_title folds the three outcomes, an episode, none and an error, into one string, so that
 * table rows can compare them alike. The last test also reads the raw answer, for null input and
 * for the exact output text.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/vyk_functions.h"

namespace {
// The "title" of the next episode, "<none>" for no next episode, or
// "<error>" plus the last error.
std::string next_title(const std::string& json, int season, int episode) {
  char* out = zenthra_get_next_episode(json.c_str(), season, episode);
  // A null answer stands for both an error and no next episode; the last error tells them apart.
  if (!out) {
    const char* error = zenthra_get_last_error();
    return error ? std::string("<error>") + error : "<none>";
  }
  std::string text = out;
  zenthra_free_string(out);
  // Counts on compact JSON without a blank after the colon; the 9 below is the length of this
  // search text.
  const size_t at = text.find("\"title\":\"");
  if (at == std::string::npos) return text;
  return text.substr(at + 9, text.find('"', at + 9) - at - 9);
}

// Holds the same three episodes as the flat list below, grouped by season and already in order.
// The flat list is in reverse, so it passes only if the episodes are sorted.
const char* kBySeason = R"({"episodes":{
  "1":[{"title":"a","season":1,"episode_num":1},{"title":"b","season":1,"episode_num":2}],
  "2":[{"title":"c","season":2,"episode_num":1}]}})";
const char* kFlatShuffled = R"({"episodes":[
  {"title":"c","season":2,"episode_num":1},{"title":"b","season":1,"episode_num":2},
  {"title":"a","season":1,"episode_num":1}]})";
}  // namespace

TEST(NextEpisode, OrderAcrossSeasons) {
  for (const char* json : {kBySeason, kFlatShuffled}) {
    // Asking for (1, 2) has to cross into season 2; (2, 1) is the last episode and (3, 1) does not
    // exist.
    const struct {
      int season, episode;
      const char* expected;
    } cases[] = {{1, 1, "b"}, {1, 2, "c"}, {2, 1, "<none>"}, {3, 1, "<none>"}};
    for (const auto& c : cases) EXPECT_EQ(next_title(json, c.season, c.episode), c.expected) << c.season << c.episode;
  }
}

TEST(NextEpisode, NumbersFromTitleAndMembers) {
  const struct {
    const char* label;
    const char* episodes;
    int season, episode;
    const char* expected;
  } cases[] = {
      {"title mark wins", R"([{"title":"Show S01E05","season":9,"episode_num":9},{"title":"n","season":1,"episode_num":6}])",
       1, 5, "n"},
      {"lower-case mark", R"([{"title":"s2e10"},{"title":"n","season":2,"episode":11}])", 2, 10, "n"},
      {"episode_num as text", R"([{"title":"x","season":1,"episode_num":"7"},{"title":"n","season":1,"episode_num":8}])",
       1, 7, "n"},
      {"episode_num as real is skipped", R"([{"title":"x","season":1,"episode_num":7.0},{"title":"n","season":1,"episode_num":8}])",
       1, 7, "<none>"},
      {"season 0 without season_num is skipped", R"([{"title":"x","season":0,"episode":1},{"title":"n","season":1,"episode":1}])",
       0, 1, "<none>"},
      {"season_num 0 counts", R"([{"title":"x","season_num":0,"episode":1},{"title":"n","season":1,"episode":1}])", 0, 1,
       "n"},
      {"episode_num 0 counts", R"([{"title":"x","season":1,"episode_num":0},{"title":"n","season":1,"episode":1}])", 1, 0,
       "n"},
      {"duplicate follows", R"([{"title":"x","season":1,"episode":2},{"title":"y","season":1,"episode":2},{"title":"n","season":1,"episode":3}])",
       1, 2, "<none>"},
      {"mark beyond 32 bits", R"([{"title":"S99999999999E1","season":1,"episode":1},{"title":"n","season":1,"episode":2}])",
       1, 1, "n"},
      {"null episodes", "null", 1, 1, "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_title(std::string(R"({"episodes":)") + c.episodes + "}", c.season, c.episode), c.expected)
        << c.label;
  }
}

TEST(NextEpisode, ErrorsAndByteOrderMark) {
  EXPECT_EQ(next_title("\xEF\xBB\xBF" + std::string(kBySeason), 1, 1), "b");
  EXPECT_EQ(next_title("", 1, 1), "<error>Failed to parse series info JSON");
  // An array is valid JSON, but it is no object and so cannot hold an episodes member.
  EXPECT_EQ(next_title("[1]", 1, 1), "<error>No episodes field found in series info");
  EXPECT_EQ(zenthra_get_next_episode(nullptr, 1, 1), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Series info JSON is null");
  // The blanks around "x" and inside its array must be gone from the result, while the members
  // keep their order.
  char* out = zenthra_get_next_episode(R"({"episodes":[{"season":1,"episode":1},{"season":1,"episode":2, "x" : [1, 2]}]})", 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, R"({"season":1,"episode":2,"x":[1,2]})");
  zenthra_free_string(out);
}
