#include "parsers/text_encoding.h"

#include <gtest/gtest.h>

namespace catalog::parsers {
namespace {

TEST(Utf8Transcoder, DeclaredLatin1BecomesUtf8InAnyPieces) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><title>Caf\xE9 \xFC</title></tv>";
  const std::string expected = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><title>Caf\xC3\xA9 \xC3\xBC</title></tv>";
  EXPECT_EQ(to_utf8(latin1), expected);
  Utf8Transcoder bytewise;
  std::string out;
  for (char c : latin1) bytewise.feed(std::string_view(&c, 1), out);
  bytewise.finish(out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(bytewise.encoding(), "ISO-8859-1");
}

// The decision must not depend on where the pieces were cut, also for a
// declaration longer than the bytes the decision waits for.
TEST(Utf8Transcoder, LongDeclarationDecodesAlikeWholeAndInPieces) {
  for (size_t padding : {600u, 5000u}) {
    const std::string latin1 = "<?xml version=\"1.0\"" + std::string(padding, ' ') +
                               "encoding=\"ISO-8859-1\"?><tv><title>Caf\xE9</title></tv>";
    Utf8Transcoder whole;
    std::string whole_out;
    whole.feed(latin1, whole_out);
    whole.finish(whole_out);
    Utf8Transcoder bytewise;
    std::string bytewise_out;
    for (char c : latin1) bytewise.feed(std::string_view(&c, 1), bytewise_out);
    bytewise.finish(bytewise_out);
    EXPECT_EQ(whole_out, bytewise_out) << padding;
    EXPECT_EQ(whole.encoding(), bytewise.encoding()) << padding;
  }
}

// A stateful decoder (UTF-7 holds a base64 run's bits between calls) must
// read a broken run alike wherever the pieces were cut, and a run longer than
// the decoder's blocks too.
TEST(Utf8Transcoder, BrokenUtf7RunDecodesAlikeWhereverTheStreamIsCut) {
  const std::string head = "<?xml encoding=\"UTF-7\"?><tv><title>";
  for (const std::string& body : {std::string("+0000st02ch"), "+" + std::string(200000, 'A') + "02ch"}) {
    const std::string text = head + body + "</title></tv>";
    const std::string whole = to_utf8(text);
    EXPECT_EQ(whole.rfind("<?xml encoding=", 0), 0u);
    for (size_t cut : {head.size() + 1, head.size() + 8, head.size() + 9, text.size() - 20, size_t(70000)}) {
      if (cut >= text.size()) continue;
      Utf8Transcoder transcoder;
      std::string out;
      transcoder.feed(std::string_view(text).substr(0, cut), out);
      transcoder.feed(std::string_view(text).substr(cut), out);
      transcoder.finish(out);
      EXPECT_EQ(out, whole) << "cut at " << cut << " of " << text.size();
    }
  }
}

// Fed a byte at a time across several of the decoder's blocks, a declared
// single-byte guide comes out as it does whole.
TEST(Utf8Transcoder, ALatin1GuideFedByteByByteAcrossBlocksMatchesTheWholeRead) {
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>";
  while (latin1.size() < 300 * 1024) latin1 += "<programme><title>Caf\xE9 \xFC</title></programme>";
  latin1 += "</tv>";
  const std::string whole = to_utf8(latin1);
  Utf8Transcoder bytewise;
  std::string out;
  for (char c : latin1) bytewise.feed(std::string_view(&c, 1), out);
  bytewise.finish(out);
  EXPECT_EQ(out.size(), whole.size());
  EXPECT_TRUE(out == whole);
  EXPECT_NE(whole.find("Caf\xC3\xA9 \xC3\xBC"), std::string::npos);
}

TEST(Utf8Transcoder, InvalidUtf8BecomesReplacementAndSplitSequencesSurvive) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xEF\xBB\xBF<tv/>", "<tv/>"},
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"\xC3", replacement},                                       // cut at the end
      {"x\xE2\x82\xAC", "x\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.in), c.out);

  // A valid sequence split between pieces is kept whole.
  Utf8Transcoder split;
  std::string out;
  split.feed("<tv>\xE2\x82", out);
  split.feed("\xAC</tv>", out);
  split.finish(out);
  EXPECT_EQ(out, "<tv>\xE2\x82\xAC</tv>");
}

TEST(Utf8Transcoder, Utf16WithByteOrderMark) {
  const std::string utf16le("\xFF\xFE<\0t\0v\0/\0>\0", 12);
  EXPECT_EQ(to_utf8(utf16le), "<tv/>");
}

}  // namespace
}  // namespace catalog::parsers
