/*
 * Checks both word splitters against fixed inputs, covering separators, dropped quotes, input
 * without words and UTF-8 bytes.
 */
#include "content/fts_query.h"

#include <gtest/gtest.h>

using catalog::util::build_fts_prefix_query;
using catalog::util::split_words_lower;

// NEAR is an FTS5 keyword when bare; the quotes turn it into an ordinary search word.
TEST(FtsPrefixQuery, WordsBecomeQuotedPrefixPhrases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"bbc one", R"("bbc"* "one"*)"},
      {"A+B", R"("A"* "B"*)"},
      {"\"news\"", R"("news"*)"},
      {"- ( ) *", ""},
      {"", ""},
      {"  sky\tsports:news  ", R"("sky"* "sports"* "news"*)"},
      {"o'neil/x.y", R"("o'neil/x.y"*)"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"*"},
      {"NEAR(a b)", R"("NEAR"* "a"* "b"*)"},
  };
  // The input is streamed into the message so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(build_fts_prefix_query(c.in), c.out) << c.in;
}

TEST(FtsPrefixQuery, SplitWordsLower) {
  EXPECT_EQ(split_words_lower("Hello, World 2024!"), (std::vector<std::string>{"hello", "world", "2024"}));
  // The accented letter is two bytes outside ASCII: the first ends "caf", the second finds no word
  // gathered and adds nothing, and X then starts "x".
  EXPECT_EQ(split_words_lower("caf\xc3\xa9X"), (std::vector<std::string>{"caf", "x"}));
  EXPECT_TRUE(split_words_lower("  ,, ").empty());
}
