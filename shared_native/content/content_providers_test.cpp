/*
 * Checks how providers are created, found again, merged, listed, pruned and imported from the UI's
 * JSON list. Calls go partly through the function table, to cover its null handling, and partly
 * straight to the store, where whole records can be compared. Raw SQL sets up states that the
 * calls themselves would not produce, such as raised generations. The import tests also capture
 * stderr, to make sure that passwords stay out of the log.
 */
#include <gtest/gtest.h>

#include "content/content_seed.h"
#include "content/provider_kind.h"

using namespace content_testing;
using catalog::content::ProviderRecord;

using ContentProviders = StoreTest;

TEST_F(ContentProviders, CreateFillsCredentialsOnlyWhereNoneWereStored) {
  const VykApi& api = table();
  const int64_t id =
      api.catalog_content_create_or_get_provider(handle_, "Panel", "xtream", "http://a/", nullptr, nullptr);
  ASSERT_GT(id, 0);
  // The row was created without credentials, so u1/p1 is filled in; the next call finds a username
  // and must change nothing, yet both return the same id.
  EXPECT_EQ(api.catalog_content_create_or_get_provider(handle_, "Panel", "xtream", "http://a/", "u1", "p1"), id);
  EXPECT_EQ(api.catalog_content_create_or_get_provider(handle_, "Panel", "xtream", "http://a/", "u2", "p2"), id);
  EXPECT_EQ(store().get_provider(id)->username, "u1");
  EXPECT_EQ(store().get_provider(id)->password, "p1");
  // This way of creating a provider stamps the row with the current time.
  EXPECT_GT(store().get_provider(id)->last_updated, 1600000000);
  EXPECT_NE(api.catalog_content_create_or_get_provider(handle_, "Panel", "xtream", "http://b/", "", ""), id);

  EXPECT_EQ(api.catalog_content_get_provider_id(handle_, "Panel"), id);
  EXPECT_EQ(api.catalog_content_get_provider_id(handle_, "Nobody"), 0);
  // The table answers -1 for a null handle or a missing required text, distinct from the 0 for a
  // name that is not found.
  EXPECT_EQ(api.catalog_content_get_provider_id(handle_, nullptr), -1);
  EXPECT_EQ(api.catalog_content_create_or_get_provider(nullptr, "a", "b", "", "", ""), -1);
  EXPECT_EQ(api.catalog_content_create_or_get_provider(handle_, "a", nullptr, "", "", ""), -1);
}

TEST_F(ContentProviders, LegacyXtreamSpellingIsReadOnceAtTheStore) {
  using catalog::content::ProviderKind;
  // Seeds the row with the old spelling; both the single read and the list must give the new one.
  const int64_t id = provider("Old Panel", "xstream");
  EXPECT_EQ(store().get_provider(id)->type, "xtream");
  EXPECT_NE(store().list_providers_json().find("\"type\":\"xtream\""), std::string::npos);
  // Kinds are matched by exact spelling: "xstream" is accepted as the old form, but "Xtream" with
  // a capital falls to kOther.
  const struct {
    const char* type;
    ProviderKind kind;
  } kinds[] = {{"xtream", ProviderKind::kXtream}, {"xstream", ProviderKind::kXtream}, {"m3u", ProviderKind::kM3u},
               {"hdhomerun", ProviderKind::kHdHomeRun}, {"Xtream", ProviderKind::kOther}, {"", ProviderKind::kOther}};
  for (const auto& c : kinds) EXPECT_EQ(catalog::content::provider_kind(c.type), c.kind) << c.type;
}

