/*
 * Checks the JSON form of a download item and the SQLite store that keeps items between runs. The
 * item tests pin exact texts and the defaults left by absent or null keys. The store tests write
 * through one DownloadStore, let it close at the end of a scope and read through a second one, so
 * that the results come from the file. The last test also depends on when the encryption key is
 * set and cleared around those opens.
 */
#include "downloads/download_item.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "crypto/database_key.h"
#include "downloads/download_store.h"
#include "downloads/download_test_support.h"
#include "support/test_files.h"

using namespace catalog::downloads;


TEST(DownloadItem, EscapesAndSpeedTexts) {
  // The literal is split after \x01 because a hex escape swallows each hex digit that follows, and
  // the e would become part of it.
  EXPECT_EQ(json_escape("a\"b\\c\td\x01" "e\n\r\x7f\xc3\xa9"), "a\\\"b\\\\c\\td\\u0001e\\n\\r\x7f\xc3\xa9");
  EXPECT_EQ(json_escape("\x1f\b"), "\\u001f\\u0008");
  struct Case {
    double value;
    const char* text;
  };
  // 1500000 takes the exponent form because 1.5e+06 needs only two digits, while 123456789 is
  // rounded to six: 1.23457e+08.
  for (const Case& c : {Case{0, "0"}, Case{1234.5, "1234.5"}, Case{1500000, "1.5e+06"}, Case{0.25, "0.25"},
                        Case{123456789, "1.23457e+08"}}) {
    EXPECT_EQ(format_speed(c.value), c.text) << c.value;
  }
}

TEST(DownloadItem, StatusNamesAndUnknownTexts) {
  for (int i = 0; i <= 5; ++i) {
    auto status = static_cast<DownloadStatus>(i);
    EXPECT_EQ(parse_status(status_name(status)), status);
  }
  // Matching is case-sensitive, so "Queued" gets its result from the fallback.
  for (const char* other : {"", "Queued", "done", "queued"}) EXPECT_EQ(parse_status(other), DownloadStatus::queued);
}

TEST(DownloadItem, JsonFormOfDefaultAndRoundTrip) {
  const std::string plain = DownloadItem{}.to_json();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(plain.rfind("{\"id\":\"\",\"provider_name\":\"\"", 0), 0u);
  EXPECT_NE(plain.find(",\"db_id\":-1,\"added_at_ms\":0,"), std::string::npos);
  EXPECT_NE(plain.find(",\"speed_bps\":0,\"status\":\"queued\",\"error\":\"\","), std::string::npos);
  EXPECT_TRUE(plain.ends_with(",\"is_hls\":false,\"hls_segments_total\":0,\"hls_segments_downloaded\":0}"));

  DownloadItem item;
  item.id = "p:movie:7";
  item.title = "Quote \" and \\ tab\t";
  item.db_id = 42;
  item.series_season_number = -3;
  // 3221225472 does not fit in 32 bits, so a narrowed field would show.
  item.bytes_total = int64_t(3) << 30;
  item.speed_bps = 1500000;
  item.status = DownloadStatus::paused;
  item.is_hls = true;
  item.hls_segments_total = 9;
  item.headers_json = "{\"Referer\":\"x\"}";
  DownloadItem back = DownloadItem::from_json(item.to_json());
  // Comparing the two texts covers all the fields without an equality operator on the struct.
  EXPECT_EQ(back.to_json(), item.to_json());
  EXPECT_EQ(back.title, item.title);
  EXPECT_EQ(back.bytes_total, int64_t(3) << 30);
}

TEST(DownloadItem, FromJsonKeepsDefaultsAndRejectsWrongShapes) {
  DownloadItem item = DownloadItem::from_json(R"({"id":"x","db_id":null,"unknown":[1],"status":"nonsense"})");
  EXPECT_EQ(item.id, "x");
  EXPECT_EQ(item.db_id, -1);
  EXPECT_EQ(item.status, DownloadStatus::queued);
  // The first four texts are not JSON objects; the last two are, but hold a value of the wrong
  // type.
  for (const char* bad : {"[]", "\"text\"", "{", "", R"({"id":5})", R"({"is_hls":"yes"})"}) {
    EXPECT_THROW(DownloadItem::from_json(bad), std::invalid_argument) << bad;
  }
}

TEST(DownloadStore, RowsRoundTripNewestFirstWithoutCatalogueIds) {
  testing_support::ScopedTempDir dir("download-store");
  const std::string path = dir.file("downloads.db");
  {
    auto store = DownloadStore::open(path);
    DownloadItem older;
    older.id = "a";
    older.added_at_ms = 100;
    // Set to values other than -1, so that the -1 expected after loading proves the catalogue ids
    // were not kept.
    older.db_id = 5;
    older.series_db_id = 6;
    older.bytes_downloaded = 700;
    older.speed_bps = 12.5;
    older.status = DownloadStatus::completed;
    older.is_hls = true;
    older.hls_segments_downloaded = 3;
    DownloadItem newer;
    newer.id = "b";
    newer.added_at_ms = 200;
    newer.title = "Ünïcode \"quoted\"";
    // Stored in the reverse of the expected load order, so plain insertion order would fail the
    // checks.
    store->upsert(older);
    store->upsert(newer);
    store->update_status("b", DownloadStatus::failed, "Download failed: HTTP 404");
    DownloadItem gone;
    gone.id = "c";
    store->upsert(gone);
    store->remove("c");
  }
  auto store = DownloadStore::open(path);
  auto items = store->load_all();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "b");
  EXPECT_EQ(items[0].title, "Ünïcode \"quoted\"");
  EXPECT_EQ(items[0].status, DownloadStatus::failed);
  EXPECT_EQ(items[0].error, "Download failed: HTTP 404");
  EXPECT_EQ(items[1].db_id, -1);
  EXPECT_EQ(items[1].series_db_id, -1);
  EXPECT_EQ(items[1].bytes_downloaded, 700);
  EXPECT_DOUBLE_EQ(items[1].speed_bps, 12.5);
  EXPECT_TRUE(items[1].is_hls);
  EXPECT_EQ(items[1].hls_segments_downloaded, 3);

  // Status texts the manager never wrote load as queued.
  sqlite3* db = nullptr;
  // A direct connection is used because the store's own calls take a DownloadStatus and cannot
  // write a NULL.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE downloads SET status = NULL WHERE id = 'a';", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Row a still comes second, as its added time is unchanged.
  EXPECT_EQ(store->load_all()[1].status, DownloadStatus::queued);
}

TEST(DownloadStore, KeptEncryptedWhileADatabaseKeyIsSet) {
  testing_support::ScopedTempDir dir("download-store-key");
  const std::string path = dir.file("downloads.db");
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i + 1);
  ASSERT_EQ(catalog::crypto::set_encryption_key(key, sizeof key), 0);
  {
    // The scope closes the store before the key is cleared and the raw file is searched.
    auto store = DownloadStore::open(path);
    DownloadItem item;
    item.id = "x";
    item.url = "http://panel/movie/user/secret/1.mkv";
    store->upsert(item);
    EXPECT_EQ(store->load_all().size(), 1u);
  }
  catalog::crypto::clear_encryption_key();
  EXPECT_EQ(downloads_test::read_file(path).find("secret"), std::string::npos);
  // Without the key, the same path opens as an empty list and does not throw.
  EXPECT_TRUE(DownloadStore::open(path)->load_all().empty());
}
