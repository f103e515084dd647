/*
 * Drives the catalogue API through the fixture's `call` and checks the status and JSON text that
 * come back. The fixture's two providers, `provider` and `other`, share source ids such as stream
 * 101, so many checks turn on which provider a request names. Expected bodies are matched as raw
 * text, which makes key order and spacing part of what is tested. Steps inside a test build on one
 * another: rows are ingested, hidden or replaced first, and later calls read the result. The last
 * two tests add a provider that points at a scripted fake panel, to check how its answers are
 * merged with the stored rows.
 */
#include <simdjson.h>

#include "api/catalog_test_fixture.h"

namespace {

using api_testing::CatalogFixture;

// Plain substring match on the serialized JSON, so a fragment must repeat the endpoint's exact
// spacing and key order. An empty `part` would match any text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CatalogFixture, SearchBrowseAndKinds) {
  // The body starts with a UTF-8 byte order mark, which must not make the JSON parse fail. The
  // last hex escape ends by itself at the brace, because `{` is not a hex digit.
  auto all = call("POST", "/api/v1/search", std::string("\xEF\xBB\xBF{\"query\":\"News\"}"));
  ASSERT_EQ(all.status, 200);
  // `rfind` with position 0 can match at index 0 alone, so this is a prefix test. The search
  // answer is written with spaces after its colons, unlike the compact bodies of the browse calls
  // below.
  EXPECT_EQ(all.body.rfind("{ \"success\": true, \"results\": { \"channels\": [", 0), 0u) << all.body;
  EXPECT_TRUE(has(all.body, "News One"));
  // The request says "movies" but the answer lists them under "vod". The kinds that were not asked
  // for must still appear, as empty arrays.
  auto movies_only = call("POST", "/api/v1/search", std::string("{\"query\":\"Film\",\"contentTypes\":[\"movies\"]}"));
  EXPECT_TRUE(has(movies_only.body, "\"channels\": [], \"vod\": [{"));
  EXPECT_TRUE(has(movies_only.body, "\"series\": [] } }"));
  // An empty `contentTypes` means no kind at all, whereas leaving the key out, as in the first
  // search, does search channels.
  EXPECT_TRUE(has(call("POST", "/api/v1/search", std::string("{\"contentTypes\":[]}")).body,
                  "{ \"channels\": [], \"vod\": [], \"series\": [] }"));
  auto bad = call("POST", "/api/v1/search", std::string(""));
  EXPECT_EQ(bad.status, 400);
  // Just the fixed start of the message is compared, because the rest is the parser's own wording.
  EXPECT_EQ(bad.body.rfind("{\"success\":false,\"error\":\"Failed to parse JSON body: ", 0), 0u);

  auto movies = call("GET", "/api/v1/browse/movies?provider_id=" + std::to_string(provider));
  EXPECT_TRUE(has(movies.body, "\"name\":\"Films\",\"movies\":[{\"id\":")) << movies.body;
  EXPECT_TRUE(has(movies.body, "\"streamId\":17,\"provider\":\"My IPTV\",\"type\":\"vod\"}"));
  // The provider may be given by name in the path, and `%20` has to be decoded before the name is
  // looked up.
  auto by_name = call("GET", "/api/v1/browse/My%20IPTV/series");
  EXPECT_TRUE(has(by_name.body, "\"seriesId\":\"42\",\"provider\":\"My IPTV\",\"type\":\"series\"")) << by_name.body;
  // An unknown kind is answered as a success with no categories, not as an error.
  EXPECT_EQ(call("GET", "/api/v1/browse/" + std::to_string(provider) + "/radio").body,
            "{\"success\":true,\"categories\":[]}");
  // A name that matches no provider gives the same message as a request that names none at all.
  EXPECT_EQ(call("GET", "/api/v1/browse/Nobody/series").body, "{\"success\":false,\"error\":\"Missing provider ID\"}");
  EXPECT_EQ(call("GET", "/api/v1/browse/live?provider_id=1&category_id=abc").body, "{\"success\":false,\"error\":\"Invalid category_id\"}");
  EXPECT_EQ(call("GET", "/api/v1/browse/live").body, "{\"success\":false,\"error\":\"Missing provider ID\"}");
}