TEST_F(ContentProviders, StructCreationKeepsIdAndGenerations) {
  ProviderRecord record;
  record.name = "Panel";
  record.type = "xtream";
  record.url = "http://old/";
  record.last_sync_status = "Success";
  const int64_t id = store().create_or_get_provider_struct(record);
  ASSERT_GT(id, 0);
  // Creation starts the generations at 0, so they are raised here to values that a reset or a
  // mix-up between the three would betray.
  sql("UPDATE providers SET live_generation = 4, vod_generation = 5, series_generation = 6;");

  record.url = "http://new/";
  // Must lose against the stored 4. The record also still carries "Success", which has to be
  // dropped because the url changed.
  record.live_generation = 99;
  EXPECT_EQ(store().create_or_get_provider_struct(record), id);
  const ProviderRecord stored = *store().get_provider(id);
  EXPECT_EQ(stored.url, "http://new/");
  EXPECT_EQ(stored.live_generation, 4);
  EXPECT_EQ(stored.vod_generation, 5);
  EXPECT_EQ(stored.series_generation, 6);
  // Another address is another source: nothing of the old one's sync stays.
  EXPECT_EQ(stored.last_sync_status, "");
  EXPECT_FALSE(store().get_provider(id + 100).has_value());
}

TEST_F(ContentProviders, ListAndPrune) {
  const VykApi& api = table();
  const int64_t keep = provider("Keep");
  const int64_t gone = provider("Gone");
  // One row for each table that pruning has to empty, plus a favourite that has to outlive it.
  const int64_t cat = category(gone, "live", "News");
  item("channels", gone, cat, "News 24", 1);
  item("vod", gone, cat, "Film", 2);
  item("series", gone, cat, "Show", 3);
  api.catalog_content_add_favorite(handle_, gone, "live", 1, "", "News 24", "");

  api.catalog_content_prune_provider(handle_, gone);
  // Counts cannot be negative, so a sum of 0 proves that all four tables are empty.
  EXPECT_EQ(query_one(store().db,
                      "SELECT (SELECT COUNT(*) FROM channels) + (SELECT COUNT(*) FROM vod) + "
                      "(SELECT COUNT(*) FROM series) + (SELECT COUNT(*) FROM categories);"),
            "0");
  EXPECT_TRUE(api.catalog_content_is_favorite(handle_, gone, "live", 1, ""));

  const std::string list = take(api.catalog_content_list_providers(handle_));
  // Compares the whole text, which pins field names, order and defaults. last_updated is read back
  // from the store because creation takes it from the clock.
  EXPECT_EQ(list,
            "[{\"id\":" + std::to_string(keep) +
                ",\"name\":\"Keep\",\"type\":\"xtream\",\"url\":\"http://panel/\",\"username\":\"\",\"password\":\"\","
                "\"m3u_url\":\"\",\"xmltv_url\":\"\",\"is_m3u8\":false,\"enabled\":true,\"epg_enabled\":true,"
                "\"last_updated\":" +
                std::to_string(store().get_provider(keep)->last_updated) +
                ",\"last_sync_status\":\"\",\"filter_adult\":false,\"vod_enabled\":true,\"homerun_device_id\":\"\","
                "\"supported_content_types\":\"\",\"uuid\":\"\",\"live_generation\":0,\"vod_generation\":0,"
                "\"series_generation\":0}]");
  EXPECT_EQ(api.catalog_content_list_providers(nullptr), nullptr);
}

