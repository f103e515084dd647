/*
 * Pins the edge cases of the text helpers and of without_bom: malformed escapes, empty pieces,
 * partial byte order marks and text that is all blanks.
 */
#include "frame/text_util.h"

#include "frame/byte_order_mark.h"

#include <gtest/gtest.h>

using namespace catalog::util;

TEST(TextUtil, UrlEncode) {
  EXPECT_EQ(url_encode(" /a"), "%20%2Fa");
  EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
  // Each byte of a two-byte character gets its own escape.
  EXPECT_EQ(url_encode("\xc3\xa9&="), "%C3%A9%26%3D");
}

// The expected text is a std::string because "%00" decodes to a NUL byte, which would end a plain
// C string early.
TEST(TextUtil, UrlDecodeTakesOnlyTwoHexDigits) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"+", " "},
      {"%41", "A"},
      {"%4", "%4"},
      {"%", "%"},
      {"%ZZ", "%ZZ"},
      {"%4G", "%4G"},  // not a byte: "G" is no hexadecimal digit
      {"% 4", "% 4"},
      {"%-1", "%-1"},
      {"a%2fb%2Fc", "a/b/c"},
      {"%C3%A9", "\xc3\xa9"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

TEST(TextUtil, ByteOrderMarkSkippedOnce) {
  using catalog::util::without_bom;
  EXPECT_EQ(without_bom("\xEF\xBB\xBF{}"), "{}");
  // Only the first mark goes; a second one is content.
  EXPECT_EQ(without_bom("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  // Two of the three mark bytes are not a mark and stay.
  EXPECT_EQ(without_bom("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(without_bom(""), "");
}

TEST(TextUtil, Split) {
  EXPECT_EQ(split(",", ','), (std::vector<std::string_view>{"", ""}));
  EXPECT_EQ(split("abc", ','), (std::vector<std::string_view>{"abc"}));
  EXPECT_EQ(split("", ','), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split("a,,b,", ','), (std::vector<std::string_view>{"a", "", "b", ""}));
}

TEST(TextUtil, Trim) {
  // Blanks inside the text are kept.
  EXPECT_EQ(trim(" \t\v\f\r\nab c\r\n"), "ab c");
  EXPECT_EQ(trim(" \t "), "");
}
