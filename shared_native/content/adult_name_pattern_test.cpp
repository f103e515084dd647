/*
 * Checks the name test from three sides: fixed examples and random names for the built-in matcher,
 * long names for both routes, and the choice between default and custom patterns, first through
 * compile and then through the content store's function table. The random test uses the default
 * pattern's text as the reference for the hand-written code.
 */
#include "content/adult_name_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <thread>

#include "content/content_seed.h"

using catalog::content::AdultNamePattern;
using catalog::content::matches_default_adult_pattern;

// "Max X Xtra" matches because the last letter of Max begins the three x's, one space apart.
// "Exxon" has only two, and "x--x-x" has two separators in its first gap.
TEST(AdultNamePattern, DefaultPatternExamples) {
  const struct {
    const char* name;
    bool adult;
  } cases[] = {
      {"XXX Movies", true},     {"x.x.x", true},
      {"A-d-u-l-t", true},      {"18+ Channel", true},
      {"Family Stroke", true},  {"familystroke", true},
      {"Transformers", true},   {"Max X Xtra", true},
      {"x - x - x", true},      {"x--x-x", false},
      {"Documentary", false},   {"Exxon", false},
      {"Sports 18", false},     {"", false},
      {"TOO HOT FOR tv", true}, {"West  Coast Productions", true},
  };
  const AdultNamePattern pattern = AdultNamePattern::make_default();
  for (const auto& c : cases) EXPECT_EQ(pattern.matches(c.name), c.adult) << c.name;
}

// The hand-written matcher must agree with the pattern text it stands for.
TEST(AdultNamePattern, HandWrittenMatcherAgreesWithTheRegex) {
  const std::regex reference(AdultNamePattern::default_pattern(),
                             std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
  // Letters of the shorter terms are mixed with separators and a two-byte UTF-8 character, so
  // random names often come close to a match.
  const std::string alphabet = "xXadultADULT18+ \t.-_/porngaytransEROT\xc3\xa9";
  // The fixed seed gives the same names on every run, so a disagreement can be reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    const int length = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < length; ++k) name += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(matches_default_adult_pattern(name), std::regex_search(name, reference)) << "'" << name << "'";
  }
}

TEST(AdultNamePattern, LongNamesStayBoundedOnSmallStacks) {
  // A few hundred KiB of separators: std::regex would recurse per character.
  const std::string name(400000, '-');
  bool adult = true;
  // The match lies after 400000 hyphens, which shows that the default route is not cut at
  // kMaxTestedNameBytes.
  std::thread([&] { adult = AdultNamePattern::make_default().matches(name + "xxx"); }).join();
  EXPECT_TRUE(adult);
  auto custom = AdultNamePattern::compile("(a|b)*c");
  ASSERT_TRUE(custom.has_value());
  std::thread([&] { adult = custom->matches(std::string(400000, 'a') + "c"); }).join();
  EXPECT_FALSE(adult);  // only the first bytes are tested
  EXPECT_TRUE(custom->matches("aabc"));
}

TEST(AdultNamePattern, CompileFallsBackOnlyForTheCaller) {
  EXPECT_TRUE(AdultNamePattern::compile("")->is_default());
  EXPECT_TRUE(AdultNamePattern::compile(AdultNamePattern::default_pattern())->is_default());
  EXPECT_FALSE(AdultNamePattern::compile("(unbalanced").has_value());
  auto custom = AdultNamePattern::compile("^kids");
  ASSERT_TRUE(custom.has_value());
  EXPECT_TRUE(custom->matches("KIDS zone"));
  // A custom pattern replaces the default terms; it does not add to them.
  EXPECT_FALSE(custom->matches("xxx"));
}

using content_testing::StoreTest;
using content_testing::table;
using ContentStoreAdultPattern = StoreTest;

TEST_F(ContentStoreAdultPattern, SetThroughTheTable) {
  EXPECT_TRUE(store().matches_adult_pattern("XXX Movies"));
  table().catalog_content_set_adult_regex(handle_, "^kids");
  EXPECT_TRUE(store().matches_adult_pattern("Kids Zone"));
  EXPECT_FALSE(store().matches_adult_pattern("XXX Movies"));
  // A pattern that does not compile brings back the default, not the "^kids" set before it.
  table().catalog_content_set_adult_regex(handle_, "(unbalanced");
  EXPECT_TRUE(store().matches_adult_pattern("XXX Movies"));  // the default again
  // Set again so that the empty text below has a custom pattern to clear.
  table().catalog_content_set_adult_regex(handle_, "^kids");
  table().catalog_content_set_adult_regex(handle_, "");
  EXPECT_FALSE(store().matches_adult_pattern("Kids Zone"));
  EXPECT_FALSE(store().matches_adult_pattern(""));
}