TEST_F(ContentProviders, ImportOfTheUiList) {
  const VykApi& api = table();
  // A missing "enabled" means on and a missing "epg_enabled" means off. A url that is not a string
  // is read as empty. Two entries with the same name and type end as one row holding the later
  // username, and input that is no array leaves the table empty.
  const struct {
    const char* label;
    const char* json;
    const char* expected;  // name|url|enabled|epg|filter_adult|user per provider, ";"-joined
  } cases[] = {
      {"defaults and url normalising",
       R"([{"name":"P","type":"xtream","url":"http://panel:8080/player_api.php","username":"u","password":"secret-pw"}])",
       "P|http://panel:8080/|1|0|0|u"},
      {"flags and unknown keys",
       R"([{"name":"P","type":"m3u","enabled":false,"epg_enabled":true,"filter_adult":true,"vod_enabled":true,"url":7}])",
       "P||0|1|1|"},
      {"same name and type twice",
       R"([{"name":"P","type":"m3u","username":"a"},{"name":"P","type":"m3u","username":"b"}])", "P||1|0|0|b"},
      {"empty list", "[]", ""},
      {"root not an array", "{}", ""},
      {"not json", "this is not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, a case would find the previous one's "P" and merge into it.
    sql("DELETE FROM providers;");
    ::testing::internal::CaptureStderr();
    api.catalog_content_sync_providers(handle_, c.json);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Only the first case carries this password; for the others the check passes trivially.
    EXPECT_EQ(log.find("secret-pw"), std::string::npos);
    std::string got;
    for (const auto& p : store().get_all_providers()) {
      got += std::string(got.empty() ? "" : ";") + p.name + "|" + p.url + "|" + (p.enabled ? "1" : "0") + "|" +
             (p.epg_enabled ? "1" : "0") + "|" + (p.filter_adult ? "1" : "0") + "|" + p.username;
    }
    EXPECT_EQ(got, c.expected);
  }
  // Nothing to compare: a null handle or null text must simply return.
  api.catalog_content_sync_providers(nullptr, "[]");
  api.catalog_content_sync_providers(handle_, nullptr);
}

TEST_F(ContentProviders, ReimportKeepsSyncBookkeepingAndUnlistedFlagsOfTheSameSource) {
  // Not part of any imported list below; an import must not remove providers that it does not
  // mention.
  const int64_t other = provider("Other", "m3u");
  ProviderRecord record;
  record.name = "P";
  record.type = "xtream";
  record.url = "http://127.0.0.1:9";
  record.password = "hunter2";
  // Both flags are the opposite of what a fresh provider shows, so an import that reset left-out
  // flags would be noticed.
  record.is_m3u8 = true;
  record.vod_enabled = false;
  record.homerun_device_id = "";
  const int64_t id = store().create_or_get_provider_struct(record);
  // Stands in for a finished sync: 111 and 222 are easy to tell from each other and from a reset
  // 0.
  catalog::content::ProviderSyncColumns synced;
  synced.last_updated = 111;
  synced.last_epg_updated = 222;
  synced.last_sync_status = "Success";
  synced.supported_content_types = "live";
  store().update_provider_sync_columns(id, synced);

  struct Case {
    const char* label;
    const char* json;
    int64_t last_updated;
    int64_t last_epg_updated;
    bool is_m3u8;
    bool vod_enabled;
  };
  // The cases run in order on one row and build on each other. The second sets the flags to false
  // and true, and the later two leave them out, so they keep those values. Another guide address
  // resets only the guide's time, 222 to 0; another password counts as another source and resets
  // last_updated as well.
  const Case cases[] = {
      {"same source, flags left out", R"([{"name":"P","type":"xtream","url":"http://127.0.0.1:9","password":"hunter2"}])",
       111, 222, true, false},
      {"flags sent", R"([{"name":"P","type":"xtream","url":"http://127.0.0.1:9","password":"hunter2","is_m3u8":false,"vod_enabled":true}])",
       111, 222, false, true},
      {"another guide", R"([{"name":"P","type":"xtream","url":"http://127.0.0.1:9","password":"hunter2","xmltv_url":"http://127.0.0.1:9/g.xml"}])",
       111, 0, false, true},
      {"another account", R"([{"name":"P","type":"xtream","url":"http://127.0.0.1:9","password":"other"}])", 0, 0,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    table().catalog_content_sync_providers(handle_, c.json);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("completed syncing 1 providers"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    // Reading by the first id also proves that the import updated the row and did not replace it
    // with a new one.
    const ProviderRecord stored = *store().get_provider(id);
    EXPECT_EQ(stored.last_updated, c.last_updated);
    EXPECT_EQ(stored.last_epg_updated, c.last_epg_updated);
    EXPECT_EQ(stored.is_m3u8, c.is_m3u8);
    EXPECT_EQ(stored.vod_enabled, c.vod_enabled);
    // Holds in the last case too: the known content types outlive a change of account.
    EXPECT_EQ(stored.supported_content_types, "live");
  }
  EXPECT_TRUE(store().get_provider(other).has_value());
  // Just "Other" and "P": four imports added no duplicate.
  EXPECT_EQ(store().get_all_providers().size(), 2u);
}
