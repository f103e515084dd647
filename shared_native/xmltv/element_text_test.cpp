#include "xmltv/element_text.h"

#include <gtest/gtest.h>

#include "xmltv/programme_element_reader.h"

namespace catalog::xmltv {
namespace {

// The title as the quick reading gives it, or "<xml>" when it leaves the
// element to the XML reader.
std::string title_of(std::string_view body) {
  std::string out, scratch;
  return extract_element_text(body, kTitleTags, out, scratch) ? out : "<xml>";
}

TEST(ElementText, MarkupDroppedBlockTagsBreakLinesAndTheTextIsTrimmed) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<title>News &amp; Weather</title>", "News & Weather"},
      {"<title>  Film  </title>", "Film"},
      {"<title>\n    T  \n</title>", "T"},
      {"<title>   </title>", ""},
      {"<title>  Inner   runs stay </title>", "Inner   runs stay"},
      {"<title><![CDATA[A & B]]></title>", "A & B"},
      {"<title><![CDATA[ ]]></title>", ""},
      {"<title>Line one<br/>Line two</title>", "Line one\nLine two"},
      {"<title><p>One</p><p>Two</p></title>", "One\nTwo"},
      {"<title><P>x</P><LI class=\"a\">y</LI><Div>z</Div><pre>w</pre></title>", "x\ny\nz\nw"},
      {"<title>A<b>bold</b>B</title>", "AboldB"},
      {"<title>a<br>b</title>", "a\nb"},
      {"<title>A<!-- x > y -->B</title>", "AB"},
      {"<title><p class=\"a>b\">x</p></title>", "x"},
      {"<title>one\r\ntwo\rthree</title>", "one\ntwo\nthree"},
      {"<title>a&#13;b</title>", "a\rb"},
      // One further level of escaping is undone, CDATA included.
      {"<title>&amp;lt;b&amp;gt; &amp;#39;</title>", "<b> '"},
      {"<title><![CDATA[&#39; &amp;]]></title>", "' &"},
      {"<title>&amp;bogus; &amp;#0; &amp;#X41;</title>", "&bogus; &#0; A"},
      {"<title>&#233; &#x41;</title>", "\xC3\xA9 A"},
      {"<TITLE>X</TITLE>", "X"},
      {"<Title>X</Title>", ""},
      {"<TITLE>upper</TITLE><title>lower</title>", "lower"},
      {"<title>open only", ""},
      {"<title/>", ""},
      {"<title>X</TITLE>", "X"},
      // What the XML reader might read another way is left to it.
      {"<title>AT&T Sports</title>", "<xml>"},
      {"<title>&bogus;</title>", "<xml>"},
      // A reference to 0 is dropped, not left to the XML reader, which would end the text there.
      {"<title>&#0;Late Show</title>", "Late Show"},
      {"<title>a&#x00;b</title>", "ab"},
      {"<title>&#X41;</title>", "<xml>"},
      {"<title>&#xD800;</title>", "<xml>"},
      {"<title>a < b</title>", "<xml>"},
      {"<title><![CDATA[open</title>", "<xml>"},
      {"<title>A<!-- open</title>", "<xml>"},
      {"<title>a<?pi x?>b</title>", "<xml>"},
      {"<title><b t=\"open>x</title>", "<xml>"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.body), c.expected) << c.body;
}

TEST(ElementText, TheLenientRuleKeepsWhatTheXmlReaderRefuses) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<desc>Form guide: 5 < 6 goals</desc>", "Form guide: 5"},
      {"<desc>a < b <p>c</p></desc>", "a c"},  // "< b <p>" is one tag, named b
      {"<desc>AT&T Sports &bogus; &#X41;&#12a;&#;</desc>", "AT&T Sports &bogus; A"},
      {"<desc>kept<![CDATA[open</desc>", "kept"},
      {"<desc>plain</desc>", "plain"},
  };
  std::string out, scratch;
  for (const auto& c : cases) {
    extract_element_text_leniently(c.body, kDescriptionTags, out, scratch);
    EXPECT_EQ(out, c.expected) << c.body;
  }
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

  // A channel id with a reference goes through the XML reader, which reads
  // the texts by the same rule.
  r = read_programme_element(
      R"(<programme channel="a&amp;b" start="1700000000"><title><![CDATA[ ]]></title><desc> A<br/>B </desc></programme>)",
      open, scratch);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "");
  EXPECT_EQ(r->description, "A\nB");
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
