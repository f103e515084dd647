/*
 * Drives the HDHomeRun line-up ingest through the function table, from JSON text and from a file,
 * and checks the outcome with SQL. The tests cover which entries become channels, how ids and
 * duplicates behave, and that a failing or empty line-up leaves the published channels alone. Most
 * results are read through channels(), which sees only the generation the provider currently
 * publishes.
 */
#include <gtest/gtest.h>

#include "ingest/ingest_test_support.h"
#include "ingest/stable_stream_id.h"

using namespace content_testing;

namespace {

class LineupIngest : public ingest_testing::IngestTest {
 protected:
  void ingest(const std::string& json) {
    // The length -1 makes the slot measure the text up to its NUL.
    table().catalog_content_ingest_hdhomerun_lineup(handle_, provider_, json.c_str(), -1);
  }
  // One "name/number/epg id" per visible channel, ordered by name and joined with "|".
  std::string channels() {
    return visible("channels", "t.name || '/' || t.channel_number || '/' || t.epg_id", "live_generation");
  }
};

TEST_F(LineupIngest, EntriesBecomeChannelsOfOneCategory) {
  ingest(R"([{"GuideNumber":"5.1","GuideName":"KQED","URL":"http://127.0.0.1/auto/v5.1","HD":1},
             {"GuideName":"NoNumber","URL":"http://127.0.0.1/auto/x"},
             {"GuideNumber":"7","GuideName":"NoUrl"},
             {"GuideNumber":"8","URL":"http://127.0.0.1/auto/v8"},
             42, null,
             {"GuideNumber":"9","GuideName":"Same","URL":"http://127.0.0.1/a"},
             {"GuideNumber":"9","GuideName":"Same","URL":"http://127.0.0.1/b"},
             {"GuideNumber":"9","GuideName":"Other","URL":"http://127.0.0.1/c"}])");
  EXPECT_EQ(last_error(), "");
  // Of the nine entries, two lack a URL or a name and two are not objects, which leaves five. The
  // two called Same end as one row, so four are seen.
  EXPECT_EQ(channels(), "KQED/5.1/5.1|NoNumber//|Other/9/9|Same/9/9");
  // The later of the two duplicates replaced the earlier one.
  EXPECT_EQ(one("SELECT stream_url FROM channels WHERE name = 'Same';"), "http://127.0.0.1/b");
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'KQED';"),
            std::to_string(catalog::parsers::stable_stream_id("5.1")));
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'NoNumber';"),
            std::to_string(catalog::parsers::stable_stream_id("NoNumber")));
  // Same and Other share the number 9 and so the id, yet both rows exist: stream_id alone is not a
  // unique key.
  EXPECT_EQ(one("SELECT count(DISTINCT stream_id) FROM channels WHERE channel_number = '9';"), "1");
  EXPECT_EQ(one("SELECT group_concat(type || ':' || source_id || ':' || name) FROM categories;"), "live:live:Live TV");
  // Fields the line-up does not supply keep the defaults of ChannelRow.
  EXPECT_EQ(one("SELECT count(*) FROM channels WHERE category_id != (SELECT id FROM categories) OR logo != '' "
                "OR tv_archive != 0 OR tv_archive_duration != 0;"),
            "0");
  // Same line-up again: the same ids, one category.
  const std::string ids = one("SELECT group_concat(stream_id) FROM (SELECT stream_id FROM channels ORDER BY name);");
  ingest(R"([{"GuideNumber":"5.1","GuideName":"KQED","URL":"http://127.0.0.1/auto/v5.1"}])");
  // Limited to generation 2, because rows of the first ingest may still be in the table.
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'KQED' AND generation = 2;"),
            std::to_string(catalog::parsers::stable_stream_id("5.1")));
  EXPECT_EQ(one("SELECT count(*) FROM categories;"), "1");
}

TEST_F(LineupIngest, NonStringMemberFailsAndKeepsTheLineup) {
  ingest(R"([{"GuideNumber":"2","GuideName":"Kept","URL":"http://127.0.0.1/2"}])");
  // The number 5 is not a string, and that fails the whole ingest.
  ingest(R"([{"GuideNumber":5,"GuideName":"New","URL":"http://127.0.0.1/5"}])");
  EXPECT_EQ(last_error(), "INCORRECT_TYPE: The JSON element does not have the requested type.");
  EXPECT_EQ(channels(), "Kept/2/2");
  EXPECT_EQ(counter("live_generation"), 1);
  // The type error is thrown before the entry is inserted, so generation 2 has no rows.
  EXPECT_EQ(generations("channels"), "1");
}

TEST_F(LineupIngest, EmptyOrInvalidLineups) {
  ingest(R"({"not":"a lineup"})");  // a new provider: an empty generation is published
  EXPECT_EQ(counter("live_generation"), 1);
  ingest(R"([{"GuideNumber":"2","GuideName":"Kept","URL":"http://127.0.0.1/2"}])");
  // The counter stands at 2 after the line-up above. Once the provider has channels, a result of
  // zero rows publishes nothing, whether the input is empty, malformed or without a usable entry.
  for (const char* source : {"[]", "{}", "not json", "[{\"GuideName\":\"NoUrl\"}]"}) {
    SCOPED_TRACE(source);
    ingest(source);
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(counter("live_generation"), 2);
    EXPECT_EQ(channels(), "Kept/2/2");
  }
}

TEST_F(LineupIngest, FromFileAndMissingFile) {
  gzip_test::TempFolder folder;
  // Gzip data under a .gz name, so this also covers unpacking on the way in.
  const std::string path =
      folder.write("lineup.json.gz", gzip_test::gzip(R"([{"GuideNumber":"3","GuideName":"Z","URL":"http://h/3"}])"));
  table().catalog_content_ingest_hdhomerun_lineup_from_file(handle_, provider_, path.c_str());
  EXPECT_EQ(channels(), "Z/3/3");
  const std::string missing = folder.path("missing.json");
  table().catalog_content_ingest_hdhomerun_lineup_from_file(handle_, provider_, missing.c_str());
  // The error names the full path, and the channels of the first file stay visible.
  EXPECT_EQ(last_error(), "Cannot open file: " + missing);
  EXPECT_EQ(channels(), "Z/3/3");
}

}  // namespace