TEST_F(CatalogFixture, BrowseByNameTakesProvidersWhoseNamesBeginWithAKind) {
  // The kind routes ("/browse/live", "/browse/movies", "/browse/series") must
  // not swallow a provider whose name only starts with one of those words.
  struct Case {
    const char* name;
    const char* path;
    // Fragment holding the provider's name as well as the type, so an answer from another provider
    // or kind would not match.
    const char* expected;
  };
  const Case cases[] = {
      {"livetv", "/api/v1/browse/livetv/live", "\"streamId\":100,\"provider\":\"livetv\",\"type\":\"live\"}"},
      {"movies4all", "/api/v1/browse/movies4all/live",
       "\"streamId\":101,\"provider\":\"movies4all\",\"type\":\"live\"}"},
      {"seriesbox", "/api/v1/browse/seriesbox/movies", "\"streamId\":17,\"provider\":\"seriesbox\",\"type\":\"vod\"}"},
  };
  for (const auto& c : cases) {
    // Adds the path to any failure inside the loop, since the assertions are the same lines for
    // all cases.
    SCOPED_TRACE(c.path);
    // The provider has to exist and hold rows before the call, as the path refers to it by name.
    // `create_or_get_provider` returns the id that `ingest` loads the catalogue under.
    ingest(content->create_or_get_provider(c.name, "xtream", "http://127.0.0.1:9", "u", "p"));
    auto answer = call("GET", c.path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(has(answer.body, c.expected)) << answer.body;
  }
  // The kind routes themselves still answer at their own boundary.
  EXPECT_TRUE(has(call("GET", "/api/v1/browse/live?provider_id=" + std::to_string(provider)).body,
                  "\"provider\":\"My IPTV\",\"type\":\"live\""));
}

TEST_F(CatalogFixture, DetailsTakeTheCurrentRowOfTheNamedProvider) {
  // Both providers have a series 42, so `provider_id` decides whose row is used.
  auto series = call("GET", "/api/v1/series/details?id=42&provider_id=" + std::to_string(other));
  ASSERT_EQ(series.status, 200) << series.body;
  EXPECT_TRUE(has(series.body, "\"name\":\"Show\",\"plot\":\"Plot\""));
  EXPECT_TRUE(has(series.body, "\"backdropPath\":[\"http://127.0.0.1:9/c.png\"]},\"seasons\":[],\"episodes\":{}}"));
  // The quote is part of the id, so nothing matches and the answer is a plain 404 instead of a
  // broken query.
  EXPECT_EQ(call("GET", "/api/v1/series/details?id=4'2").status, 404);
  // One path segment after `series` is not enough; the path form needs a provider and then an id,
  // as in the next call.
  EXPECT_EQ(call("GET", "/api/v1/series/8107").body, "{\"success\":false,\"error\":\"Missing series ID\"}");
  EXPECT_EQ(call("GET", "/api/v1/series/My%20IPTV/42").status, 200);

  // Row ids of the other provider's movie: found with its provider, not with another.
  auto rows = content->execute_query_json("SELECT id FROM vod WHERE provider_id = ?;", {other});
  // Cuts the number out from between the first colon and the first closing brace. In `{"id":12}`
  // the colon is at 5 and the brace at 8, so `substr(6, 2)` gives "12". This relies on the query
  // selecting a single column.
  const std::string id = rows.substr(rows.find(':') + 1, rows.find('}') - rows.find(':') - 1);
  auto movie = call("GET", "/api/v1/catalog/items/details?type=vod&id=" + id);
  EXPECT_TRUE(has(movie.body, "\"tmdbId\":0},\"movieData\":{\"streamId\":17,\"name\":\"Film\","
                              "\"containerExtension\":\"mkv\",\"directSource\":\"\"}}")) << movie.body;
  // The row exists, but it belongs to `other`; a `provider_id` that disagrees with the row gives
  // 404.
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details?id=" + id + "&provider_id=" + std::to_string(provider)).status, 404);
  // An id with trailing letters must not be read as its leading number, which would find the film.
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details?id=" + id + "abc").status, 404);
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details").body, "{\"success\":false,\"error\":\"Missing VOD ID\"}");

  // A new generation replaces the old rows: details follow it, also for the
  // row id of the generation before (a grid read before the sync).
  const std::string renamed = "[{\"stream_id\":17,\"name\":\"Film Renamed\",\"category_id\":\"5\"}]";
  // Stream id 17 stays the same while the name changes, so the checks below can tell the new row
  // from the old one.
  content->ingest_xtream_vod(other, renamed.data(), renamed.size());
  const auto followed = call("GET", "/api/v1/catalog/items/details?id=" + id);
  EXPECT_EQ(followed.status, 200);
  EXPECT_TRUE(has(followed.body, "\"movieData\":{\"streamId\":17,\"name\":\"Film Renamed\"")) << followed.body;
  // The provider check also holds when an older row id is followed to its successor.
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details?id=" + id + "&provider_id=" + std::to_string(provider)).status, 404);
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details?id=999999").status, 404);
}

TEST_F(CatalogFixture, GuideWindowsAndChannelLocation) {
  auto window = call("GET", "/api/v1/epg/events?id=news.ch&start=1500&end=2500");
  EXPECT_TRUE(has(window.body, "Morning") && has(window.body, "Noon")) << window.body;
  EXPECT_EQ(call("GET", "/api/v1/epg/events?id=news.ch&start=1500").body,
            "{\"success\":false,\"error\":\"Missing parameters (id, start, end)\"}");
  EXPECT_EQ(call("GET", "/api/v1/epg/events?id=news.ch&start=abc&end=1").body, "{\"success\":false,\"error\":\"Invalid timestamp format\"}");
  // Channel ids that are no UTF-8 still give a JSON answer.
  for (const char* route : {"/api/v1/epg/batch?ids=news.ch,fil%81%81m.ch", "/api/v1/epg/events?id=%FF%FE"}) {
    // Both routes already contain a `?`, so the time window is appended with `&`.
    auto odd = call("GET", std::string(route) + "&start=1000&end=3000");
    EXPECT_EQ(odd.status, 200) << route;
    simdjson::dom::parser parser;
    // simdjson rejects input that is not valid UTF-8, so raw bytes from the requested ids echoed
    // into the body would fail here. It may read past the end of its input, hence the
    // `padded_string`.
    EXPECT_FALSE(parser.parse(simdjson::padded_string(odd.body)).error()) << route << ": " << odd.body;
  }
  // The list contains an empty entry and a repeated id; neither may stop the other channels from
  // being answered.
  auto batch = call("GET", "/api/v1/epg/batch?ids=film.ch,,news.ch,film.ch&start=1000&end=3000");
  EXPECT_TRUE(has(batch.body, "Matinee") && has(batch.body, "Noon")) << batch.body;

  // "0101" is read as decimal 101, not as octal (which would be 65). `channelIndex` counts from 0,
  // so the second channel gives 1.
  auto second = call("GET", "/api/v1/catalog/location?stream_id=0101&provider_id=" + std::to_string(other));
  EXPECT_EQ(second.body, "{\"providerName\":\"Other\",\"categoryIndex\":\"7\",\"channelIndex\":1}");
  EXPECT_EQ(call("GET", "/api/v1/catalog/location?stream_id=100").body,
            "{\"providerName\":\"My IPTV\",\"categoryIndex\":\"7\",\"channelIndex\":0}");
  EXPECT_EQ(call("GET", "/api/v1/catalog/location").body, "{\"success\":false,\"error\":\"Missing stream_id\"}");
  // A parameter that is present but empty is a format error, while an absent one is reported as
  // missing.
  EXPECT_EQ(call("GET", "/api/v1/catalog/location?stream_id=").body, "{\"success\":false,\"error\":\"Invalid stream_id format\"}");
  EXPECT_EQ(call("GET", "/api/v1/catalog/location?stream_id=999").status, 404);
}

}  // namespace

