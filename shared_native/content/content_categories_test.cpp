#include <gtest/gtest.h>

#include "content/content_seed.h"

using namespace content_testing;

using ContentCategories = StoreTest;

TEST_F(ContentCategories, CountsFollowTheVisibilityRule) {
  const int64_t filtered = provider("Filtered");
  const int64_t open = provider("Open");
  table().catalog_content_set_provider_filter_adult(handle_, filtered, true);
  publish(filtered, "live_generation", 1);
  const int64_t news = category(filtered, "live", "News");
  const int64_t stale = category(filtered, "live", "Stale");
  category(filtered, "live", "Hidden", {.hidden = true});
  category(filtered, "live", "Adult", {.adult = true});
  const int64_t open_adult = category(open, "live", "adult open", {.adult = true});
  item("channels", filtered, news, "a", 1, 1);
  item("channels", filtered, news, "b", 2, 1, {.hidden = true});
  item("channels", filtered, news, "c", 3, 1, {.adult = true});
  item("channels", filtered, stale, "old", 4, 0);
  item("channels", open, open_adult, "d", 5, 0, {.adult = true});

  EXPECT_EQ(take(table().catalog_content_get_category_index_json(handle_, "live")),
            "[{\"dbCategoryId\":" + std::to_string(news) +
                ",\"providerCategoryId\":\"src-News\",\"name\":\"News\",\"providerName\":\"Filtered\","
                "\"channelCount\":1,\"isHidden\":false,\"isAdult\":false},"
                "{\"dbCategoryId\":" +
                std::to_string(stale) +
                ",\"providerCategoryId\":\"src-Stale\",\"name\":\"Stale\",\"providerName\":\"Filtered\","
                "\"channelCount\":0,\"isHidden\":false,\"isAdult\":false},"
                "{\"dbCategoryId\":" +
                std::to_string(open_adult) +
                ",\"providerCategoryId\":\"src-adult open\",\"name\":\"adult open\",\"providerName\":\"Open\","
                "\"channelCount\":1,\"isHidden\":false,\"isAdult\":true}]");

  const std::string everything = store().get_category_index_json("live", true, true, "alpha");
  EXPECT_EQ(everything.find("\"name\":\""), everything.find("\"name\":\"Adult\""));  // first by name
  EXPECT_NE(everything.find("\"name\":\"Hidden\",\"providerName\":\"Filtered\",\"channelCount\":0,\"isHidden\":true"),
            std::string::npos);
  EXPECT_NE(everything.find("\"name\":\"News\",\"providerName\":\"Filtered\",\"channelCount\":3"), std::string::npos);

  EXPECT_EQ(take(table().catalog_content_get_category_index_json(handle_, "movies")), "[]");
  EXPECT_EQ(table().catalog_content_get_category_index_json(handle_, nullptr), nullptr);
}

TEST_F(ContentCategories, SummariesOfAllKinds) {
  EXPECT_EQ(take(table().catalog_content_get_category_summaries_json(handle_)),
            "{\"live\":[],\"vod\":[],\"series\":[]}");
  const int64_t p = provider("P");
  sql("UPDATE providers SET last_updated = 0;");
  const int64_t films = category(p, "vod", "Films");
  item("vod", p, films, "f1", 1);
  item("vod", p, films, "f2", 2);
  const int64_t shows = category(p, "series", "Shows");
  item("series", p, shows, "s1", 1);
  EXPECT_EQ(take(table().catalog_content_get_category_summaries_json(handle_)),
            "{\"live\":[],\"vod\":[{\"dbCategoryId\":" + std::to_string(films) +
                ",\"providerCategoryId\":\"src-Films\",\"name\":\"Films\",\"providerName\":\"P\",\"lastUpdated\":0,"
                "\"count\":2}],\"series\":[{\"dbCategoryId\":" +
                std::to_string(shows) +
                ",\"providerCategoryId\":\"src-Shows\",\"name\":\"Shows\",\"providerName\":\"P\",\"lastUpdated\":0,"
                "\"count\":1}]}");
  EXPECT_NE(store().get_category_index_json("series", false, false, "").find("\"channelCount\":1"), std::string::npos);
}
