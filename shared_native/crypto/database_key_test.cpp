#include "crypto/database_key.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "content/content_test_fixture.h"
#include "crypto/database_migration.h"

using namespace content_testing;

TEST(DatabaseKey, SetApplyAndClearThroughTheTable) {
  const VykApi& api = table();
  EXPECT_TRUE(api.catalog_has_sqlcipher());
  EXPECT_FALSE(api.catalog_has_encryption_key());
  EXPECT_EQ(api.catalog_set_encryption_key(nullptr, 32), -1);
  EXPECT_EQ(api.catalog_set_encryption_key(test_key(), 31), -2);
  EXPECT_FALSE(api.catalog_has_encryption_key());
  EXPECT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  EXPECT_EQ(api.catalog_set_encryption_key(test_key(), 33), -2);
  EXPECT_TRUE(api.catalog_has_encryption_key());  // a bad length keeps the earlier key
  EXPECT_EQ(catalog::crypto::key_to_hex(test_key()).substr(0, 4), "0a01");
  EXPECT_EQ(catalog::crypto::key_to_hex(test_key()).size(), 64u);

  api.catalog_clear_encryption_key();
  EXPECT_FALSE(api.catalog_has_encryption_key());
  EXPECT_FALSE(catalog::crypto::held_key_hex().has_value());
  EXPECT_FALSE(catalog::crypto::apply_encryption_key(nullptr));
}

// A keyed content file holds no plaintext and does not open without the key;
// a failed open must leave the file as it was, not drop its tables.
TEST(DatabaseKey, EncryptedStoreOpensOnlyWithItsKey) {
  const VykApi& api = table();
  const auto path = (fresh_dir() / "catalog.sqlite").string();
  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  void* store = api.catalog_content_open(path.c_str());
  ASSERT_NE(store, nullptr);
  EXPECT_GT(api.catalog_content_create_or_get_provider(store, "Secret Panel", "xtream", "http://panel/", "user", "pw"),
            0);
  api.catalog_content_close(store);

  const std::string bytes = read_bytes(path) + read_bytes(path + "-wal");
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("Secret Panel"), std::string::npos);

  api.catalog_clear_encryption_key();
  store = api.catalog_content_open(path.c_str());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(take(api.catalog_content_list_providers(store)), "[]");
  EXPECT_EQ(api.catalog_content_get_provider_id(store, "Secret Panel"), 0);
  api.catalog_content_close(store);

  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  store = api.catalog_content_open(path.c_str());
  EXPECT_GT(api.catalog_content_get_provider_id(store, "Secret Panel"), 0);
  api.catalog_content_close(store);
  api.catalog_clear_encryption_key();

  // Opened after the key is gone, a new store's file stays plain.
  const auto plain = (fresh_dir() / "plain.sqlite").string();
  store = api.catalog_content_open(plain.c_str());
  api.catalog_content_close(store);
  EXPECT_EQ(read_bytes(plain).substr(0, 15), "SQLite format 3");
}

// A keyed catalogue written by an earlier build (whose cipher pages came from
// another crypto library) opens with the same key and reads as it was written.
TEST(DatabaseKey, CatalogueWrittenByAnEarlierBuildStillOpens) {
  const VykApi& api = table();
  const auto path = fresh_dir() / "catalog.sqlite";
  std::filesystem::copy_file(
      std::string(ZENTHRA_SOURCE_DIR) + "/shared_native/crypto/testdata/catalog_keyed_before_provider_change.sqlite",
      path);
  ASSERT_TRUE(catalog::crypto::is_encrypted_database(path.string()));
  ASSERT_EQ(api.catalog_set_encryption_key(test_key(), 32), 0);
  void* store = api.catalog_content_open(path.c_str());
  ASSERT_NE(store, nullptr);
  const int64_t provider = api.catalog_content_get_provider_id(store, "Written before");
  EXPECT_GT(provider, 0);
  EXPECT_EQ(take(api.catalog_content_execute_query(
                store, "SELECT group_concat(name, '|') AS names FROM (SELECT name FROM channels ORDER BY id);")),
            "[{\"names\":\"News One|Nachrichten Zwei \xc3\xbc|Sport Three\"}]");
  // The per-category counts it had no table for are filled from its rows.
  const std::string summaries = take(api.catalog_content_get_category_summaries_json(store));
  EXPECT_NE(summaries.find("\"name\":\"News\",\"providerName\":\"Written before\""), std::string::npos) << summaries;
  EXPECT_NE(summaries.find(",\"count\":2}"), std::string::npos) << summaries;
  EXPECT_NE(summaries.find(",\"count\":1}"), std::string::npos) << summaries;
  // And it takes new writes that read back after a reopen.
  EXPECT_GT(api.catalog_content_create_or_get_provider(store, "Written after", "m3u", "", "", ""), provider);
  api.catalog_content_close(store);
  store = api.catalog_content_open(path.c_str());
  EXPECT_GT(api.catalog_content_get_provider_id(store, "Written after"), 0);
  api.catalog_content_close(store);
  api.catalog_clear_encryption_key();
}
