#include "history/series_lookup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "content/content_store.h"
#include "history/history_test_support.h"

using history_testing::HistoryFixture;
using history_testing::take;

namespace {

// A history store beside a small catalogue: provider "iptv" with the series
// "Dark" (id 77) of its current generation and "Dark Matter" (id 78).
struct SeriesCompletion : HistoryFixture {
  std::string catalogue = temp.file("catalog.sqlite");
  void* content = nullptr;

  void SetUp() override {
    HistoryFixture::SetUp();
    content = catalog_content_open(catalogue.c_str());
    ASSERT_NE(content, nullptr);
    const int64_t provider = catalog_content_create_or_get_provider(content, "iptv", "xtream", "http://panel/", "", "");
    ASSERT_GT(provider, 0);
    sqlite3* db = static_cast<catalog::content::ContentStore*>(content)->db;
    char* sql = sqlite3_mprintf(
        "INSERT INTO series (provider_id, name, series_id) VALUES (%lld, 'Dark', '77'), (%lld, 'Dark Matter', '78');",
        static_cast<long long>(provider), static_cast<long long>(provider));
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_free(sql);
  }
  void TearDown() override {
    catalog_content_close(content);
    HistoryFixture::TearDown();
  }

  std::string stored_series_id(const char* title) {
    return query(std::string("SELECT COALESCE(series_id, 'NULL') FROM episode_history WHERE series_title = '") + title +
                 "'");
  }
};

}  // namespace

TEST_F(SeriesCompletion, UpsertStoresTheCatalogueIdOfTheTitle) {
  const struct {
    const char* title;
    const char* provider;
    const char* series_id;
    const char* stored;
  } cases[] = {
      {"DARK", "iptv", nullptr, "77"},          // letter case ignored by the catalogue
      {"Matter", "iptv", "", "78"},             // best full-text match
      {"Dark", "other", nullptr, "NULL"},       // provider not in the catalogue
      {"Babylon", "iptv", nullptr, "NULL"},     // series not in the catalogue
      {"dark", "iptv", "given", "given"},       // a given id is kept
  };
  for (const auto& c : cases) {
    ASSERT_EQ(catalog_history_upsert_episode(store, content, c.title, c.series_id, nullptr, nullptr, 1, 1, nullptr,
                                             c.provider, -1, 0, 0),
              0)
        << c.title;
    EXPECT_EQ(stored_series_id(c.title), c.stored) << c.title;
    EXPECT_EQ(zenthra_get_last_error(), nullptr) << c.title;
  }
}

TEST_F(SeriesCompletion, ReadsFindRowsByTheCompletedId) {
  // Recorded under another provider's title, but with the catalogue's id.
  ASSERT_EQ(catalog_history_upsert_episode(store, nullptr, "Dark (DE)", "77", nullptr, nullptr, 1, 4, nullptr, "de",
                                           -1, 0, 300),
            0);
  // The title alone matches nothing; completion brings in the id.
  EXPECT_EQ(take(catalog_history_get_series_episodes(store, nullptr, "Dark", nullptr, nullptr, nullptr, "iptv")), "[]");
  EXPECT_NE(take(catalog_history_get_series_episodes(store, content, "Dark", nullptr, nullptr, nullptr, "iptv"))
                .find("\"episodeNumber\":4"),
            std::string::npos);
  EXPECT_NE(take(catalog_history_get_episode(store, content, "Dark", nullptr, nullptr, nullptr, 1, 4, "iptv")),
            "<null>");
  EXPECT_NE(take(catalog_history_get_resume_episode(store, content, "Dark", "", nullptr, nullptr, "iptv")), "<null>");
  EXPECT_NE(take(catalog_history_get_last_watched_episode(store, content, "Dark", nullptr, nullptr, nullptr, "iptv")),
            "<null>");
  EXPECT_NE(take(catalog_history_get_next_unwatched_episode(store, content, "Dark", nullptr, nullptr, nullptr, "iptv",
                                                            1, 1)),
            "<null>");
  // Without a title or provider the catalogue is not asked.
  EXPECT_EQ(take(catalog_history_get_series_episodes(store, content, "Dark", nullptr, nullptr, nullptr, nullptr)),
            "[]");
}
