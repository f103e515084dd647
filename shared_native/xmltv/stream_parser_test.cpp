/*
 * Feeds guides to the streaming parser and checks that the outcome depends on the bytes alone, not
 * on where the chunks are cut. Some tests drive XmltvStreamParser directly and read its public
 * fields after finish(); the others go through the function table, where create, feed, finish and
 * destroy share one opaque pointer and results arrive in a callback with its user_data.
 * fed_in_pieces flattens a parse into strings, so that two runs compare with a single equality.
 */
#include "xmltv/stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_test_fixture.h"
#include "ingest/gzip_test_support.h"
#include "xmltv/xmltv_test_support.h"

namespace catalog::xmltv {
namespace {

using content_testing::table;
using content_testing::take;

// One row per programme in arrival order, then one summary row with the channel counts, so the
// result has one row more than there are programmes. A piece of 0 would never advance the loop; a
// piece of the guide's size or more gives a single feed.
std::vector<std::string> fed_in_pieces(const std::string& guide, size_t piece) {
  XmltvStreamParser parser;
  parser.collect_document = false;
  for (size_t at = 0; at < guide.size(); at += piece) parser.feed(std::string_view(guide).substr(at, piece));
  parser.finish();
  std::vector<std::string> rows;
  for (const auto& p : parser.pending_programmes) {
    rows.push_back(p.event_channel + "|" + std::to_string(p.event_start) + "|" + std::to_string(p.event_stop) + "|" +
                   p.title + "|" + p.description);
  }
  rows.push_back("channels=" + std::to_string(parser.channels_by_id.size()) +
                 " list=" + std::to_string(parser.channel_list.size()));
  // Text still held after finish() would mean that an element of a complete guide was never
  // consumed.
  EXPECT_TRUE(parser.text.empty()) << "piece " << piece;
  return rows;
}

TEST(XmltvStreamParser, WholeChunkedAndBytewiseFeedsAgree) {
  const std::string guide = xmltv_testing::generated_guide(30, 40, 1700000000);
  const auto whole = fed_in_pieces(guide, guide.size());
  // 30 channels with 40 programmes each give 1200 rows, and the summary row makes 1201. It is an
  // ASSERT because the lines below index into the rows.
  ASSERT_EQ(whole.size(), 30u * 40u + 1);
  EXPECT_EQ(whole.front(), "ch0.tv|1700000000|1700003600|Show 0-0 & friends|About <0-0> caf\xC3\xA9");
  // Programme 3 is one of the upper-case ones: it starts 3 * 3600 seconds after the first, at
  // 1700010800, and has no description, hence the empty last column.
  EXPECT_EQ(whole[3], "ch0.tv|1700010800|1700014400|Upper 0-3|");
  EXPECT_EQ(whole.back(), "channels=30 list=30");
  EXPECT_EQ(fed_in_pieces(guide, 65536), whole);
  // Single bytes cut inside each tag, reference and CDATA marker, and between the two bytes of the
  // accented letter.
  EXPECT_EQ(fed_in_pieces(guide, 1), whole);
  EXPECT_EQ(fed_in_pieces(guide, 7), whole);
}

TEST(XmltvStreamParser, UnclosedElementStaysWithinTheCapAndResyncs) {
  XmltvStreamParser parser;
  parser.collect_document = false;
  parser.feed("<tv><programme channel=\"broken\" start=\"1700000000\"><title>never closed");
  const std::string filler(64 * 1024, 'x');
  size_t peak = 0;
  for (int i = 0; i < 40; ++i) {
    parser.feed(filler);
    // Measured between feeds, so this is what the parser retains, not what it may hold briefly
    // during a call.
    peak = std::max(peak, parser.text.size());
  }
  // The end tags differ in case from their start tags and must still close them. The first
  // programme has to be found although the broken one before it never ended.
  parser.feed("<programme channel=\"ok\" start=\"1700000000\"><title>After</title></Programme>");
  parser.feed("<programme channel=\"ok\" start=\"1700003600\"><title>Next</title></PROGRAMME></tv>");
  parser.finish();
  // The 40 fillers add up to 2,621,440 bytes. The bound allows the cap plus two fillers, 131,072
  // bytes, since a chunk arrives whole before anything can be dropped.
  EXPECT_LE(peak, kMaxOpenElementBytes + 2 * filler.size());
  EXPECT_EQ(parser.dropped_open_elements, 1u);
  ASSERT_EQ(parser.pending_programmes.size(), 2u);
  EXPECT_EQ(parser.pending_programmes[0].title, "After");
  EXPECT_EQ(parser.pending_programmes[1].title, "Next");
}

TEST(XmltvStreamParser, RegistryKeepsFirstEntryAndListsDeclarations) {
  XmltvStreamParser parser;
  parser.feed(R"(<tv><programme channel="a" start="1700000000"><title>P</title></programme>)"
              R"(<channel id="a"><display-name>Declared</display-name></channel>)"
              R"(<channel id="a"><display-name>Again</display-name></channel></tv>)");
  parser.finish();
  // The programme comes first and registers "a" under its own id as the name. Neither later
  // declaration replaces that entry, yet both are counted in channel_list.
  EXPECT_EQ(parser.channels_by_id.at("a").name, "a");
  EXPECT_EQ(parser.channel_list.size(), 2u);
}

// Copies the document into a string of its own, so the tests may read it after the parser is
// destroyed. The 42 is an arbitrary mark by which finish() can be seen to pass the callback's
// answer on.
int32_t keep_document(const char* document, void* user_data) {
  static_cast<std::vector<std::string>*>(user_data)->push_back(document);
  return 42;
}

// What real guides carry: a bad character in a text costs at most the text
// after it, never the programme; a programme without a stop keeps its start.
TEST(XmltvStreamParser, BadCharactersAndAMissingStopKeepTheirProgramme) {
  // A bare '<' ends its text, so "5 < 6" leaves "5" after trimming, while "&#0;" disappears and
  // the text after it survives. In the last case the damaged title must not swallow the
  // description. A missing stop shows up as a stop equal to the start.
  const struct {
    const char* attributes;
    const char* texts;
    const char* row;
  } cases[] = {
      {R"(start="1700000000" stop="1700003600")", "<title>Derby</title><desc>Form guide: 5 < 6 goals</desc>",
       "c|1700000000|1700003600|Derby|Form guide: 5"},
      {R"(start="1700000000" stop="1700003600")", "<title>&#0;Late Show</title>",
       "c|1700000000|1700003600|Late Show|"},
      {R"(start="1700000000")", "<title>No stop</title>", "c|1700000000|1700000000|No stop|"},
      {R"(start="1700000000")", "<title>5 < 6</title><desc>&#0;x</desc>", "c|1700000000|1700000000|5|x"},
  };
  for (const auto& c : cases) {
    const std::string guide = std::string("<tv><programme channel=\"c\" ") + c.attributes + ">" + c.texts +
                              "</programme></tv>";
    const auto rows = fed_in_pieces(guide, guide.size());
    // One programme and the summary row; if the programme were lost, rows[0] would be the summary.
    ASSERT_EQ(rows.size(), 2u) << guide;
    EXPECT_EQ(rows[0], c.row) << guide;
    // Three bytes are fewer than the four of "&#0;", so that reference is always split between
    // feeds.
    EXPECT_EQ(fed_in_pieces(guide, 3), rows);
  }
}

TEST(XmltvStreamParser, TableCollectsOneDocument) {
  std::vector<std::string> documents;
  EXPECT_EQ(table().zenthra_xmltv_parser_create(nullptr, nullptr), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Callback is null");
  void* parser = table().zenthra_xmltv_parser_create(keep_document, &documents);
  ASSERT_NE(parser, nullptr);
  // A length of -1 has the text measured up to its terminating zero. The chunk stops inside
  // "</channel>", which the next full chunk completes.
  EXPECT_EQ(table().zenthra_xmltv_parser_feed(parser, "<tv><channel id=\"c\"><display-name>C</display-name></cha", -1), 0);
  // An empty chunk is answered with 1 but leaves no error message, so the return value alone does
  // not tell a caller that something went wrong.
  EXPECT_EQ(table().zenthra_xmltv_parser_feed(parser, "x", 0), 1);
  EXPECT_EQ(table().zenthra_get_last_error(), nullptr);
  table().zenthra_xmltv_parser_feed(parser,
                                    "nnel><programme channel=\"c\" start=\"1700003600\"><title>Two</title></programme>"
                                    "<programme channel=\"c\" start=\"1700000000\"><title>One</title></programme></tv>",
                                    -1);
  EXPECT_EQ(table().zenthra_xmltv_parser_finish(parser), 42);
  // A second finish() calls the callback again with the same document, hence two equal entries.
  EXPECT_EQ(table().zenthra_xmltv_parser_finish(parser), 42);
  table().zenthra_xmltv_parser_destroy(parser);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0], documents[1]);
  // "One" was fed second but starts earlier, so the document lists it first.
  EXPECT_NE(documents[0].find(R"("c":[{"start":1700000000,"stop":1700000000,"title":"One")"), std::string::npos)
      << documents[0];
  EXPECT_NE(documents[0].find(R"("metadata":{"channel_count":1,"programme_count":2,)"), std::string::npos);
  EXPECT_EQ(table().zenthra_xmltv_parser_feed(nullptr, "x", 1), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Parser is null");
}

struct Collected {
  std::string text;
  int calls = 0;
};

// Appends by size, not up to a terminating zero. Only the first call answers 7, which shows
// whether an answer outlives the calls after it.
int32_t collect_chunk(const char* data, uint64_t size, void* user_data) {
  auto* collected = static_cast<Collected*>(user_data);
  collected->text.append(data, size);
  ++collected->calls;
  return collected->calls == 1 ? 7 : 0;  // a later 0 does not hide the earlier answer
}

TEST(XmltvFileSlot, GzipFileArrivesInflatedInPieces) {
  gzip_test::TempFolder folder;
  const std::string guide = xmltv_testing::generated_guide(20, 40, 1700000000);
  const std::string path = folder.write("guide.xml.gz", gzip_test::gzip(guide));
  Collected collected;
  EXPECT_EQ(table().zenthra_parse_xmltv_file(path.c_str(), collect_chunk, &collected), 7);
  EXPECT_EQ(collected.text, guide);
  // More than one call proves that the file was not handed over as one block.
  EXPECT_GT(collected.calls, 1);
  EXPECT_EQ(table().zenthra_parse_xmltv_file(folder.path("none.xml").c_str(), collect_chunk, &collected), 1);
  // rfind with position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("Cannot open file: ", 0), 0u);
  EXPECT_EQ(table().zenthra_parse_xmltv_file(path.c_str(), nullptr, nullptr), 1);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Callback is null");
}

}  // namespace
}  // namespace catalog::xmltv
