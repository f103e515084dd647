#include "frame/json_writer.h"
#include "frame/json_escape.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <clocale>
#include <cstdint>
#include <limits>

using catalog::json::JsonWriter;

namespace {
// Parses with a real JSON parser; the test fails on invalid output.
simdjson::dom::element parse(simdjson::dom::parser& parser, const std::string& text) {
  auto result = parser.parse(text);
  EXPECT_EQ(result.error(), simdjson::SUCCESS) << text;
  return result.value_unsafe();
}
}  // namespace

TEST(JsonWriter, NestingAndCommas) {
  JsonWriter w;
  w.begin_object();
  w.field_int("a", 1);
  w.key("b");
  w.begin_array();
  w.end_array();
  w.key("c");
  w.begin_array();
  w.begin_array();
  w.end_array();
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.field_bool("t", true);
  w.field_null("n");
  w.end_object();
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.str(), R"({"a":1,"b":[],"c":[[],[],{"t":true,"n":null}]})");
  simdjson::dom::parser parser;
  auto doc = parse(parser, w.str());
  EXPECT_EQ(int64_t(doc["a"]), 1);
  EXPECT_EQ(simdjson::dom::array(doc["c"]).size(), 3u);
}

TEST(JsonWriter, MismatchedEndsAreIgnored) {
  JsonWriter w;
  w.end_object();
  w.begin_object();
  w.end_array();  // innermost is an object: nothing
  w.field_int("x", 2);
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.str(), R"({"x":2})");
}

TEST(JsonWriter, EscapesControlBytesQuotesAndBackslashes) {
  JsonWriter w;
  const std::string tricky = std::string("q\"b\\t\tc") + char(1) + "\b\f\n\r/" + char(127) + "\xc3\xa9\xe2\x82\xac";
  w.begin_array();
  w.value_string(tricky);
  w.end_array();
  EXPECT_EQ(w.str(), std::string("[\"q\\\"b\\\\t\\tc\\u0001\\b\\f\\n\\r/") + char(127) + "\xc3\xa9\xe2\x82\xac\"]");
  simdjson::dom::parser parser;
  auto doc = parse(parser, w.str());
  EXPECT_EQ(std::string_view(doc.at(0)), tricky);
}

TEST(JsonWriter, NumbersIgnoreTheProcessLocale) {
  // The host program sets a locale whose decimal separator may be a comma.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},   {0.1, "0.10000000000000001"}, {100.0, "100"},  {1e21, "1e+21"},
               {3.0, "3"},     {1.5, "1.5"},                 {2.5e-7, "2.4999999999999999e-07"},
               {-0.25, "-0.25"}, {1e16, "10000000000000000"},  {1e17, "1e+17"}};
  for (const auto& c : cases) {
    JsonWriter w;
    w.begin_object();
    w.field_double("v", c.value);
    w.end_object();
    EXPECT_EQ(w.str(), std::string("{\"v\":") + c.text + "}") << c.value;
  }
  JsonWriter w;
  w.begin_array();
  w.value_int(std::numeric_limits<int64_t>::min());
  w.value_int(0);
  w.value_double(std::numeric_limits<double>::infinity());
  w.end_array();
  EXPECT_EQ(w.str(), "[-9223372036854775808,0,null]");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(JsonWriter, EscapesAtEveryPositionOfLongAndShortTexts) {
  // Compared with a byte-by-byte reference, so the block-wise scan cannot
  // skip a byte at any offset or length.
  auto reference = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[length - 1] = '\xc3';  // a high byte is never escaped
        text[at] = special;
        std::string out;
        catalog::json::append_escaped(out, text);
        ASSERT_EQ(out, reference(text)) << "length " << length << " at " << at;
        std::string direct(catalog::json::json_string_bound(text.size()), '\0');
        direct.resize(catalog::json::write_json_string(direct.data(), text) - direct.data());
        ASSERT_EQ(direct, out) << "length " << length << " at " << at;
      }
    }
  }
}
