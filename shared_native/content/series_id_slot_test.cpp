/*
 * Checks the lookup of a series id by name through the function table: a match in other letter
 * case, a miss and null arguments, with the last error null after both the miss and the null
 * arguments.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"
#include "frame/last_error.h"

using namespace content_testing;

TEST_F(StoreTest, SeriesIdByNameThroughTheTable) {
  const int64_t p = provider("P");
  const int64_t shows = category(p, "series", "Shows");
  item("series", p, shows, "Breaking Bad", 30, 1);
  publish(p, "series_generation", 1);
  const VykApi& api = table();

  EXPECT_EQ(take(api.catalog_content_find_series_id_by_name(handle_, p, "BREAKING bad")), "30");
  // Plants an error, so that the null read below proves the missed lookup cleared it.
  vyk::api::set_last_error("earlier");
  EXPECT_EQ(api.catalog_content_find_series_id_by_name(handle_, p, "No Such Show"), nullptr);
  EXPECT_EQ(api.zenthra_get_last_error(), nullptr);  // not found is no error
  EXPECT_EQ(api.catalog_content_find_series_id_by_name(nullptr, p, "Breaking Bad"), nullptr);
  EXPECT_EQ(api.catalog_content_find_series_id_by_name(handle_, p, nullptr), nullptr);
  EXPECT_EQ(api.zenthra_get_last_error(), nullptr);
}
