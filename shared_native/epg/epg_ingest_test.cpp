/*
 * Runs guide imports and inserts through the C function table and the store itself, then checks
 * the stored rows with SQL. Guides arrive from memory, plain and gzip files, a local HTTP server
 * and JSON, and the results are compared across these routes. Several tests import good data first
 * and then a broken guide, to show that the stored one survives. The SQL helper sees only
 * committed rows, which lets a test observe when a batch is published. Calls through the table
 * return 0 on success and 1 on failure, with the reason in the last error.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "epg/epg_test_fixture.h"
#include "ingest/gzip_test_support.h"
#include "support/loopback_http_server.h"
#include "xmltv/xmltv_test_support.h"

namespace epg_testing {
namespace {

int64_t now_sec() { return catalog::epg::unix_now(); }

// The attributes go in verbatim, so a test can leave out the stop or use the other attribute
// names. Nothing is escaped, so titles must already be valid XML text.
std::string programme(const std::string& channel, const std::string& start_attrs, const std::string& title) {
  return "<programme channel=\"" + channel + "\" " + start_attrs + "><title>" + title + "</title></programme>";
}

class EpgIngestTest : public EpgTest {
 protected:
  // Passes -1 in place of a length, with null-terminated text.
  int ingest(const std::string& xml, int before, int after, bool clear) {
    return table().catalog_epg_ingest_xmltv_buffer(handle_, xml.c_str(), -1, before, after, clear);
  }
  // Writes each row as channel@start-end:title. The sorting sits in the subquery so that the rows
  // reach group_concat in order. A NULL in one of the columns would make that row vanish from the
  // text.
  std::string rows() {
    return one("SELECT group_concat(epgChannelId||'@'||startSec||'-'||endSec||':'||title, ' ') FROM "
               "(SELECT * FROM events ORDER BY epgChannelId, startSec);");
  }
  // Puts the file next to the database, under its path plus the given name. Binary mode keeps gzip
  // bytes unchanged, and the temporary stream closes at the end of its statement, so the file is
  // complete on return.
  std::string file(const std::string& name, const std::string& content) {
    const std::string p = path_ + "." + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

TEST_F(EpgIngestTest, InMemoryWindowStopRepairAndChannelCase) {
  const int64_t now = now_sec();
  // 168 hours back, far outside the 12 hours that the first import allows.
  const int64_t week_ago = now - 7 * 86400;
  const std::string xml =
      "<tv>" + programme("News", "start=\"" + std::to_string(week_ago) + "\"", "Old, no stop") +
      programme("News", "start_timestamp=\"" + std::to_string(now) + "\" stop=\"" + std::to_string(now + 600) + "\"",
                "Current") +
      programme("BBC1", "start=\"" + std::to_string(now) + "\" stop=\"" + std::to_string(now + 60) + "\"", " Same ") +
      programme("bbc1", "start=\"" + std::to_string(now) + "\" stop=\"" + std::to_string(now + 120) + "\"", "Same") +
      programme("far", "start=\"" + std::to_string(now + 5 * 86400) + "\"", "Too late") +
      programme("gone", "start=\"" + std::to_string(week_ago) + "\" stop=\"" + std::to_string(week_ago + 60) + "\"",
                "Too early") +
      programme("", "start=\"" + std::to_string(now) + "\"", "No channel") + "</tv>";
  ASSERT_EQ(ingest(xml, 12, 48, false), 0) << table().zenthra_get_last_error();
  // The old programme without a stop ends where "Current" starts. The second bbc1 entry replaces
  // the first, so its end of now + 120 remains, and the title is trimmed. The programmes from
  // "far", "gone" and the empty channel are missing.
  EXPECT_EQ(rows(), "bbc1@" + std::to_string(now) + "-" + std::to_string(now + 120) + ":Same news@" +
                        std::to_string(week_ago) + "-" + std::to_string(now) + ":Old, no stop news@" +
                        std::to_string(now) + "-" + std::to_string(now + 600) + ":Current");
  EXPECT_EQ(one("SELECT completed||','||channelCount||','||programCount FROM meta;"), "1,3,3");  // channel ids as written: News, BBC1, bbc1

  // Both hour counts 0: every programme with a readable start.
  ASSERT_EQ(ingest(xml, 0, 0, true), 0);
  // Two on news, one on bbc1 where two spellings share a slot, and one each on "far" and "gone".
  // The programme without a channel is still left out.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "5");
}

// A programme whose stop is given and not after its start is bad data: left
// out and counted, by both importers, where the stop-time repair would have
// stretched it over the next programme. One without a stop keeps its repair,
// and a day-long one that began hours ago is kept whole.
TEST_F(EpgIngestTest, ProgrammesWithoutAPositiveLengthAreLeftOutAndCounted) {
  // Rounds down to the full hour: 1700001234 becomes 1699999200. All offsets below count from
  // there.
  const int64_t t = now_sec() / 3600 * 3600;
  auto at = [&](int64_t start, int64_t stop) {
    return "start=\"" + std::to_string(start) + "\" stop=\"" + std::to_string(stop) + "\"";
  };
  // The first two are the bad ones, with a length of zero and a stop 300 seconds before the start.
  // "No stop" is the last on its channel, so the repair gives it 3600 seconds and it ends at t +
  // 12600. "All day" spans 24 hours, five of them before t.
  const std::string xml = "<tv>" + programme("c", at(t, t), "Zero") +
                          programme("c", at(t + 2400, t + 2100), "Stop before start") +
                          programme("c", at(t + 8400, t + 9000), "Valid") +
                          programme("c", "start=\"" + std::to_string(t + 9000) + "\"", "No stop") +
                          programme("day", at(t - 5 * 3600, t + 19 * 3600), "All day") + "</tv>";
  const std::string expected = "c@" + std::to_string(t + 8400) + "-" + std::to_string(t + 9000) + ":Valid c@" +
                               std::to_string(t + 9000) + "-" + std::to_string(t + 12600) + ":No stop day@" +
                               std::to_string(t - 5 * 3600) + "-" + std::to_string(t + 19 * 3600) + ":All day";
  const std::string streamed = file("bad_lengths.xml", xml);
  // Each pass clears the guide, so the second importer cannot pass on rows left by the first.
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "streamed" : "in memory");
    ::testing::internal::CaptureStderr();
    const int rc = fromFile ? table().catalog_epg_ingest_xmltv_file(handle_, streamed.c_str(), 12, 48, true)
                            : ingest(xml, 12, 48, true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0) << table().zenthra_get_last_error();
    EXPECT_EQ(rows(), expected);
    EXPECT_NE(log.find("Left out 2 programmes whose stop is not after their start"), std::string::npos) << log;
  }
  // The day-long programme five hours in: the window's question answers it.
  EXPECT_NE(store().get_batch({"day"}, t, t + 3 * 1800).find("All day"), std::string::npos);
}

TEST_F(EpgIngestTest, FailedImportWithClearKeepsTheOldGuide) {
  add("kept", 1000, 2000, "Old guide");
  // An element that is never closed, a readable document with the wrong root, and no text at all.
  const std::string bad_inputs[] = {"<tv><programme channel=\"a\" start=\"1700000000\">", "<guide/>", ""};
  for (const std::string& bad : bad_inputs) {
    EXPECT_EQ(ingest(bad, 0, 0, true), 1);
    EXPECT_EQ(rows(), "kept@1000-2000:Old guide") << bad;
  }
  // The message belongs to the last input, the empty one.
  EXPECT_STREQ(table().zenthra_get_last_error(), "XMLTV parse error: No document element found");

  // A gzip file cut short fails after some programmes were parsed.
  const std::string guide = xmltv_testing::generated_guide(20, 50, 1700000000);
  const std::string packed = gzip_test::gzip(guide);
  const std::string cut = file("cut.xml.gz", packed.substr(0, packed.size() * 2 / 3));
  // The thresholds are read when a store is opened, so they are set just around the open call and
  // affect only this second handle. With commits due every 10 rows, any step published before the
  // cut would show up as a changed guide.
  setenv("CATALOG_EPG_COMMIT_THRESHOLD", "10", 1);
  setenv("CATALOG_EPG_FLUSH_THRESHOLD", "5", 1);
  void* small_batches = table().catalog_epg_open(path_.c_str());
  unsetenv("CATALOG_EPG_COMMIT_THRESHOLD");
  unsetenv("CATALOG_EPG_FLUSH_THRESHOLD");
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_file(small_batches, cut.c_str(), 0, 0, true), 1);
  EXPECT_EQ(rows(), "kept@1000-2000:Old guide");
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_file(small_batches, (path_ + ".missing").c_str(), 0, 0, true), 1);
  // A search from position 0 that returns 0 means that the message starts with this text, whatever
  // path follows.
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("Cannot open file: ", 0), 0u);
  EXPECT_EQ(rows(), "kept@1000-2000:Old guide");
  table().catalog_epg_close(small_batches);
}

TEST_F(EpgIngestTest, LargeStreamedImportsKeepTheIndexesAsDefined) {
  // Enough programmes that the import drops the secondary indexes and builds
  // them again before it commits; a failure rolls them back with the guide.
  const auto indexes = [&] {
    // Compares the SQL of each index as well as its name, so one rebuilt with other columns is
    // noticed. Indexes that SQLite makes by itself have no SQL text and drop out.
    return one("SELECT group_concat(name || ':' || sql, ' | ') FROM (SELECT name, sql FROM sqlite_master "
               "WHERE type = 'index' AND tbl_name = 'events' ORDER BY name);");
  };
  const std::string defined = indexes();
  // The import's own connection settings are put back however it ends.
  const auto settings = [&] {
    // Both settings belong to a connection, so they must be read on the store's own and not
    // through another one.
    return content_testing::query_one(store().db, "PRAGMA temp_store;") + "," +
           content_testing::query_one(store().db, "PRAGMA mmap_size;");
  };
  const std::string usual = settings();
  // Without this, two empty lists of indexes would compare as equal and prove nothing.
  ASSERT_NE(defined.find("idx_events_time"), std::string::npos);
  std::string guide = xmltv_testing::generated_guide(80, 100, 1700000000);
  // A second copy of a slot replaces the first: the unique index stays.
  guide.insert(guide.find("</tv>"), "<programme channel=\"ch0.tv\" start=\"" + xmltv_testing::xmltv_stamp(1700000000) +
                                        "\"><title>Show 0-0 &amp; friends</title><desc>Again</desc></programme>\n");
  const std::string whole = file("large.xml", guide);
  // The second pass merges the same guide into the one just stored, so each row meets its earlier
  // copy.
  for (const bool clear : {true, false}) {
    ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, whole.c_str(), 0, 0, clear), 0)
        << table().zenthra_get_last_error();
    // 80 channels with 100 programmes each; the extra copy of the first slot adds no row, and its
    // description shows that the later one won.
    EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "8000") << clear;
    EXPECT_EQ(one("SELECT description FROM events WHERE epgChannelId = 'ch0.tv' AND startSec = 1700000000;"), "Again");
    EXPECT_EQ(indexes(), defined) << clear;
  }
  EXPECT_EQ(settings(), usual);
  const std::string before = rows();

  // Failing while reading (a gzip file cut short) and while writing (a row
  // the database refuses, after thousands were written).
  const std::string packed = gzip_test::gzip(guide);
  const std::string cut = file("large-cut.xml.gz", packed.substr(0, packed.size() * 3 / 4));
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, cut.c_str(), 0, 0, true), 1);
  EXPECT_EQ(indexes(), defined);
  // Compared as a truth value, so a mismatch does not print two texts of 8000 rows.
  EXPECT_TRUE(rows() == before);
  // ABORT undoes only the refused statement and leaves the transaction open, so the importer
  // itself has to roll back the rows written before it.
  ASSERT_EQ(sqlite3_exec(store().db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.title = 'Upper 70-3' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // A merging import must be undone in full as well, not only one that clears first.
  for (const bool clear : {true, false}) {
    EXPECT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, whole.c_str(), 0, 0, clear), 1) << clear;
    EXPECT_NE(std::string(table().zenthra_get_last_error()).find("refused"), std::string::npos)
        << table().zenthra_get_last_error();
    EXPECT_EQ(indexes(), defined) << clear;
    EXPECT_TRUE(rows() == before) << clear;
  }
  EXPECT_EQ(settings(), usual);
}

TEST_F(EpgIngestTest, StreamedPlainAndGzipFilesMatchTheInMemoryImport) {
  // The document reader takes only lower-case elements, the streaming reader
  // both forms; both read a description's CDATA and the text after it.
  const std::string guide = xmltv_testing::generated_guide(12, 30, 1700000000);
  ASSERT_EQ(ingest(guide, 0, 0, true), 0);
  // The guide holds 12 × 30 = 360 programmes. The 48 missing here are those in upper-case
  // elements, which the streaming import below does store.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "312");
  EXPECT_EQ(one("SELECT description FROM events WHERE title='Show 0-0 & friends';"), "About <0-0> caf\xC3\xA9");

  std::string expected;
  for (const std::string& name : {std::string("guide.xml"), std::string("guide.xml.gz")}) {
    // "guide.xml" has 9 characters, so only the longer gzip name passes.
    const bool packed = name.size() > 9;
    const std::string p = file(name, packed ? gzip_test::gzip(guide) : guide);
    ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, p.c_str(), 0, 0, true), 0)
        << table().zenthra_get_last_error();
    // The plain file sets the expected rows, and the gzip pass is then held against them.
    if (expected.empty()) expected = rows();
    EXPECT_TRUE(rows() == expected) << name;
    EXPECT_EQ(one("SELECT description FROM events WHERE title='Show 0-0 & friends';"), "About <0-0> caf\xC3\xA9");
    EXPECT_EQ(one("SELECT completed||','||channelCount||','||programCount FROM meta;"), "1,12,360");
  }
}

TEST_F(EpgIngestTest, ThresholdCommitsPublishInStepsButAGuideImportCommitsOnce) {
  store().commit_threshold = 2;
  store().begin_batch();
  std::vector<std::string> visible;
  for (int i = 0; i < 5; ++i) {
    store().insert_event("c", 100 + i, 200 + i, "t" + std::to_string(i), "");
    visible.push_back(one("SELECT COUNT(*) FROM events;"));
  }
  store().commit_batch();
  // The first row is pending, the second reaches the threshold and publishes both, and the pattern
  // repeats with the third and fourth. The fifth waits for commit_batch.
  EXPECT_EQ(visible, (std::vector<std::string>{"0", "2", "2", "4", "4"}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "5");

  // A guide import commits once, at the end, whether it replaces the guide
  // or only the programmes it covers: half a guide is never visible.
  std::string guide = "<tv>";
  for (int i = 0; i < 5; ++i) guide += programme("r", "start=\"" + std::to_string(1700000000 + i * 60) + "\"", "p");
  guide += "</tv>";
  const std::string p = file("five.xml", guide);
  int commits = 0;
  // The hook counts commits on the store's connection. Its result after the comma is 0, because
  // any other value would turn the commit into a rollback.
  sqlite3_commit_hook(store().db, [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  // The threshold of 2 still applies to this store, so step commits after the second and fourth
  // row would make this count higher than that of the clearing import.
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, p.c_str(), 0, 0, false), 0);
  const int merging = commits;
  commits = 0;
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, p.c_str(), 0, 0, true), 0);
  // The hook points at a local variable, so it must be gone before the test returns.
  sqlite3_commit_hook(store().db, nullptr, nullptr);
  EXPECT_EQ(merging, commits) << "threshold commits during a merging import";
  // The merging import left the five "c" rows beside the five new ones; the clearing import
  // removed them.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "5");
}

TEST_F(EpgIngestTest, SearchSeesEveryWriteAndNothingAfterAClear) {
  const int64_t now = now_sec();
  const auto xml = [&](const std::string& title) {
    return "<tv>" + programme("a", "start=\"" + std::to_string(now) + "\" stop=\"" + std::to_string(now + 3600) + "\"", title) +
           "</tv>";
  };
  // Searching before anything is stored means that a stale empty answer would show in the next
  // search.
  EXPECT_EQ(take(table().catalog_epg_search(handle_, "gardening", 10, 0)), "[]");
  ASSERT_EQ(ingest(xml("Gardening Hour"), 0, 0, false), 0);
  // A word's beginning is enough: "garden" finds "Gardening".
  EXPECT_NE(take(table().catalog_epg_search(handle_, "garden", 10, 0)).find("Gardening Hour"), std::string::npos);
  ASSERT_EQ(ingest(xml("Cooking Show"), 0, 0, true), 0);
  EXPECT_EQ(take(table().catalog_epg_search(handle_, "garden", 10, 0)), "[]");
  const std::string cooking = take(table().catalog_epg_search(handle_, "cook", 10, 0));
  // A programme without a description gives a JSON null, not an empty string.
  EXPECT_EQ(cooking, "[{\"start\":" + std::to_string(now) + ",\"end\":" + std::to_string(now + 3600) +
                         ",\"title\":\"Cooking Show\",\"description\":null,\"epg_channel_id\":\"a\"}]");
  // Written without an import, yet the next search must find it.
  add("b", now - 10, now + 10, "Cooking Late");
  EXPECT_NE(take(table().catalog_epg_search(handle_, "cook", 10, 0)).find("Cooking Late"), std::string::npos);
  // Ended a second ago, so search leaves it out although the row is stored.
  add("b", now - 100, now - 1, "Cooking Ended");
  EXPECT_EQ(take(table().catalog_epg_search(handle_, "ended", 10, 0)), "[]");
  // A query without any letters or digits gives an empty list, while a null query gives no text at
  // all.
  EXPECT_EQ(take(table().catalog_epg_search(handle_, " ( ) ", 10, 0)), "[]");
  EXPECT_EQ(table().catalog_epg_search(handle_, nullptr, 10, 0), nullptr);
}

TEST_F(EpgIngestTest, JsonAndSingleInserts) {
  EXPECT_EQ(table().catalog_epg_insert_events_json(handle_, "{}"), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Invalid events JSON array");
  EXPECT_EQ(table().catalog_epg_insert_events_json(handle_, "[]"), 0);
  // Only two of the five are stored. The numeric id, the missing start and the fractional start of
  // 1.5 drop their entries without failing the call.
  ASSERT_EQ(table().catalog_epg_insert_events_json(
                handle_, R"([{"epg_channel_id":"a","start":10},{"epg_channel_id":5,"start":1},{"epg_channel_id":"b"},)"
                         R"({"epg_channel_id":"C","start":-5,"end":7,"title":" T ","description":"  "},)"
                         R"({"epg_channel_id":"d","start":1.5}])"),
            0);
  // "a" has no end, so it takes its start of 10, and gets the default title. "C" is stored in
  // lower case with its negative start, a trimmed title and a blank description turned into NULL.
  EXPECT_EQ(one("SELECT group_concat(epgChannelId||startSec||endSec||title||ifnull(description,'NULL'),'|') FROM events;"),
            "a1010No TitleNULL|c-57TNULL");
  // The missing title is refused; a description may be null.
  EXPECT_EQ(table().catalog_epg_insert_event(handle_, "x", 1, 2, nullptr, nullptr), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Channel ID or title is null");
  EXPECT_EQ(table().catalog_epg_insert_event(nullptr, "x", 1, 2, "t", nullptr), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Store is null");
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_buffer(handle_, nullptr, 0, 0, 0, false), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "XMLTV data is null");
}

TEST_F(EpgIngestTest, Latin1AndBrokenGuidesStreamAsValidUtf8) {
  std::string guide = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>";
  // Bytes E9 and E8 are é and è in ISO-8859-1 and would be invalid if read as UTF-8.
  guide += "<programme channel=\"a\" start=\"1700000000\"><title>Caf\xE9 cr\xE8me";  // never closed
  // 1,228,800 spaces inside the open title, so the reader has to get past a very long text before
  // it meets the next programme.
  guide += std::string(1200 * 1024, ' ');
  // The surrogate comes out as the three bytes ED A0 80, hence three replacement characters in the
  // expected title. The byte FC becomes C3 BC.
  guide += "<programme channel=\"a\" start=\"1700003600\"><title>Na\xEFve &#xD800;</title><desc>\xFC</desc></programme></tv>";
  const std::string p = file("latin1.xml", guide);
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, p.c_str(), 0, 0, true), 0);
  // The reference to a surrogate is the XML reader's to decode; each byte
  // of what it gives that is no UTF-8 becomes U+FFFD.
  EXPECT_EQ(one("SELECT title||'|'||description FROM events;"),
            "Na\xC3\xAFve \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xC3\xBC");
  // The programme that was never closed is not stored, not even in part.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "1");
}

TEST_F(EpgIngestTest, UrlImportOfPlainAndGzipGuides) {
  const std::string guide = xmltv_testing::generated_guide(5, 20, 1700000000);
  testing_support::LoopbackHttpServer server([&](const testing_support::RecordedRequest& request) {
    if (request.target == "/guide.xml.gz") return testing_support::reply(200, gzip_test::gzip(guide), "application/gzip");
    if (request.target == "/guide.xml") return testing_support::reply(200, guide, "application/xml");
    // The error answer carries a well-formed empty guide, so an importer that ignored the status
    // would clear the stored one.
    return testing_support::reply(404, "<tv></tv>", "application/xml");
  });
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_url(handle_, server.url("/guide.xml.gz").c_str(), 0, 0, true), 0)
      << table().zenthra_get_last_error();
  // 5 channels with 20 programmes each.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "100");
  const std::string expected = rows();
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_url(handle_, server.url("/guide.xml").c_str(), 0, 0, true), 0);
  EXPECT_TRUE(rows() == expected);

  // An error answer is no guide: the stored one stays.
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_url(handle_, server.url("/missing.xml").c_str(), 0, 0, true), 1);
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("Failed to download XMLTV guide: ", 0), 0u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "100");
  // No temporary file is left beside the database.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".download-"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(table().catalog_epg_ingest_xmltv_url(nullptr, "http://127.0.0.1/", 0, 0, false), 1);
}

}  // namespace
}  // namespace epg_testing
