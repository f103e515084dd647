/*
 * Tests guide reading through the function table rather than by calling parse_xmltv directly. Most
 * checks look for fragments of the JSON, because the order of channels in it is not defined;
 * failures are checked as a null result plus the last error text.
 */
#include "xmltv/document_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "content/content_test_fixture.h"

namespace catalog::xmltv {
namespace {

using content_testing::table;
using content_testing::take;

// Each oddity here serves a check: channel "b" is declared twice, the programmes of "a" stand in
// reverse order, one programme has no start and an undeclared channel, and one has no stop.
const char* kGuide = R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="a"><display-name lang="de">Erste</display-name><display-name>First</display-name>
    <icon src="http://127.0.0.1/a.png"/></channel>
  <channel id="b"><display-name>Bee</display-name></channel>
  <channel id="b"><display-name>Bee two</display-name></channel>
  <programme channel="a" start="1700003600" stop="1700007200"><title>Second</title>
    <episode-num system="xmltv_ns">0.4/12.0/1</episode-num><category>News</category></programme>
  <programme channel="a" start="1700000000" stop="1700003600"><title>First &amp; best</title><desc>D</desc></programme>
  <programme channel="undeclared" stop="1700003600"><title>No start</title></programme>
  <programme channel="b" start="1700000000"><title>No stop</title></programme>
</tv>)";

TEST(XmltvDocument, ChannelsProgrammesAndMetadata) {
  const std::string out = take(table().zenthra_parse_xmltv(kGuide, -1));
  // The first display-name is taken, whatever its language.
  EXPECT_NE(out.find(R"("a":{"id":"a","name":"Erste","icon":"http://127.0.0.1/a.png"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("b":{"id":"b","name":"Bee two","icon":null})"), std::string::npos);
  EXPECT_NE(out.find(R"("undeclared":{"id":"undeclared","name":"undeclared","icon":null})"), std::string::npos);
  // Sorted by start, unlike the guide. Episode numbers in xmltv_ns count from 0, so "0.4/12.0/1"
  // is season 1, episode 5.
  EXPECT_NE(out.find(R"("a":[{"start":1700000000,"stop":1700003600,"title":"First & best","description":"D",)"
                     R"("category":null,"icon":null,"episode":null},{"start":1700003600,"stop":1700007200,)"
                     R"("title":"Second","description":null,"category":"News","icon":null,"episode":"S1E5"}])"),
            std::string::npos);
  EXPECT_NE(out.find(R"("b":[{"start":1700000000,"stop":1700000000,"title":"No stop")"), std::string::npos);
  // The programme without a start is not counted, yet its channel is, which makes three of each.
  // The end is the latest stop, 1700007200.
  EXPECT_NE(out.find(R"("metadata":{"channel_count":3,"programme_count":3,)"
                     R"("date_range":{"start":1700000000,"end":1700007200}})"),
            std::string::npos);
}

TEST(XmltvDocument, FilterAndWindow) {
  // Bounds touch: the programme ending at the window start and the one starting at its end pass.
  std::string out = take(table().zenthra_parse_xmltv_filtered(kGuide, -1, R"(["a",5])", 1700003600, 1700003600));
  // The 5 in the filter is no string and is passed over, while "a" beside it still applies.
  EXPECT_EQ(out.find(R"("b":)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("programme_count":2)"), std::string::npos);
  // One second later the programme ending at 1700003600 falls out; the end bound of 0 is open.
  out = take(table().zenthra_parse_xmltv_filtered(kGuide, -1, R"(["a"])", 1700003601, 0));
  EXPECT_NE(out.find(R"("programme_count":1)"), std::string::npos);
  // None of these yields a channel id, so the filter stays empty and lets every channel through.
  for (const char* no_filter : {"", "[]", "not json", "{}"}) {
    out = take(table().zenthra_parse_xmltv_filtered(kGuide, -1, no_filter, 0, 0));
    EXPECT_NE(out.find(R"("programme_count":3)"), std::string::npos) << no_filter;
  }
  // The window opens after the last stop, so no programme is left to give a range.
  out = take(table().zenthra_parse_xmltv_filtered(kGuide, -1, "[]", 1900000000, 0));
  EXPECT_NE(out.find(R"("date_range":{"start":0,"end":0})"), std::string::npos);
}

TEST(XmltvDocument, FailuresReportTheirText) {
  EXPECT_EQ(table().zenthra_parse_xmltv(nullptr, 0), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Input data is null");
  EXPECT_EQ(table().zenthra_parse_xmltv("", 0), nullptr);
  // Compared by prefix, as the rest is pugixml's own description.
  EXPECT_EQ(std::string(table().zenthra_get_last_error()).rfind("XML parse error: ", 0), 0u);
  // Well-formed XML, so it gets past the parser and fails at the root lookup.
  EXPECT_EQ(table().zenthra_parse_xmltv("<guide/>", -1), nullptr);
  EXPECT_STREQ(table().zenthra_get_last_error(), "Invalid XMLTV: no <tv> root element");
}

// Byte A4 is the euro sign in ISO-8859-15 but the currency sign in ISO-8859-1, so the expected E2
// 82 AC shows that the declared encoding was followed.
TEST(XmltvDocument, Latin1GuideGivesUtf8) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><tv><programme channel=\"a\" start=\"1700000000\">"
      "<title>Caf\xE9 \xA4</title></programme></tv>";
  const std::string out = take(table().zenthra_parse_xmltv(latin1.c_str(), -1));
  EXPECT_NE(out.find("\"title\":\"Caf\xC3\xA9 \xE2\x82\xAC\""), std::string::npos) << out;
}

}  // namespace
}  // namespace catalog::xmltv
