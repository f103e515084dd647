/*
 * Runs Xtream answers through the ingest slots and compares the rows that become visible, once
 * with the whole text in memory (DOM) and once streamed from a file. The fixture's ingest picks
 * the slot, and rows reads the result back as one '|'-joined string. Most checks load a known
 * catalogue first, so a failing answer can be told apart from one that wrote nothing. The
 * remaining tests cover category rows shared with items, gzip files, the switch that turns
 * streaming off, and an unsigned id out of range.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ingest/ingest_test_support.h"

using namespace content_testing;

namespace {

enum class Reading { kDom, kStream };
enum class Kind { kLive, kVod, kSeries };

// The columns text is an SQL expression over the alias t, so the query it goes into must name the
// table t. Its order fixes the order of fields in the expected strings below, and SQLite's ||
// turns the whole text into NULL if one column is NULL.
struct KindColumns {
  const char* table;
  const char* counter;
  const char* columns;
};
KindColumns columns_of(Kind kind) {
  switch (kind) {
    case Kind::kLive:
      return {"channels", "live_generation",
              "t.name||'|'||t.logo||'|'||t.epg_id||'|'||t.channel_number||'|'||t.stream_id||'|'||t.tv_archive||'|'||"
              "t.tv_archive_duration"};
    case Kind::kVod:
      return {"vod", "vod_generation",
              "t.name||'|'||t.logo||'|'||t.container_extension||'|'||t.rating||'|'||t.added_time||'|'||t.stream_id"};
    case Kind::kSeries:
      return {"series", "series_generation",
              "t.name||'|'||t.series_id||'|'||t.cover||'|'||t.rating||'|'||t.last_modified"};
  }
  // Reached only for a value outside the enum; the pointers are then null.
  return {};
}

class XtreamIngest : public ingest_testing::IngestTest {
 protected:
  // The slots' answers are dropped here, so a test sees success or failure only through rows,
  // counters and last_error.
  void ingest(Reading reading, Kind kind, const std::string& json) {
    const auto& t = table();
    if (reading == Reading::kDom) {
      auto slot = kind == Kind::kLive  ? t.catalog_content_ingest_xtream_live
                  : kind == Kind::kVod ? t.catalog_content_ingest_xtream_vod
                                       : t.catalog_content_ingest_xtream_series;
      slot(handle_, provider_, json.data(), static_cast<int32_t>(json.size()));
      return;
    }
    // The counter gives each answer of a test its own file name (answer1.json, answer2.json), so a
    // later answer does not overwrite an earlier one. The category files of the second test draw
    // on the same counter.
    const std::string path = folder_.write("answer" + std::to_string(++files_) + ".json", json);
    auto slot = kind == Kind::kLive  ? t.catalog_content_ingest_xtream_live_from_file
                : kind == Kind::kVod ? t.catalog_content_ingest_xtream_vod_from_file
                                     : t.catalog_content_ingest_xtream_series_from_file;
    slot(handle_, provider_, path.c_str());
  }
  std::string rows(Kind kind) {
    const KindColumns c = columns_of(kind);
    return visible(c.table, c.columns, c.counter);
  }

  gzip_test::TempFolder folder_;
  int files_ = 0;
};

// Each case runs in both readings, and the stream column records where they differ on purpose. The
// integer name 5 becomes "5" in the DOM reading, but is ignored when streamed, which leaves that
// item nameless and drops it. The archive text " 1" gives 1 in the DOM reading and 0 when
// streamed.
TEST_F(XtreamIngest, BothReadingsOfOneCaseTable) {
  const struct {
    const char* name;
    Kind kind;
    std::string json;
    // Fields of all rows run together with '|' in the order of columns_of, so "A|i|e|12|5|1|7" is
    // one live row. The word "kept" means the earlier catalogue must still be visible.
    std::string dom;
    std::string stream;  // "=" when the same as dom
  } cases[] = {
      {"live row", Kind::kLive,
       R"([{"name":"A","stream_icon":"i","epg_channel_id":"e","num":12,"stream_id":5,"category_id":"3",
            "tv_archive":1,"tv_archive_duration":"7 days","extra":{"name":"nested"}}])",
       "A|i|e|12|5|1|7", "="},
      {"number texts", Kind::kLive, R"([{"name":"B","num":"12","stream_id":"12abc"},{"name":"C","num":1.5}])",
       "B|||12|12|0|0|C||||0|0|0", "="},
      {"archive text with a blank", Kind::kLive, R"([{"name":"D","tv_archive":" 1"}])", "D||||0|1|0", "D||||0|0|0"},
      {"name as integer", Kind::kLive, R"([{"name":5,"stream_id":1},{"name":"E","stream_id":2}])",
       "5||||1|0|0|E||||2|0|0", "E||||2|0|0"},
      {"non-objects and nameless items", Kind::kLive, R"([null,42,"x",[1],{"stream_id":1},{"name":"F"}])", "F||||0|0|0",
       "="},
      {"ratings", Kind::kVod,
       R"([{"name":"R1","rating":7},{"name":"R2","rating":7.5},{"name":"R3","rating":"7.5"},
           {"name":"R4","rating":"8/10"},{"name":"R5","rating":null},{"name":"R6","rating":""}])",
       "R1|||7.0|0|0|R2|||7.5|0|0|R3|||7.5|0|0|R4|||8.0|0|0|R5|||0.0|0|0|R6|||0.0|0|0", "="},
      {"logo order", Kind::kVod,
       R"([{"name":"L1","logo":"x","stream_icon":""},{"name":"L2","stream_icon":"","logo":"y",
           "container_extension":"mkv","added":"1700000000","stream_id":9}])",
       "L1|x||0.0|0|0|L2|y|mkv|0.0|1700000000|9", "L1|||0.0|0|0|L2|y|mkv|0.0|1700000000|9"},
      {"series ids", Kind::kSeries,
       R"([{"name":"S1","series_id":"77","stream_id":55},{"name":"S2","stream_id":55,"id":9},
           {"name":"S3","id":9,"stream_id":55},{"name":"S4","id":9,"cover":"c","rating":"4.5","last_modified":12}])",
       "S1|77||0.0|0|S2|55||0.0|0|S3|55||0.0|0|S4|9|c|4.5|12", "S1|77||0.0|0|S2|55||0.0|0|S3|9||0.0|0|S4|9|c|4.5|12"},
      {"byte-order mark", Kind::kLive, "\xEF\xBB\xBF[{\"name\":\"G\"}]", "G||||0|0|0", "kept"},
      {"top-level object", Kind::kLive, R"({"user_info":{"auth":0}})", "kept", "="},
      {"cut off", Kind::kLive, R"([{"name":"H1"},{"name":"H2"},{"na)", "kept", "="},
      {"id beyond 64 bits", Kind::kLive, R"([{"name":"I","stream_id":99999999999999999999}])", "kept", "="},
      {"deep nesting", Kind::kLive, "[{\"name\":\"J\",\"x\":" + std::string(600, '[') + std::string(600, ']') + "}]",
       "J||||0|0|0", "kept"},
  };
  for (const Reading reading : {Reading::kDom, Reading::kStream}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reading == Reading::kDom ? " (whole text)" : " (streamed)"));
      // A provider for each pair of case and reading starts with no rows, so its generations count
      // from 1 whatever ran before.
      provider_ = provider(std::string(c.name) + std::to_string(static_cast<int>(reading)));
      // A previous catalogue that a failing or empty answer must leave alone.
      ingest(Reading::kDom, c.kind, R"([{"name":"old","stream_id":1,"series_id":"1"}])");
      const std::string previous = rows(c.kind);
      ingest(reading, c.kind, c.json);
      std::string expected = reading == Reading::kStream && c.stream != "=" ? c.stream : c.dom;
      // Resolved after the choice between dom and stream, because either column may say "kept".
      if (expected == "kept") expected = previous;
      EXPECT_EQ(rows(c.kind), expected);
      // Autocommit being on shows that no transaction was left open, also after an answer that
      // failed midway.
      EXPECT_TRUE(sqlite3_get_autocommit(store().db));
      const KindColumns k = columns_of(c.kind);
      // An unchanged catalogue must still be at generation 1, while a replaced one adds generation
      // 2. The test tells the two apart by comparing rows, so a new case must not expect exactly
      // the row of the "old" item.
      EXPECT_EQ(generations(k.table), expected == previous ? "1" : "1,2");
    }
  }
}

// An item may arrive before its category. The row made for it must then be the one the category
// answer renames, not a second one. Of the four entries in the answer, the one with an empty id
// and the one without an id are skipped, and "6" takes its id as its name.
TEST_F(XtreamIngest, CategoriesAndItemsShareRows) {
  const std::string answer = R"([{"category_id":5,"category_name":"Movies"},{"category_id":""},{"category_name":"x"},
                                 {"category_id":"6"}])";
  for (const Reading reading : {Reading::kDom, Reading::kStream}) {
    SCOPED_TRACE(reading == Reading::kDom ? "whole text" : "streamed");
    provider_ = provider(reading == Reading::kDom ? "dom" : "stream");
    ingest(reading, Kind::kVod, R"([{"name":"M","category_id":"5"}])");
    // Only the item has been loaded so far, so the category's name is still its id, "5".
    const std::string placeholder =
        one("SELECT name FROM categories WHERE provider_id = " + std::to_string(provider_) + ";");
    EXPECT_EQ(placeholder, "5");
    auto ingest_categories = [&](const std::string& json) {
      if (reading == Reading::kDom) {
        // Here -1 stands in place of a length, so the text has to end with a null character, which
        // c_str provides.
        table().catalog_content_ingest_xtream_categories(handle_, provider_, "vod", json.c_str(), -1);
      } else {
        const std::string path = folder_.write("cats" + std::to_string(++files_) + ".json.gz", gzip_test::gzip(json));
        table().catalog_content_ingest_xtream_categories_from_file(handle_, provider_, "vod", path.c_str());
      }
    };
    ingest_categories(answer);
    ingest_categories(R"([{"category_id":"5"}])");  // no name of its own: the name stays
    EXPECT_EQ(one("SELECT group_concat(source_id || '=' || name, ' ') FROM (SELECT * FROM categories WHERE "
                  "provider_id = " +
                  std::to_string(provider_) + " ORDER BY source_id);"),
              "5=Movies 6=6");
    // Looks the name up through the item's category_id, which proves that the item still points at
    // the renamed row.
    EXPECT_EQ(visible("vod", "(SELECT name FROM categories c WHERE c.id = t.category_id)", "vod_generation"), "Movies");
  }
}

// The plain DOM load sets the expected rows; the same answer as a gzip file must then give them
// again, with streaming on and off. The counter goes 1, 2, 3 with these three loads and must stay
// at 3 for the missing file.
TEST_F(XtreamIngest, FilesGzipAndWholeFileSwitch) {
  std::string answer = "[";
  // The noisy plot texts make the answer large and hard to compress, and i % 5 spreads the items
  // over five categories.
  for (int i = 0; i < 4000; ++i) {
    answer += std::string(i ? "," : "") + R"({"name":"N)" + std::to_string(i) + R"(","stream_id":)" +
              std::to_string(i) + R"(,"category_id":")" + std::to_string(i % 5) + R"(","plot":")" +
              gzip_test::noisy_text(30, i) + "\"}";
  }
  answer += "]";
  ingest(Reading::kDom, Kind::kVod, answer);
  const std::string expected = rows(Kind::kVod);
  const std::string gz = folder_.write("vod.json.gz", gzip_test::gzip(answer));
  table().catalog_content_ingest_xtream_vod_from_file(handle_, provider_, gz.c_str());
  EXPECT_EQ(counter("vod_generation"), 2);
  EXPECT_EQ(rows(Kind::kVod), expected);
  // The variable belongs to the whole process, so it is removed right after the call to keep later
  // ingests on the default path.
  setenv("CATALOG_XTREAM_YAJL_STREAMING", "0", 1);
  table().catalog_content_ingest_xtream_vod_from_file(handle_, provider_, gz.c_str());
  unsetenv("CATALOG_XTREAM_YAJL_STREAMING");
  EXPECT_EQ(counter("vod_generation"), 3);
  EXPECT_EQ(rows(Kind::kVod), expected);
  const std::string missing = folder_.path("missing.json");
  table().catalog_content_ingest_xtream_vod_from_file(handle_, provider_, missing.c_str());
  EXPECT_EQ(counter("vod_generation"), 3);
  // Checked last, so it also covers the failed ingest of the missing file: no key may stay behind.
  EXPECT_TRUE(store().ingest_keys.empty());
}

// 10000000000000000000 is above INT64_MAX but fits in 64 unsigned bits, so the text itself parses
// and the error comes from reading the id. One such id rejects the entire answer, and the old row
// stays.
TEST_F(XtreamIngest, UnsignedIdAboveRangeFailsTheWholeText) {
  ingest(Reading::kDom, Kind::kVod, R"([{"name":"old","stream_id":1}])");
  ingest(Reading::kDom, Kind::kVod, R"([{"name":"new","stream_id":10000000000000000000}])");
  EXPECT_EQ(last_error(),
            "NUMBER_OUT_OF_RANGE: The JSON number is too large or too small to fit within the requested type.");
  EXPECT_EQ(rows(Kind::kVod), "old|||0.0|0|1");
  EXPECT_TRUE(sqlite3_get_autocommit(store().db));
}

}  // namespace