namespace {

TEST_F(CatalogFixture, FiltersSetAndClearAndHiddenItemsStayListed) {
  const std::string p = std::to_string(provider);
  // Hidden channels are submitted per category name. The entry "x" holds text instead of a list
  // and is skipped without failing the request.
  EXPECT_EQ(call("PUT", "/api/v1/providers/" + p + "/filters",
                 std::string("{\"hiddenCategories\":[\"News\"],\"hiddenChannels\":{\"News\":[101],\"x\":\"skip\"}}"))
                .body,
            "{\"success\":true}");
  auto listed = call("GET", "/api/v1/filters?provider_id=" + p).body;
  EXPECT_NE(listed.find("\"hiddenCategories\":[\"News\"]"), std::string::npos) << listed;
  // The answer is keyed by the category's source id "7", although the request used its name
  // "News".
  EXPECT_NE(listed.find("\"hiddenChannels\":{\"7\":[101]}"), std::string::npos) << listed;
  // The other provider keeps its flags.
  EXPECT_EQ(call("GET", "/api/v1/filters?provider_id=" + std::to_string(other)).body,
            "{\"success\":true,\"hiddenCategories\":[],\"hiddenChannels\":{}}");

  auto categories = call("GET", "/api/v1/filters-info/My%20IPTV").body;
  EXPECT_NE(categories.find("\"source_id\":\"7\",\"name\":\"News\""), std::string::npos) << categories;
  EXPECT_NE(categories.find("\"hidden\":true"), std::string::npos);
  // `{"id":` is 6 characters long, so `id_at` is the first digit of the first category's id. The
  // next line reads up to the following comma.
  const auto id_at = categories.find("{\"id\":") + 6;
  const std::string category_id = categories.substr(id_at, categories.find(',', id_at) - id_at);
  auto channels = call("GET", "/api/v1/filters-info/" + p + "/channels/" + category_id).body;
  // News Two was hidden above, yet this listing still has to contain it, or a client could not
  // offer to show it again.
  EXPECT_NE(channels.find("\"name\":\"News Two\",\"stream_id\":101"), std::string::npos) << channels;
  EXPECT_EQ(call("GET", "/api/v1/filters-info/" + p + "/channels/abc").body, "{\"success\":false,\"error\":\"Missing category ID\"}");

  // The submitted lists are the whole truth: leaving an item out shows it again.
  EXPECT_EQ(call("PUT", "/api/v1/filters?provider_id=" + p, std::string("{\"hiddenCategories\":[],\"hiddenChannels\":{}}")).body,
            "{\"success\":true}");
  EXPECT_EQ(call("GET", "/api/v1/filters?provider_id=" + p).body,
            "{\"success\":true,\"hiddenCategories\":[],\"hiddenChannels\":{}}");
  // A bad element changes nothing.
  auto bad = call("PUT", "/api/v1/filters?provider_id=" + p, std::string("{\"hiddenCategories\":[\"News\",5]}"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"success\":false,\"error\":\"hiddenCategories must hold names\"}");
  EXPECT_EQ(call("GET", "/api/v1/filters?provider_id=" + p).body,
            "{\"success\":true,\"hiddenCategories\":[],\"hiddenChannels\":{}}");
  EXPECT_EQ(call("POST", "/api/v1/providers/" + p + "/filters").status, 404);
}

}  // namespace

#include "api/series_episodes.h"
#include "support/fake_catalog_server.h"

namespace {

TEST_F(CatalogFixture, SeriesDetailsCarryTheSeasonsAndEpisodesOfThePanel) {
  testing_support::FakeCatalogServer panel("user", "pw");
  // Season 2 is listed without episodes, and season 3 has an episode without being listed. Ids and
  // episode numbers come both as numbers and as text, to exercise the conversions checked below.
  panel.script("get_series_info",
               testing_support::reply(200,
                                      "{\"seasons\":[{\"season_number\":1,\"name\":\"First\",\"episode_count\":2},"
                                      "{\"season_number\":2,\"name\":\"Later\",\"episode_count\":9}],"
                                      "\"info\":{\"name\":\"Show\"},\"episodes\":{\"1\":[{\"id\":\"501\","
                                      "\"episode_num\":1,\"title\":\"Pilot\",\"season\":1,\"container_extension\":\"mkv\",\"info\":{\"duration\":"
                                      "\"00:42:00\",\"rating\":7.5,\"plot\":\"Begins\"}},{\"id\":502,\"episode_num\":"
                                      "\"2\",\"title\":\"Next\",\"season\":1}],\"3\":[{\"id\":\"700\",\"episode_num\":1,"
                                      "\"title\":\"Back\",\"season\":3}]}}",
                                      "application/json"));
  // The provider's address is the fake server's, so detail requests for it reach the scripted
  // answers.
  const int64_t own = content->create_or_get_provider("Panel", "xtream", panel.base_url(), "user", "pw");
  ingest(own);
  auto details = call("GET", "/api/v1/series/details?id=42&provider_id=" + std::to_string(own));
  ASSERT_EQ(details.status, 200) << details.body;
  // Listed seasons keep the panel's own counts, even 9 for a season without episodes. Season 3 is
  // made up from its episodes: the name "Season 3" and a count of 1. Id 502 becomes text, episode
  // number "2" becomes a number, and an absent `info` turns into empty texts and rating 0.
  EXPECT_TRUE(has(details.body,
                  "\"seasons\":[{\"seasonNumber\":1,\"name\":\"First\",\"episodeCount\":2},{\"seasonNumber\":2,"
                  "\"name\":\"Later\",\"episodeCount\":9},{\"seasonNumber\":3,\"name\":\"Season 3\","
                  "\"episodeCount\":1}],\"episodes\":{\"1\":[{\"id\":\"501\",\"episodeNum\":1,\"title\":\"Pilot\","
                  "\"season\":1,\"info\":{\"name\":\"\",\"duration\":\"00:42:00\",\"rating\":7.5,\"plot\":"
                  "\"Begins\"},\"containerExtension\":\"mkv\",\"directSource\":\"\"},{\"id\":\"502\",\"episodeNum\":2,"
                  "\"title\":\"Next\",\"season\":1,\"info\":{\"name\":\"\",\"duration\":\"\",\"rating\":0,\"plot\":"
                  "\"\"},\"containerExtension\":\"\",\"directSource\":\"\"}],\"3\":[{\"id\":\"700\","))
      << details.body;
  // Compares the whole list of requests, so a second question to the panel for one details call
  // would fail.
  EXPECT_EQ(panel.keys(), std::vector<std::string>{"get_series_info"});

  // A panel that fails, or answers something else, leaves both empty.
  panel.script("get_series_info", testing_support::reply(500, "down"));
  // The earlier good answer for the same series must not be served again once the panel fails.
  EXPECT_TRUE(has(call("GET", "/api/v1/series/Panel/42").body, "\"seasons\":[],\"episodes\":{}}"));
  // Here `episodes` is a flat array rather than an object keyed by season, so the grouping has to
  // come from each episode's own `season` value.
  const auto listed = catalog::api::series_episodes_from_answer(
      "{\"episodes\":[{\"id\":\"1\",\"season\":2,\"episode_num\":4,\"title\":\"T\"}]}");
  EXPECT_EQ(listed.seasons_json, "[{\"seasonNumber\":2,\"name\":\"Season 2\",\"episodeCount\":1}]");
  // Valid JSON whose top level is not an object yields an empty episode object, which can still be
  // placed in the details answer.
  EXPECT_EQ(catalog::api::series_episodes_from_answer("[1]").episodes_json, "{}");
}

}  // namespace

namespace {

// The panel's description of one movie or series, in the forms panels send:
// the rating as text, "actors"/"description" for "cast"/"plot", the release
// date under any of its three names.
TEST_F(CatalogFixture, DetailsCarryThePanelsDescriptionWhereTheRowHasNone) {
  testing_support::FakeCatalogServer panel("user", "pw");
  panel.script("get_vod_info",
               testing_support::reply(200,
                                      "{\"info\":{\"name\":\"Film\",\"description\":\"A heist.\",\"actors\":\"Ann, "
                                      "Bo\",\"director\":\"Cy\",\"genre\":\"Crime\",\"release_date\":\"2019-05-01\","
                                      "\"rating\":\"6.4\",\"duration\":\"01:42:00\",\"tmdb_id\":\"603\","
                                      "\"backdrop_path\":[\"http://127.0.0.1:9/b.jpg\"]},\"movie_data\":{"
                                      "\"stream_id\":17}}",
                                      "application/json"));
  panel.script("get_series_info",
               testing_support::reply(200,
                                      "{\"seasons\":[],\"info\":{\"name\":\"Show\",\"plot\":\"Theirs\",\"cast\":"
                                      "\"Dee\",\"director\":\"Ed\",\"genre\":\"Drama\",\"releaseDate\":\"2018\","
                                      "\"rating\":\"8.5\"},\"episodes\":{\"1\":[{\"id\":\"501\",\"episode_num\":1,"
                                      "\"title\":\"Pilot\",\"season\":1,\"info\":{\"rating\":\"7.5\"}}]}}",
                                      "application/json"));
  const int64_t own = content->create_or_get_provider("Panel", "xtream", panel.base_url(), "user", "pw");
  ingest(own);
  auto rows = content->execute_query_json("SELECT id FROM vod WHERE provider_id = ?;", {own});
  const std::string id = rows.substr(rows.find(':') + 1, rows.find('}') - rows.find(':') - 1);
  // The row's rating (7) stays; what the row lacks comes from the panel.
  const auto movie = call("GET", "/api/v1/catalog/items/details?type=vod&id=" + id);
  ASSERT_EQ(movie.status, 200) << movie.body;
  // The row's 7 wins over the panel's "6.4", and the text "603" becomes a number. `youtubeTrailer`
  // is given by neither side and stays an empty string.
  EXPECT_TRUE(has(movie.body, "\"info\":{\"title\":\"Film\",\"plot\":\"A heist.\",\"cast\":\"Ann, Bo\",\"director\":"
                              "\"Cy\",\"genre\":\"Crime\",\"releaseDate\":\"2019-05-01\",\"rating\":7,\"duration\":"
                              "\"01:42:00\",\"youtubeTrailer\":\"\",\"backdropPath\":[\"http://127.0.0.1:9/b.jpg\"],"
                              "\"tmdbId\":603}"))
      << movie.body;
  // Opened again: the same answer, asked of the panel again.
  EXPECT_EQ(call("GET", "/api/v1/catalog/items/details?type=vod&id=" + id).body, movie.body);
  // Two entries for the two openings above: the panel's description is not kept between requests,
  // so adding another details call before this line changes the expected list.
  EXPECT_EQ(panel.keys(), (std::vector<std::string>{"get_vod_info", "get_vod_info"}));

  // The series row holds its plot; the rest, and the episode's rating given
  // as text, come from the panel.
  const auto series = call("GET", "/api/v1/series/details?id=42&provider_id=" + std::to_string(own));
  ASSERT_EQ(series.status, 200) << series.body;
  // "Plot" from the row wins over the panel's "Theirs", and the rating "8.5" is written as a
  // number.
  EXPECT_TRUE(has(series.body, "\"info\":{\"name\":\"Show\",\"plot\":\"Plot\",\"cast\":\"Dee\",\"director\":\"Ed\","
                               "\"genre\":\"Drama\",\"releaseDate\":\"2018\",\"rating\":8.5,"))
      << series.body;
  EXPECT_TRUE(has(series.body, "\"info\":{\"name\":\"\",\"duration\":\"\",\"rating\":7.5,")) << series.body;

  // A panel that answers something else leaves the texts empty, not the page.
  panel.script("get_vod_info", testing_support::reply(200, "{\"info\":[],\"movie_data\":[]}", "application/json"));
  const auto bare = call("GET", "/api/v1/catalog/items/details?type=vod&id=" + id);
  EXPECT_EQ(bare.status, 200);
  EXPECT_TRUE(has(bare.body, "\"plot\":\"\",\"cast\":\"\"")) << bare.body;
}

}  // namespace
