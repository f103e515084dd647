/*
 * Tests the browse reads on a seeded store, through the C function table and through the store's
 * own methods. The fixture sets up one provider with the adult filter and one without, and
 * channels that differ in flags, category and generation. The tests then check which rows each
 * switch lets through, what the probes count, and how pages are ordered and written.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"

using namespace content_testing;

namespace {
// The quotes are part of the search, so "Adult Cat" is not found inside "In Adult Cat".
bool lists(const std::string& json, const std::string& name) {
  return json.find("\"" + name + "\"") != std::string::npos;
}
}  // namespace

// GoogleTest builds a new fixture for each test, so a test may change flags or generations without
// touching the others.
class ContentBrowse : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    filtered_ = provider("Filtered");
    open_ = provider("Open");
    table().catalog_content_set_provider_filter_adult(handle_, filtered_, true);
    // Both providers now show generation 2 of their channels. The last number given to item below
    // is the row's generation, after its stream id.
    publish(filtered_, "live_generation", 2);
    publish(open_, "live_generation", 2);
    news_ = category(filtered_, "live", "News");
    hidden_cat_ = category(filtered_, "live", "Hidden Cat", {.hidden = true});
    adult_cat_ = category(filtered_, "live", "Adult Cat", {.adult = true});
    open_cat_ = category(open_, "live", "Open Adult Cat", {.adult = true});
    // Being the first channel inserted, this one gets row id 1, which the exact JSON in
    // PagesSortingAndShape relies on.
    item("channels", filtered_, news_, "Plain", 1, 2);
    item("channels", filtered_, news_, "Hidden Item", 2, 2, {.hidden = true});
    item("channels", filtered_, news_, "Adult Item", 3, 2, {.adult = true});
    item("channels", filtered_, news_, "Old Generation", 4, 1);
    item("channels", filtered_, hidden_cat_, "In Hidden Cat", 5, 2);
    item("channels", filtered_, adult_cat_, "In Adult Cat", 6, 2);
    item("channels", open_, open_cat_, "Adult Unfiltered", 7, 2, {.adult = true});
    // No category has this id, so the lists drop the channel, but the probes do not join
    // categories and still count it. With it, six of the seven channels of this provider are in
    // generation 2.
    item("channels", filtered_, 9999, "No Category Row", 8, 2);
  }

 public:
  // These are public because VisibilityRule takes pointers to them as ContentBrowse members, which
  // a derived test class may not do with protected ones.
  int64_t filtered_ = 0, open_ = 0, news_ = 0, hidden_cat_ = 0, adult_cat_ = 0, open_cat_ = 0;
};

TEST_F(ContentBrowse, VisibilityRule) {
  const struct {
    const char* name;
    // A pointer to member, so the table names the category and the id is looked up through the
    // running test.
    int64_t ContentBrowse::*category;
    bool shown;        // default switches, slot 110 and the records
    bool with_hidden;  // include_hidden
    bool with_adult;   // include_adult
  } cases[] = {
      {"Plain", &ContentBrowse::news_, true, true, true},
      {"Hidden Item", &ContentBrowse::news_, false, true, false},
      {"Adult Item", &ContentBrowse::news_, false, false, true},
      {"Old Generation", &ContentBrowse::news_, false, false, false},
      {"In Hidden Cat", &ContentBrowse::hidden_cat_, false, true, false},
      {"In Adult Cat", &ContentBrowse::adult_cat_, false, false, true},
      {"Adult Unfiltered", &ContentBrowse::open_cat_, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t cat = this->*c.category;
    EXPECT_EQ(lists(take(table().catalog_content_list_channels(handle_, cat, -1, 0)), c.name), c.shown);
    bool in_records = false;
    for (const auto& r : store().get_channels_by_category(cat)) in_records |= r.name == c.name;
    EXPECT_EQ(in_records, c.shown);
    // Each switch is tried alone, which shows that including hidden rows does not let adult ones
    // through, nor the other way round.
    EXPECT_EQ(lists(store().get_channels_page_json(cat, -1, 0, true, false, ""), c.name), c.with_hidden);
    EXPECT_EQ(lists(store().get_channels_page_json(cat, -1, 0, false, true, ""), c.name), c.with_adult);
  }
  EXPECT_EQ(take(table().catalog_content_list_channels(handle_, 9999, -1, 0)), "[]");

  // Switching the filter off shows the adult rows at the next query.
  table().catalog_content_set_provider_filter_adult(handle_, filtered_, false);
  EXPECT_TRUE(lists(take(table().catalog_content_list_channels(handle_, news_, -1, 0)), "Adult Item"));
  EXPECT_TRUE(lists(take(table().catalog_content_list_categories(handle_, filtered_, "live")), "Adult Cat"));
}

TEST_F(ContentBrowse, CategoriesAndProbes) {
  const VykApi& api = table();
  const std::string cats = take(api.catalog_content_list_categories(handle_, filtered_, "live"));
  // Of the three live categories only News is left, the others being hidden or filtered. Comparing
  // the whole text also fixes the order of the keys.
  EXPECT_EQ(cats,
            "[{\"id\":" + std::to_string(news_) + ",\"name\":\"News\",\"parent_id\":0,\"category_id\":\"src-News\"}]");
  // A missing type gives null and not an empty array.
  EXPECT_EQ(api.catalog_content_list_categories(handle_, filtered_, nullptr), nullptr);
  EXPECT_EQ(store().get_categories(filtered_, "live").size(), 1u);

  EXPECT_TRUE(api.catalog_content_has_content(handle_, filtered_, "channels", nullptr));
  // An empty type counts as no type, while "vod" on the next line finds nothing because only live
  // categories were seeded.
  EXPECT_TRUE(api.catalog_content_has_content(handle_, filtered_, "categories", ""));
  EXPECT_FALSE(api.catalog_content_has_content(handle_, filtered_, "categories", "vod"));
  EXPECT_FALSE(api.catalog_content_has_content(handle_, filtered_, "vod", nullptr));
  // An id of 0 is refused before the table is asked, and "favorites" below is a table the probes
  // do not know.
  EXPECT_FALSE(api.catalog_content_has_content(handle_, 0, "providers", nullptr));
  EXPECT_FALSE(api.catalog_content_has_content(handle_, filtered_, "favorites", nullptr));
  const int64_t empty = provider("Empty");
  // For the providers table the row itself is enough, without any content.
  EXPECT_TRUE(api.catalog_content_has_content(handle_, empty, "providers", nullptr));
  // Hidden and adult rows count; the old generation does not.
  EXPECT_EQ(store().count_content(filtered_, "channels", std::nullopt), 6);
  // Hidden Cat and Adult Cat count beside News.
  EXPECT_EQ(store().count_content(filtered_, "categories", std::string("live")), 3);
}

TEST_F(ContentBrowse, PagesSortingAndShape) {
  const int64_t cat = category(open_, "live", "Many");
  // The mixed case matters: a byte order would give Bravo, Charlie, alpha, delta. The first letter
  // makes the stream ids differ, such as 200 for delta and 166 for Bravo.
  for (const char* name : {"delta", "Bravo", "alpha", "Charlie"}) item("channels", open_, cat, name, 100 + name[0], 2);
  auto names = [](const std::string& json) {
    std::string out;
    for (size_t at = json.find("\"name\":\""); at != std::string::npos; at = json.find("\"name\":\"", at + 1)) {
      // The searched text "name":" is 8 characters long, so this is where the value starts.
      const size_t start = at + 8;
      out += (out.empty() ? "" : ",") + json.substr(start, json.find('"', start) - start);
    }
    return out;
  };
  // Skips delta and takes two, in the order of insertion.
  EXPECT_EQ(names(take(table().catalog_content_list_channels(handle_, cat, 2, 1))), "Bravo,alpha");
  EXPECT_EQ(names(store().get_channels_page_json(cat, -1, 0, false, false, "alpha")), "alpha,Bravo,Charlie,delta");
  // The sort word is matched with its case, so "Alpha" falls back to the row id order.
  EXPECT_EQ(names(store().get_channels_page_json(cat, -1, 0, false, false, "Alpha")), "delta,Bravo,alpha,Charlie");
  EXPECT_EQ(take(table().catalog_content_list_channels(handle_, cat, 0, 0)), "[]");
  // SQLite treats the negative offset as 0, so the page starts at the first row.
  EXPECT_EQ(names(store().get_channels_page_json(cat, 1, -5, false, false, "")), "delta");

  const std::string one = take(table().catalog_content_list_channels(handle_, news_, 1, 0));
  EXPECT_EQ(one,
            "[{\"id\":1,\"name\":\"Plain\",\"logoUrl\":\"\",\"streamUrl\":\"http://panel/live/1.ts\","
            "\"number\":\"\",\"epgChannelId\":\"\",\"sourceStreamId\":1,\"providerName\":\"Filtered\","
            "\"providerCategoryId\":\"src-News\",\"isHidden\":false,\"isAdult\":false,"
            "\"tvArchive\":0,\"tvArchiveDuration\":0}]");
  // A catch-up channel's archive reaches the live page, so the guide can play it with its archive.
  sql("UPDATE channels SET tv_archive = 1, tv_archive_duration = 7 WHERE name = 'Plain';");
  // The closing brace in the searched text shows that the duration is exactly 7 and the last field
  // of the object.
  EXPECT_NE(take(table().catalog_content_list_channels(handle_, news_, 1, 0)).find("\"tvArchive\":1,\"tvArchiveDuration\":7}"),
            std::string::npos);

  // Movies and series follow their own generation counters.
  const int64_t films = category(open_, "vod", "Films");
  // The film and series generations of this provider have not been published, and the items below
  // carry 0 to match them.
  const int64_t shows = category(open_, "series", "Shows");
  item("vod", open_, films, "Film", 1, 0);
  item("series", open_, shows, "Show", 1, 0);
  EXPECT_EQ(take(table().catalog_content_list_vod(handle_, films, -1, 0)),
            "[{\"id\":1,\"sourceStreamId\":1,\"title\":\"Film\",\"posterUrl\":\"\",\"runtimeMinutes\":0,"
            "\"providerName\":\"Open\",\"providerCategoryId\":\"src-Films\",\"isHidden\":false,\"isAdult\":false}]");
  EXPECT_TRUE(lists(take(table().catalog_content_list_series(handle_, shows, -1, 0)), "Show"));
  EXPECT_EQ(store().get_series_by_category(shows).size(), 1u);
  // The rating is checked on the record, as the film page does not write it.
  EXPECT_EQ(store().get_vod_by_category(films).at(0).rating, 7.5);
  // The film stays in generation 0 and drops out once 1 is published; the show remains, since
  // series_generation has not moved.
  publish(open_, "vod_generation", 1);
  EXPECT_EQ(take(table().catalog_content_list_vod(handle_, films, -1, 0)), "[]");
  EXPECT_TRUE(lists(take(table().catalog_content_list_series(handle_, shows, -1, 0)), "Show"));
}
