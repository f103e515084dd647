#include "xmltv/element_text.h"

#include <gtest/gtest.h>

#include "xmltv/programme_element_reader.h"

namespace catalog::xmltv {
namespace {

// The title as the quick reading gives it, or "<xml>" when it leaves the
// element to the XML reader.
std::string title_of(std::string_view body) {
  std::string out;
  return read_plain_element_text(body, kTitleTags, out) ? out : "<xml>";
}

TEST(ElementText, PlainTextIsDecodedOnceAndTheRestGoesToTheXmlReader) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<title>  Plain  text </title>", "  Plain  text "},
      {"<title>A &amp; B &lt;C&gt; &quot;q&quot; &apos;</title>", "A & B <C> \"q\" '"},
      {"<title>&#65;&#x42;&#x20AC;</title>", "AB\xE2\x82\xAC"},
      {"<title>&amp;lt;b&amp;gt; &amp;#39;</title>", "&lt;b&gt; &#39;"},
      {"<title>one\r\ntwo\rthree</title>", "one\ntwo\nthree"},
      {"<title> \n\t</title>", ""},
      {"<TITLE>X</TITLE>", "X"},
      {"<Title>X</Title>", ""},
      {"<TITLE>upper</TITLE><title>lower</title>", "lower"},
      {"<title>open only", ""},
      {"<title/>", ""},
      {"<title>X</TITLE>", "X"},
      // The first character data only: text before markup, else CDATA.
      {"<title><![CDATA[<raw> &amp;]]> after</title>", "<raw> &amp;"},
      {"<title> \n<![CDATA[a\r\nb]]></title>", "a\nb"},
      {"<title>one<br/>two</title>", "one"},
      {"<title>A<!-- note -->B</title>", "A"},
      // Markup and references the XML reader must judge.
      {"<title><b>x</b>y</title>", "<xml>"},
      {"<title><![CDATA[open</title>", "<xml>"},
      {"<title>AT&T Sports</title>", "<xml>"},
      {"<title>&bogus;</title>", "<xml>"},
      {"<title>&#0;</title>", "<xml>"},
      {"<title>&#xD800;</title>", "<xml>"},
      {"<title>&#X41;</title>", "<xml>"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.body), c.expected) << c.body;
}

TEST(ProgrammeElement, QuickPathScanAndFullParse) {
  std::string scratch;
  const TimeWindow open;
  auto r = read_programme_element(
      R"(<programme channel="x" start="1700000000" stop="1700003600"><title>T</title><desc>D</desc></programme>)",
      open, scratch);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->event_channel, "x");
  EXPECT_EQ(r->event_stop, 1700003600);
  EXPECT_EQ(r->description, "D");

  r = read_programme_element("<programme\tchannel = 'y' start_timestamp=\"1700000000\"><title>T</title></programme>",
                             open, scratch);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->channel, "y");
  EXPECT_EQ(r->stop, 1700000000);

  // Content that decodes to nothing goes through the XML reader, which keeps the blank.
  r = read_programme_element(R"(<programme channel="a&amp;b" start="1700000000"><title><![CDATA[ ]]></title></programme>)",
                             open, scratch);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, " ");
  EXPECT_EQ(r->channel, "a&b");

  EXPECT_FALSE(read_programme_element(R"(<programme start="1700000000"><title>T</title></programme>)", open, scratch));
  EXPECT_FALSE(read_programme_element(R"(<programme channel="x" start="soon"></programme>)", open, scratch));

  const TimeWindow window{1700000000, 24, 48};
  const auto with_stop = [&](int64_t start, int64_t stop) {
    const std::string e = "<programme channel=\"x\" start=\"" + std::to_string(start) + "\" stop=\"" +
                          std::to_string(stop) + "\"></programme>";
    return read_programme_element(e, window, scratch).has_value();
  };
  EXPECT_TRUE(with_stop(1699900000, 1699913600));
  EXPECT_FALSE(with_stop(1699900000, 1699913599));
  EXPECT_TRUE(with_stop(1700172800, 1700176400));
  EXPECT_FALSE(with_stop(1700172801, 1700176400));

  // Hours that overflow 32-bit products still give a sane window.
  const TimeWindow wide{1700000000, 1000000, 1000000};
  EXPECT_LT(wide.lower(), 0);
  EXPECT_GT(wide.upper(), 1700000000);
}

}  // namespace
}  // namespace catalog::xmltv
