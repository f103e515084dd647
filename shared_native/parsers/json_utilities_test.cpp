/*
 * Exercises the exported C functions for validating, minifying and querying JSON and for matching
 * words. The cases pin edge behaviour as well as plain results: duplicate keys, odd path syntax,
 * bad indexes and null arguments. Strings returned by the minifier are released with
 * zenthra_free_string, and error texts are read right after the call that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/vyk_functions.h"
#include "core_support/table_answer.h"

namespace {
// Folds result and error into one string, so a case in the table can expect either.
std::string path(const std::string& json, const char* at) {
  return testing_support::answer_or_error(
      zenthra_json_get_path(json.data(), static_cast<int32_t>(json.size()), at));
}
}  // namespace

TEST(JsonUtilities, ValidateAndMinify) {
  // Bare scalars such as "1" and "null" are valid JSON but no container, so they fail along with
  // the unfinished "{" and the empty text.
  for (const char* text : {"1", "\"s\"", "true", "null", "{", ""}) EXPECT_FALSE(zenthra_validate_json(text, -1)) << text;
  for (const char* text : {"{}", "[]", "\xEF\xBB\xBF{\"a\":1}"}) EXPECT_TRUE(zenthra_validate_json(text, -1)) << text;
  EXPECT_FALSE(zenthra_validate_json(nullptr, 0));

  char* compact = zenthra_minify_json("{ \"a\" : [ 1,\n 2 ] }", -1);
  EXPECT_STREQ(compact, R"({"a":[1,2]})");
  zenthra_free_string(compact);
  // Unparsable input yields an allocated empty string, which still has to be freed; null input
  // yields null and sets the last error.
  char* empty = zenthra_minify_json("not json", -1);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  zenthra_free_string(empty);
  EXPECT_EQ(zenthra_minify_json(nullptr, 0), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Input data is null");
}

TEST(JsonUtilities, PathCases) {
  // The second "a" is a string, so a lookup that took the last duplicate would break "a.b" and
  // "a.n" too.
  const std::string doc = R"({"a":{"b":"x","n":5},"items":[[1,2],"s",{"k":true}],"a":"dup"})";
  const struct {
    std::string json;
    const char* path;
    std::string expected;
  } cases[] = {
      {doc, "a.b", "x"},
      {doc, "a.n", "5"},
      {doc, "a", R"({"b":"x","n":5})"},  // first of two "a" members
      {doc, ".a..b.", "x"},
      {doc, "items[2]", R"({"k":true})"},
      {doc, "items[2].k", "true"},
      {doc, "items[0][1]", "[1,2]"},
      {doc, "items[ 1]", "s"},
      {doc, "items[9]", ""},
      {doc, "items[-1]", ""},
      {doc, "missing", ""},
      {doc, "a[", ""},
      {doc, "", R"({"a":{"b":"x","n":5},"items":[[1,2],"s",{"k":true}],"a":"dup"})"},
      {"[7,8]", "[0]", "7"},
      {"[7,8]", "a", ""},
      {"\"top\"", "", "top"},
      {"not json", "a", ""},
      {doc, "items[x]", "<null>invalid stoull argument"},
      {doc, "items[99999999999999999999]", "<null>stoull argument out of range"},
  };
  // "items[-1]" wraps to a huge index and finds nothing, whereas "items[x]" has no digits and
  // reports an error. "a[" lacks the closing bracket and is looked up as a key.
  for (const auto& c : cases) EXPECT_EQ(path(c.json, c.path), c.expected) << c.path;
  EXPECT_EQ(zenthra_json_get_path("{}", -1, nullptr), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Input data or path is null");
}

TEST(JsonUtilities, MatchesAllWords) {
  const struct {
    const char* text;
    const char* query;
    bool expected;
  } cases[] = {
      {"The Big Bang Theory", "bang THE", true},
      {"The Big Bang Theory", "bang x", false},
      {"Superman Returns", "super", true},
      {"Amelie", "?!", false},
      {"Caf au lait", "caf\xc3\xa9 lait", true},  // the accented letter separates "caf" from nothing
      {"Cafe", "", false},
  };
  // Matching is by substring, so "super" is found in "Superman"; a query with no words, like "?!",
  // matches nothing.
  for (const auto& c : cases) EXPECT_EQ(zenthra_matches_all_words(c.text, c.query, true), c.expected) << c.query;
  EXPECT_FALSE(zenthra_matches_all_words(nullptr, "a", true));
}
