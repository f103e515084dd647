/*
 * Exercises search by name over a seeded store, through the exported table, the store's own
 * methods and the free functions that skip the rebuild. The fixture seeds one row per kind at
 * generation 0; publishing adds rows at generation 1, moves the provider's counters and marks the
 * indexes dirty. The tests then check that old and hidden rows stay out, that one rebuild serves
 * later searches, that a stale index still finds titles, and the exact JSON and series ids
 * returned.
 */
#include <gtest/gtest.h>

#include "content/catalog_reads.h"
#include "content/content_seed.h"

using namespace content_testing;

namespace {
// The "name" (or "title") members of a search answer, in order.
std::string names(const std::string& json, const char* member = "name") {
  // The key starts with a quote, so "name" is not found inside "providerName" or "categoryName".
  const std::string key = std::string("\"") + member + "\":\"";
  std::string out;
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    // Takes the text up to the next quote and joins the values with commas, so
    // [{"name":"A"},{"name":"B"}] gives A,B. It knows no escapes, so the seeded names must not
    // contain quotes.
    out += (out.empty() ? "" : ",") + json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
  }
  return out;
}
}  // namespace

class ContentSearch : public StoreTest {
 protected:
  void SetUp() override {
    // The base class opens the store, and everything below writes through it, so it has to run
    // first.
    StoreTest::SetUp();
    p_ = provider("P");
    live_ = category(p_, "live", "News");
    vod_ = category(p_, "vod", "Films");
    series_ = category(p_, "series", "Shows");
    // Seeded at generation 0, so these rows are searchable until the provider's counters move to
    // 1.
    item("channels", p_, live_, "Old News", 1, 0);
    item("vod", p_, vod_, "Old Film", 1, 0);
    item("series", p_, series_, "Old Show", 1, 0);
  }

  // A new generation of every kind, published the way an ingest publishes.
  void publish_new_catalogue() {
    // Each kind already has its generation 0 row, so the first film and the first series added
    // here get id 2, which ResultShapes relies on.
    item("channels", p_, live_, "News 24", 10, 1);
    item("channels", p_, live_, "Newsroom", 11, 1);
    item("channels", p_, live_, "BBC One", 12, 1);
    item("channels", p_, live_, "BBC Two", 13, 1);
    item("channels", p_, live_, "Hidden News", 14, 1, {.hidden = true});
    item("vod", p_, vod_, "Newsies", 20, 1);
    item("series", p_, series_, "BREAKING BAD", 30, 1);
    item("series", p_, series_, "The Newsroom", 31, 1);
    // The counters move only after all the rows are in, so the new generation becomes visible
    // complete.
    for (const char* column : {"live_generation", "vod_generation", "series_generation"}) publish(p_, column, 1);
  }
  int64_t p_ = 0, live_ = 0, vod_ = 0, series_ = 0;
};

TEST_F(ContentSearch, PrefixSearchAfterAPublish) {
  const VykApi& api = table();
  // Searching before the publish also leaves the channel index clean, so the rebuild counted below
  // can only come from the publish.
  EXPECT_EQ(names(take(api.catalog_content_search_channels(handle_, "news", 50, 0))), "Old News");
  publish_new_catalogue();

  ::testing::internal::CaptureStderr();
  const std::string live = take(api.catalog_content_search_channels(handle_, "news", 50, 0));
  take(api.catalog_content_search_channels(handle_, "news", 50, 0));
  const std::string log = ::testing::internal::GetCapturedStderr();
  size_t rebuilds = 0;
  for (size_t at = log.find("Rebuilding channels FTS index"); at != std::string::npos;
       at = log.find("Rebuilding channels FTS index", at + 1)) {
    ++rebuilds;
  }
  EXPECT_EQ(rebuilds, 1u);  // the first search after the publish rebuilds, the next does not

  const std::string found = names(live);
  // Both names match the same prefix and rank decides between them, so either order is accepted.
  EXPECT_TRUE(found == "News 24,Newsroom" || found == "Newsroom,News 24") << found;
  EXPECT_EQ(names(take(api.catalog_content_search_channels(handle_, "bbc one", 50, 0))), "BBC One");
  // The quotes typed by the user do not upset the query, and the lone t works as a prefix that
  // picks Two over One.
  EXPECT_EQ(names(take(api.catalog_content_search_channels(handle_, "\"bbc\" t", 50, 0))), "BBC Two");
  EXPECT_EQ(take(api.catalog_content_search_channels(handle_, "- ( ) *", 50, 0)), "[]");
  // Goes to the store directly, because the exported function has no argument for including hidden
  // rows.
  EXPECT_EQ(names(store().search_channels_json("hidden", 50, 0, true, false)), "Hidden News");
  EXPECT_EQ(take(api.catalog_content_search_channels(handle_, "hidden", 50, 0)), "[]");
  // With a limit of 1 at most one name can come back, so there must be no comma.
  EXPECT_EQ(names(take(api.catalog_content_search_channels(handle_, "news", 1, 1))).find(','), std::string::npos);

  EXPECT_EQ(names(take(api.catalog_content_search_vod(handle_, "news", 50, 0))), "Newsies");
  EXPECT_EQ(names(take(api.catalog_content_search_series(handle_, "newsroom", 50, 0)), "title"), "The Newsroom");
  EXPECT_EQ(take(api.catalog_content_search_vod(handle_, "old", 50, 0)), "[]");

  const std::string all = take(api.catalog_content_search_all(handle_, "newsie", 10));
  // The first 16 characters run through the closing quote of "vod": they show that live comes
  // first and is empty, since no channel name contains "newsie".
  EXPECT_EQ(all.substr(0, 16), "{\"live\":[],\"vod\"");
  EXPECT_NE(all.find("\"Newsies\""), std::string::npos);
  EXPECT_EQ(take(api.catalog_content_search_all(handle_, "zzz", 10)), "{\"live\":[],\"vod\":[],\"series\":[]}");
  EXPECT_EQ(api.catalog_content_search_all(handle_, nullptr, 10), nullptr);
}

