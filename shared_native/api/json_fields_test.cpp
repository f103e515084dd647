/*
 * Checks that the JSON field readers fall back on unsuitable values and that error answers carry
 * an escaped message with the right status.
 */
#include "api/json_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonFields, ReadersFallBackOnWrongTypes) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  ASSERT_TRUE(catalog::api::parse_body(parser,
                                       "\xEF\xBB\xBF{\"i\":-4,\"u\":18446744073709551615,\"s\":\" 12abc\","
                                       "\"w\":\"abc\",\"f\":1.5,\"t\":true,\"n\":null,\"big\":\"99999999999999999999\"}",
                                       root));
  struct Case {
    const char* key;
    int64_t want;
  };
  // The fallback is 7, so a wanted 7 means the value was not taken: u exceeds int64_t, f is not an
  // integer and big is text out of range. The text " 12abc" still yields 12.
  for (const Case& c : {Case{"i", -4}, Case{"u", 7}, Case{"s", 12}, Case{"w", 7}, Case{"f", 7}, Case{"t", 7},
                        Case{"n", 7}, Case{"big", 7}, Case{"missing", 7}}) {
    EXPECT_EQ(catalog::api::json_get_int(root, c.key, 7), c.want) << c.key;
  }
  EXPECT_TRUE(catalog::api::json_get_bool(root, "t", false));
  EXPECT_FALSE(catalog::api::json_get_bool(root, "i", false));
  simdjson::dom::element array;
  // Parsing again with this parser invalidates root, so its reads are finished above.
  ASSERT_TRUE(catalog::api::parse_body(parser, "[1]", array));
  // An array has no members, so key "0" does not reach the element 1.
  EXPECT_EQ(catalog::api::json_get_int(array, "0", 3), 3);
  EXPECT_FALSE(catalog::api::parse_body(parser, "plain words", root));
}

TEST(JsonFields, ErrorAnswersEscapeTheMessage) {
  auto error = catalog::api::json_error_response("bad \"x\"");
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(error.body_view(), "{\"success\":false,\"error\":\"bad \\\"x\\\"\"}");
  EXPECT_EQ(error.headers.at("Content-Type"), "application/json");
  auto unauthorized = catalog::api::unauthorized_response("no");
  EXPECT_EQ(unauthorized.status, 401);
  EXPECT_EQ(unauthorized.reason, "Unauthorized");
}

}  // namespace
