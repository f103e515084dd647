/*
 * Checks what the content store returns when read: ad hoc SQL turned into JSON, single-row
 * lookups, and a report on how much of the catalogue a guide file covers. Seeding helpers insert
 * rows under a generation number and publish() moves the provider's number, which hides rows left
 * at another one. The guide tests put a second SQLite file beside the store and query both
 * together. The store keeps the last report and its time between calls, so within those tests the
 * order of coverage() calls matters.
 */
#include <gtest/gtest.h>

#include "content/catalog_reads.h"
#include "content/channel_location.h"
#include "content/content_seed.h"
#include "crypto/database_key.h"

using namespace content_testing;

using ContentQuery = StoreTest;

TEST_F(ContentQuery, RawQueryAsJson) {
  const VykApi& api = table();
  // One value per SQLite storage class: numbers come out bare and text quoted, while NULL and the
  // blob both become null, so the blob's byte is not reported.
  EXPECT_EQ(
      take(api.catalog_content_execute_query(handle_, "SELECT 1 AS i, 2.5 AS r, 'x' AS t, NULL AS n, x'01' AS b;")),
      "[{\"i\":1,\"r\":2.5,\"t\":\"x\",\"n\":null,\"b\":null}]");
  // SQL that does not parse gives the same empty array as a statement without rows, so the result
  // alone does not tell a caller which happened.
  EXPECT_EQ(take(api.catalog_content_execute_query(handle_, "SELEKT nonsense")), "[]");
  provider("P");
  EXPECT_EQ(take(api.catalog_content_execute_query(handle_, "UPDATE providers SET name = 'Q';")), "[]");
  EXPECT_EQ(take(api.catalog_content_execute_query(handle_, "SELECT name FROM providers; DELETE FROM providers;")),
            "[{\"name\":\"Q\"}]");
  EXPECT_EQ(store().get_all_providers().size(), 1u);  // only the first statement runs
  // Compared without take(), because a null query yields a null pointer and not an empty array.
  EXPECT_EQ(api.catalog_content_execute_query(handle_, nullptr), nullptr);
}

TEST_F(ContentQuery, StreamUrlOfTheCurrentGenerationOnly) {
  const int64_t p = provider("P");
  const int64_t cat = category(p, "live", "News");
  // The last two arguments are stream id 5 and generation 0, the number a new provider starts
  // with.
  item("channels", p, cat, "Old", 5, 0);
  EXPECT_EQ(store().get_channel_stream_url(p, 5), "http://panel/live/5.ts");
  // Stream 5 still carries generation 0, so at live generation 1 it no longer matches and the
  // lookup answers with an empty string.
  publish(p, "live_generation", 1);
  EXPECT_EQ(store().get_channel_stream_url(p, 5), "");
  item("channels", p, cat, "New", 6, 1);
  EXPECT_EQ(store().get_channel_stream_url(p, 6), "http://panel/live/6.ts");
}