// A reader's connection sees only the committed index, which the lazy
// rebuild has not caught up with yet (or, beside the first load, none at
// all): a title that exists is still found, hidden and old rows still not.
TEST_F(ContentSearch, AStaleIndexNeverAnswersEmptyForAnExistingTitle) {
  publish_new_catalogue();
  // Makes sure of the premise: were the flag already cleared, the searches below would not be
  // testing a stale index.
  ASSERT_TRUE(store().vod_fts_dirty);
  sqlite3* reader = store().db;  // as a reader would, without the store's rebuild
  EXPECT_EQ(names(catalog::content::search_vod_json(reader, "newsies", 50, 0, false, false)), "Newsies");
  EXPECT_EQ(names(catalog::content::search_series_json(reader, "the news", 50, 0, false, false), "title"),
            "The Newsroom");
  // The expected order is exact here because the table scan sorts by name, where the index would
  // sort by rank.
  EXPECT_EQ(names(catalog::content::search_channels_json(reader, "bbc", 50, 0, false, false)), "BBC One,BBC Two");
  EXPECT_EQ(catalog::content::search_channels_json(reader, "hidden", 50, 0, false, false), "[]");
  EXPECT_EQ(catalog::content::search_vod_json(reader, "old", 50, 0, false, false), "[]");
  EXPECT_EQ(catalog::content::search_vod_json(reader, "100%_", 50, 0, false, false), "[]");
}

TEST_F(ContentSearch, ResultShapes) {
  publish_new_catalogue();
  // Rebuilds all three indexes up front, which the flags checked next confirm.
  table().catalog_content_rebuild_fts_index(handle_);
  EXPECT_FALSE(store().channels_fts_dirty || store().vod_fts_dirty || store().series_fts_dirty);
  // Pins member names, order and number formats. The 7.5 is the rating the seeder gives every
  // film; the empty strings and the zero are columns it does not fill.
  EXPECT_EQ(take(table().catalog_content_search_vod(handle_, "newsies", 5, 0)),
            "[{\"id\":2,\"providerName\":\"P\",\"providerCategoryId\":\"src-Films\",\"stream_id\":20,"
            "\"name\":\"Newsies\",\"logo\":\"\",\"container_extension\":\"\",\"rating\":7.5,\"added\":0,"
            "\"categoryName\":\"Films\"}]");
  EXPECT_EQ(take(table().catalog_content_search_series(handle_, "breaking", 5, 0)),
            "[{\"id\":2,\"providerName\":\"P\",\"providerCategoryId\":\"src-Shows\",\"seriesId\":\"30\","
            "\"title\":\"BREAKING BAD\",\"posterUrl\":\"\",\"lastModified\":0,\"rating\":0,\"categoryName\":\"Shows\","
            "\"isHidden\":false,\"isAdult\":false}]");
}

TEST_F(ContentSearch, SeriesIdByName) {
  publish_new_catalogue();
  const int64_t other = provider("Other");
  EXPECT_EQ(store().find_series_id_by_name(p_, "Breaking Bad"), "30");  // exact, any case
  // No series has this whole name, so the exact lookup fails and the prefix search has to answer.
  EXPECT_EQ(store().find_series_id_by_name(p_, "Breaking"), "30");      // full text
  // The row is still in the table at generation 0, but the provider's series counter now stands at
  // 1.
  EXPECT_EQ(store().find_series_id_by_name(p_, "Old Show"), "");        // previous generation
  // The name exists only under the first provider, and both lookups are limited to the one asked
  // for.
  EXPECT_EQ(store().find_series_id_by_name(other, "Breaking Bad"), "");
  EXPECT_EQ(store().find_series_id_by_name(p_, ""), "");
}
