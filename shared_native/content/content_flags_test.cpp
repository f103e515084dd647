/*
 * Exercises the hidden and adult flags and the favourites through the function table, on a store
 * seeded by the fixture's helpers. Each test makes a change through a call that takes the store's
 * handle, then reads the result back from a JSON listing, or by SQL where a listing would not show
 * it. The steps build on each other, so flags left by one step decide what the next listing holds.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"

using namespace content_testing;

using ContentFlags = StoreTest;

TEST_F(ContentFlags, HiddenAndAdultSetters) {
  const VykApi& api = table();
  const int64_t p = provider("P");
  // With the filter on, an adult flag alone is enough to drop an item from the page.
  api.catalog_content_set_provider_filter_adult(handle_, p, true);
  const int64_t news = category(p, "live", "News");
  item("channels", p, news, "One", 11);
  item("channels", p, news, "Two", 12);
  auto page = [&] { return take(api.catalog_content_list_channels(handle_, news, -1, 0)); };

  api.catalog_content_set_item_hidden(handle_, "channels", p, 11, true);
  api.catalog_content_set_item_adult(handle_, "channels", p, 12, true);
  EXPECT_EQ(page(), "[]");
  api.catalog_content_set_item_hidden(handle_, "providers", p, 12, true);  // not an item table: nothing
  api.catalog_content_set_item_adult(handle_, "channels; DROP TABLE channels", p, 12, false);
  // Both rows still there: a table name outside the known ones is never run as SQL.
  EXPECT_EQ(query_one(store().db, "SELECT COUNT(*) FROM channels;"), "2");

  api.catalog_content_set_item_adult(handle_, "channels", p, 12, false);
  EXPECT_NE(page().find("\"Two\""), std::string::npos);
  api.catalog_content_set_category_hidden(handle_, p, "live", "News", true);
  EXPECT_EQ(page(), "[]");
  api.catalog_content_set_category_hidden(handle_, p, "live", "No Such", true);

  api.catalog_content_set_category_adult(handle_, p, "live", "src-News", true);
  // Clears the item flag on 11 as well as the category's, which is why "One" can show up again
  // below.
  api.catalog_content_reset_all_hidden_flags(handle_);
  EXPECT_EQ(page(), "[]");  // still adult under the provider's filter
  api.catalog_content_set_category_adult(handle_, p, "live", "src-News", false);
  EXPECT_NE(page().find("\"One\""), std::string::npos);
  EXPECT_EQ(query_one(store().db, "SELECT filter_adult FROM providers;"), "1");
}

TEST_F(ContentFlags, FavouritesNewestFirst) {
  const VykApi& api = table();
  const int64_t p = provider("P");
  // Added within the same moment: the adding order still decides.
  api.catalog_content_add_favorite(handle_, p, "live", 1, nullptr, "First", "logo1");
  api.catalog_content_add_favorite(handle_, p, "vod", 2, "", "Second", nullptr);
  api.catalog_content_add_favorite(handle_, p, "series", 0, "77", "Third", "");
  // Null and "" as series id make the same key, so this lands on "First" instead of adding a row.
  api.catalog_content_add_favorite(handle_, p, "live", 1, "", "First again", "logo2");  // replaces, newest now

  auto names = [&](const char* type) {
    const std::string json = take(api.catalog_content_get_favorites_json(handle_, type));
    std::string out;
    // The pattern is 8 characters long, so at + 8 is where the value starts. Its leading quote
    // keeps "provider_name" from matching.
    for (size_t at = json.find("\"name\":\""); at != std::string::npos; at = json.find("\"name\":\"", at + 1)) {
      out += (out.empty() ? "" : ",") + json.substr(at + 8, json.find('"', at + 8) - at - 8);
    }
    return out;
  };
  EXPECT_EQ(names(nullptr), "First again,Third,Second");
  EXPECT_EQ(names(""), "First again,Third,Second");
  EXPECT_EQ(names("live"), "First again");
  // A time in seconds would be about a thousand times too small to pass.
  EXPECT_GT(std::stoll(query_one(store().db, "SELECT MAX(added_time) FROM favorites;")), 1600000000000LL);

  EXPECT_TRUE(api.catalog_content_is_favorite(handle_, p, "series", 0, "77"));
  // Only the series id differs from the stored favourite, so nothing may go.
  api.catalog_content_remove_favorite(handle_, p, "series", 0, "78");
  EXPECT_TRUE(api.catalog_content_is_favorite(handle_, p, "series", 0, "77"));
  api.catalog_content_remove_favorite(handle_, p, "series", 0, "77");
  EXPECT_FALSE(api.catalog_content_is_favorite(handle_, p, "series", 0, "77"));

  api.catalog_content_prune_provider(handle_, p);
  const std::string after = take(api.catalog_content_get_favorites_json(handle_, "vod"));
  EXPECT_EQ(after, "[{\"id\":2,\"provider_id\":" + std::to_string(p) +
                       ",\"provider_name\":\"\",\"type\":\"vod\",\"stream_id\":2,\"series_id\":\"\","
                       "\"name\":\"Second\",\"logo\":\"\"}]");
  EXPECT_EQ(api.catalog_content_get_favorites_json(nullptr, ""), nullptr);
}