TEST_F(ContentQuery, SingleRowReadsOfTheCurrentCatalogue) {
  namespace content = catalog::content;
  const int64_t p = provider("P");
  const int64_t q = provider("Q");
  const int64_t shows = category(p, "series", "Shows");
  const int64_t first = item("series", p, shows, "First", 7);
  // Makes one number ambiguous: it is the row id of "First" and also the series id of this row, so
  // the lookup has to prefer one of them.
  const int64_t named = item("series", p, shows, "Named by the first row id", first);
  const int64_t wide = item("series", p, shows, "Wide", 8);
  // The id has 20 digits, more than the 19 of the largest 64-bit integer. 'n/a' stays text even in
  // a REAL column, since SQLite converts only text that looks like a number.
  sql("UPDATE series SET series_id = '99999999999999999999', rating = 'n/a' WHERE id = " + std::to_string(wide) + ";");
  // Flattens the result to one comparable string. std::to_string prints a double with six
  // decimals, hence "0.000000", and a missing row becomes "none".
  auto series = [&](const std::string& id, std::optional<int64_t> owner = std::nullopt) {
    auto row = store().with_connection([&](sqlite3* db) { return content::current_series(db, id, owner); });
    return row ? row->name + "/" + std::to_string(row->rating) : std::string("none");
  };
  EXPECT_EQ(series(std::to_string(first)), "First/0.000000");  // the row id wins over an equal series id
  EXPECT_EQ(series("7"), "First/0.000000");
  EXPECT_EQ(series("99999999999999999999"), "Wide/0.000000");  // beyond 64 bits: a series id, text rating as 0
  // Series 7 exists but belongs to P, so naming Q as the owner must find nothing.
  EXPECT_EQ(series("7", q), "none");
  (void)named;

  const int64_t films = category(p, "vod", "Films");
  const int64_t movie = item("vod", p, films, "Film", 17);
  auto vod = [&](std::optional<int64_t> owner) {
    return store().with_connection([&](sqlite3* db) { return content::current_vod(db, movie, owner); });
  };
  ASSERT_TRUE(vod(p));
  EXPECT_EQ(vod(p)->stream_id, 17);
  EXPECT_EQ(vod(p)->rating, 7.5);
  EXPECT_FALSE(vod(q));

  const int64_t news = category(p, "live", "News");
  item("channels", p, news, "One", 1);
  item("channels", p, news, "Two", 2);
  auto locate = [](sqlite3* db) { return content::find_channel_location(db, {.stream_id = 2}); };
  auto location = store().with_connection(locate);
  ASSERT_TRUE(location);
  // The index counts from zero: "Two" follows "One", so it is 1. "src-News" is the source id the
  // seeding gave the category.
  EXPECT_EQ(location->provider_name + "|" + location->category_source_id + "|" + std::to_string(location->channel_index),
            "P|src-News|1");
  publish(p, "live_generation", 1);
  EXPECT_FALSE(store().with_connection(locate));
  // A null connection gives an empty result, even for a row id that exists.
  EXPECT_FALSE(content::current_vod(nullptr, movie, std::nullopt));
}

// Seeds a guide with events for two ids and a catalogue of four visible channels, two of which
// match. The tests below start from that 2 of 4.
class GuideCoverage : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    guide_ = (dir_ / "guide.sqlite").string();
    run_sql(guide_,
            "CREATE TABLE meta (id INTEGER PRIMARY KEY, completed INTEGER, channelCount INTEGER, programCount INTEGER, "
            "updatedAtSec INTEGER);"
            "CREATE TABLE events (epgChannelId TEXT, title TEXT);"
            "INSERT INTO meta VALUES (1, 1, 0, 0, 1000);"
            "INSERT INTO events VALUES ('bbc.one', 'News'), ('itv', 'Quiz');");
    const int64_t a = provider("Alpha");
    const int64_t b = provider("Beta");
    const int64_t a_cat = category(a, "live", "News");
    const int64_t b_cat = category(b, "live", "Misc");
    item("channels", a, a_cat, "BBC One", 1, 0, {}, "BBC.One");  // the guide keeps ids lower-cased
    item("channels", a, a_cat, "ITV", 2, 0, {}, "itv");
    item("channels", a, a_cat, "Local", 3, 0, {}, "local.tv");
    // Shares 'itv' with a visible channel. If hidden rows were counted, the totals would read 5
    // and 3 instead of 4 and 2.
    item("channels", a, a_cat, "Hidden", 4, 0, {.hidden = true}, "itv");
    item("channels", b, b_cat, "No Guide Id", 5, 0);
  }
  std::string coverage() { return store().get_epg_data_coverage_json(guide_); }
  std::string guide_;
};

TEST_F(GuideCoverage, CountsVisibleChannelsCaseInsensitively) {
  const std::string json = coverage();
  EXPECT_NE(json.find("\"totalChannels\":4,\"channelsWithEpg\":2,"), std::string::npos) << json;
  EXPECT_EQ(json.find("{\"overallCoverage\":50,"), 0u) << json;
  // Two of Alpha's three channels have events, and 2 / 3 * 100 is printed with 17 significant
  // digits. "Local" has a guide id without events, which is why the last two counts differ.
  EXPECT_NE(json.find("\"Alpha\":{\"coverage\":66.666666666666671,\"totalChannels\":3,\"channelsWithEpgId\":3,"
                      "\"channelsWithEpgData\":2}"),
            std::string::npos)
      << json;
  EXPECT_NE(
      json.find("\"Beta\":{\"coverage\":0,\"totalChannels\":1,\"channelsWithEpgId\":0,\"channelsWithEpgData\":0}"),
      std::string::npos);
  EXPECT_NE(json.find(",\"cacheAge\":{}}"), std::string::npos);
  // The guide is detached after every call.
  EXPECT_EQ(query_one(store().db, "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'epgdb';"), "0");
}

TEST_F(GuideCoverage, CacheWindowAndStamp) {
  const std::string first = coverage();
  // Adds an event for "Local" but leaves updatedAtSec at 1000, so the stamp does not reveal the
  // change.
  run_sql(guide_, "INSERT INTO events VALUES ('local.tv', 'Weather');");
  EXPECT_EQ(coverage(), first);  // same stamp within 5 s: the cached answer

  // Moves the stored time back by 6000 ms, past the 5 s window, so the test need not sleep.
  store().epg_coverage_time -= 6000;  // the window has passed
  const std::string second = coverage();
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("\"channelsWithEpg\":3,"), std::string::npos);

  run_sql(guide_, "INSERT INTO events VALUES ('zzz', 'x'); UPDATE meta SET updatedAtSec = 1001;");
  // Category 2 is Beta's "Misc", the second one inserted by SetUp. With BBC One, ITV and Local,
  // "Late" brings the matches to four.
  item("channels", store().get_provider_id("Beta"), 2, "Late", 6, 0, {}, "zzz");
  EXPECT_NE(coverage().find("\"channelsWithEpg\":4,"), std::string::npos);  // new stamp: computed again

  // Without a meta row there is no stamp to compare. The count falling back to 3 right after the
  // previous call shows that the stored answer was not reused.
  run_sql(guide_, "DELETE FROM meta;");
  run_sql(guide_, "DELETE FROM events WHERE epgChannelId = 'zzz';");
  EXPECT_NE(coverage().find("\"channelsWithEpg\":3,"), std::string::npos);  // no stamp: never cached
}

TEST_F(GuideCoverage, AGuideBeingWrittenBeforeAnyAnswerIsCountedNotAnsweredEmpty) {
  // A stamp from this very second: the guide is being written.
  run_sql(guide_, "UPDATE meta SET updatedAtSec = strftime('%s', 'now');");
  // The first call of this test, so there is no earlier answer to fall back on and the guide has
  // to be counted even though it is changing.
  const std::string json = coverage();
  EXPECT_EQ(json.find("{\"overallCoverage\":"), 0u) << json;
  EXPECT_EQ(coverage(), json);  // from then on the last answer, while the writing lasts
}

// The process's key came after the content file was opened plain, and the
// guide file was written with it: the guide is attached with that key, not
// read with the content connection's (none).
TEST_F(GuideCoverage, AnEncryptedGuideBesideAPlainCatalogueIsCounted) {
  const std::string encrypted = (dir_ / "guide-encrypted.sqlite").string();
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(catalog::crypto::set_encryption_key(key, sizeof key), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(encrypted.c_str(), &db), SQLITE_OK);
  // The key has to be applied before the first statement, so that the tables are written encrypted
  // from the first page.
  ASSERT_TRUE(catalog::crypto::apply_encryption_key(db));
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE meta (id INTEGER PRIMARY KEY, updatedAtSec INTEGER);"
                         "CREATE TABLE events (epgChannelId TEXT, title TEXT);"
                         "INSERT INTO meta VALUES (1, 1000); INSERT INTO events VALUES ('itv', 'Quiz');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string json = store().get_epg_data_coverage_json(encrypted);
  // The key is shared by the whole process. Cleared here, it cannot affect the plain guide read
  // below or a later test.
  catalog::crypto::clear_encryption_key();
  EXPECT_NE(json.find("\"totalChannels\":4,\"channelsWithEpg\":1,"), std::string::npos) << json;
  // Plain again once the key is gone.
  store().epg_coverage_time -= 6000;
  EXPECT_NE(coverage().find("\"channelsWithEpg\":2,"), std::string::npos);
}

TEST_F(GuideCoverage, MissingGuideAndEmptyCatalogue) {
  // The folder "no" does not exist, so the guide cannot be opened and the answer is a bare object
  // without counts.
  EXPECT_EQ(store().get_epg_data_coverage_json((dir_ / "no" / "guide.sqlite").string()), "{}");
  sql("DELETE FROM channels;");
  // With no channels the full report is still written, and its percentage is 0 instead of the
  // result of a division by zero.
  EXPECT_EQ(
      coverage(),
      "{\"overallCoverage\":0,\"totalChannels\":0,\"channelsWithEpg\":0,\"providerCoverage\":{},\"cacheAge\":{}}");
}
