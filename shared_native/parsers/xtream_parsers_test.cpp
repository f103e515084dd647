/*
 * Checks the Xtream parsers at two levels. The first two tests call the member readers directly
 * and fix how JSON values are coerced to integers, reals and text. The others go through the
 * exported functions by way of call, which folds the answer or the last error into one string, so
 * good and failing input can share a table. Several expectations compare the whole document, so
 * field order and number formatting are part of what is checked.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "frame/vyk_functions.h"
#include "core_support/table_answer.h"
#include "parsers/json_members.h"

using namespace catalog::parsers;

namespace {
using Slot = char* (*)(const char*, int32_t);

// The slot's answer as a string; "<null>" plus the last error on failure.
std::string call(Slot slot, const std::string& json) {
  // The length is passed apart from the pointer, so the text is not measured by its terminating
  // zero.
  return testing_support::answer_or_error(slot(json.data(), static_cast<int32_t>(json.size())));
}

// Wraps the value as {"v":<value>,"v":0}, so a reader that took the last of two equal keys would
// give 0 and fail. The element returned points into the parser's document, so the parser must
// outlive it and must not parse again meanwhile.
simdjson::dom::element first_member(simdjson::dom::parser& parser, const std::string& value) {
  return parser.parse("{\"v\":" + value + ",\"v\":0}").value();
}
}  // namespace

// Text counts as an integer if all of it is an optional minus and digits that fit int64: "007"
// gives 7, while "12a", " 12" and "+12" give 0. Reals are taken from JSON numbers and not from
// text, so "123" reads as 0.0. Anything that is not a string yields the caller's default "d".
TEST(XtreamMembers, IntegerRealAndTextCoercions) {
  const struct {
    const char* value;
    int64_t as_int;
    double as_real;
    const char* as_text;
  } cases[] = {
      {"123", 123, 123.0, "d"},
      {"\"123\"", 123, 0.0, "123"},
      {"\"-7\"", -7, 0.0, "-7"},
      {"\"007\"", 7, 0.0, "007"},
      {"\"12a\"", 0, 0.0, "12a"},
      {"\" 12\"", 0, 0.0, " 12"},
      {"\"+12\"", 0, 0.0, "+12"},
      {"\"12.0\"", 0, 0.0, "12.0"},
      {"\"-\"", 0, 0.0, "-"},
      {"\"\"", 0, 0.0, ""},
      {"\"9223372036854775808\"", 0, 0.0, "9223372036854775808"},
      {"\"-9223372036854775808\"", INT64_MIN, 0.0, "-9223372036854775808"},
      {"12.5", 0, 12.5, "d"},
      {"18446744073709551615", 0, 18446744073709551615.0, "d"},
      {"true", 0, 0.0, "d"},
      {"null", 0, 0.0, "d"},
      {"[1]", 0, 0.0, "d"},
  };
  // A new parser per case keeps one document from replacing another that is still in use.
  for (const auto& c : cases) {
    simdjson::dom::parser parser;
    const auto object = first_member(parser, c.value);  // the repeated key must not win
    EXPECT_EQ(get_json_int64(object, "v"), c.as_int) << c.value;
    EXPECT_EQ(get_json_double(object, "v"), c.as_real) << c.value;
    EXPECT_EQ(get_json_string(object, "v", "d"), c.as_text) << c.value;
    // An absent member reads as 0, the same as a value that cannot be converted.
    EXPECT_EQ(get_json_int64(object, "absent"), 0);
  }
  simdjson::dom::parser parser;
  EXPECT_EQ(get_json_string(parser.parse(std::string("[1]")).value(), "v", "d"), "d");  // not an object
}

// kWhole refuses text that is not entirely an integer, while kLeadingDigits keeps the digits
// before the first other character: "1e3" gives 1 and "12.0" gives 12. With no leading digits it
// gives 0, not an empty result. JSON numbers behave alike in both modes and must be integers
// within int64, so 12.5 and 18446744073709551615 give nothing.
TEST(XtreamMembers, PanelIntegerTextRules) {
  const struct {
    const char* json;
    std::optional<int64_t> whole, leading;
  } cases[] = {
      {"\"12\"", 12, 12},        {"\"12.0\"", std::nullopt, 12}, {"\" 7\"", std::nullopt, 0},
      {"\"1e3\"", std::nullopt, 1}, {"\"12abc\"", std::nullopt, 12}, {"\"-\"", std::nullopt, 0},
      {"\"9223372036854775808\"", std::nullopt, INT64_MIN},  // wraps around
      {"-3", -3, -3},              {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"18446744073709551615", std::nullopt, std::nullopt},  {"12.5", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    simdjson::dom::parser parser;
    const simdjson::dom::element value = parser.parse(std::string(c.json)).value();
    EXPECT_EQ(panel_integer(value, IntegerText::kWhole), c.whole) << c.json;
    EXPECT_EQ(panel_integer(value, IntegerText::kLeadingDigits), c.leading) << c.json;
  }
}

// The array mixes one object with a number, a text, a null and an empty array; just the object
// becomes an entry.
TEST(XtreamParsers, LiveStreamEntry) {
  // The flags need a real JSON true: "1" for stream_radio and 1 for rtmp both come out false. An
  // empty icon and a numeric epg_channel_id become null, and 0.1 is printed with 17 significant
  // digits.
  const std::string answer = R"([1,"x",null,{"stream_id":"123","num":4,"name":"A\/B \u00e9","stream_icon":"",
      "epg_channel_id":5,"stream_aspect":0.1,"stream_radio":"1","stream_divx":true,"rtmp":1,"tv_archive":"2"},[]])";
  EXPECT_EQ(call(zenthra_parse_xtream_live_streams, answer),
            "{\"streams\":[{\"id\":123,\"num\":4,\"name\":\"A/B \xc3\xa9\",\"category_id\":0,\"icon\":null,"
            "\"epg_channel_id\":null,\"added\":\"\",\"is_adult\":0,\"custom_sid\":\"\",\"direct_source\":\"\","
            "\"tv_archive\":2,\"tv_archive_duration\":0,\"stream_type\":\"live\",\"stream_aspect\":0.10000000000000001,"
            "\"stream_source\":\"\",\"stream_radio\":false,\"stream_hd\":0,\"stream_divx\":true,\"rtmp\":false}]}");
}

// The two entries swap the types of their ratings. "rating" is read as text, so 7.5 gives "" and
// "7.5" is kept; "rating_5based" is read as a real, so "3.5" gives 0.0 and 3.5 is kept.
TEST(XtreamParsers, VodEntryKeepsBothReleaseDatesAndTypedRatings) {
  const std::string answer =
      R"([{"stream_id":1,"stream_type":"live","rating":7.5,"rating_5based":"3.5","imdb_rating":4,"releaseDate":"R"},
          {"stream_id":2,"rating":"7.5","rating_5based":3.5,"releasedate":"r","container_extension":"mkv"}])";
  simdjson::dom::parser parser;
  const std::string out = call(zenthra_parse_xtream_vod_streams, answer);
  auto streams = parser.parse(out).value()["streams"];
  EXPECT_EQ(std::string_view(streams.at(0)["stream_type"]), "movie");
  EXPECT_EQ(std::string_view(streams.at(0)["rating"]), "");
  EXPECT_EQ(double(streams.at(0)["rating_5based"]), 0.0);
  EXPECT_EQ(double(streams.at(0)["rating_imdb"]), 4.0);
  // Each entry sets one spelling of the release date, and the other must stay empty rather than
  // borrow its value.
  EXPECT_EQ(std::string_view(streams.at(0)["releaseDate"]), "R");
  EXPECT_EQ(std::string_view(streams.at(0)["releasedate"]), "");
  EXPECT_EQ(std::string_view(streams.at(1)["rating"]), "7.5");
  EXPECT_EQ(double(streams.at(1)["rating_5based"]), 3.5);
  EXPECT_EQ(std::string_view(streams.at(1)["releaseDate"]), "");
  EXPECT_TRUE(streams.at(1)["cover"].is_null());
}

// Valid JSON of an unexpected shape gives an empty document, and a leading UTF-8 byte order mark
// is accepted. Text that does not parse, including a string with the invalid byte 0xFF, fails with
// the parser's own message.
TEST(XtreamParsers, ShapesAndErrors) {
  const struct {
    Slot slot;
    std::string input;
    std::string expected;
  } cases[] = {
      {zenthra_parse_xtream_live_streams, R"({"user_info":{"auth":0}})", R"({"streams":[]})"},
      {zenthra_parse_xtream_vod_streams, "[]", R"({"streams":[]})"},
      {zenthra_parse_xtream_vod_streams, "\xEF\xBB\xBF[]", R"({"streams":[]})"},
      {zenthra_parse_xtream_series, R"({"series":[{"series_id":"9","name":"S"}]})",
       R"({"series":[{"id":9,"name":"S","cover":"","category_id":0}]})"},
      {zenthra_parse_xtream_series, R"("x")", R"({"series":[]})"},
      {zenthra_parse_xtream_categories, R"({"categories":[{"category_id":"3","category_name":"C","parent_id":1}]})",
       R"({"categories":[{"id":3,"name":"C","parent_id":1}]})"},
      {zenthra_parse_xtream_categories, R"({})", R"({"categories":[]})"},
      {zenthra_parse_xtream_series_info, "[]", "{}"},
      {zenthra_parse_xtream_series_info, R"({"info":"x","episodes":"x"})", R"({"episodes":[]})"},
      {zenthra_parse_xtream_vod_streams, "nope", "<null>JSON parse error in VOD streams"},
      {zenthra_parse_xtream_series, "[\"\xff\"]", "<null>JSON parse error in series"},
      {zenthra_parse_xtream_epg, "{", "<null>JSON parse error in EPG"},
      {zenthra_parse_xtream_categories, "", "<null>Empty JSON data"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.slot, c.input), c.expected) << c.input;
  // The live message ends in a reason from the JSON library, so just the start is compared; rfind
  // with position 0 matches at the beginning or nowhere.
  EXPECT_EQ(call(zenthra_parse_xtream_live_streams, "nope").rfind("<null>JSON parse error in live streams: ", 0), 0u);
  // A null pointer is reported as such even with a positive length, while a length of -1 on a
  // valid pointer counts as empty input.
  EXPECT_EQ(zenthra_parse_xtream_series(nullptr, 3), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Input data is null");
  EXPECT_EQ(zenthra_parse_xtream_series("", -1), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Empty JSON data");
}

// Episodes from the per-season arrays end up in one list, and the entry "x", which is no array, is
// skipped. The season comes from "season_num": the first episode gives 1 despite "season":5, and
// the second, with just "season":2, gives 0. Likewise "releasedate":"old" is not read, and a
// backdrop_path that is an array becomes "".
TEST(XtreamParsers, SeriesInfoFlattensSeasonsAndReadsOnlyNamedMembers) {
  const std::string answer = R"({"info":{"name":"N","releasedate":"old","backdrop_path":["a"],"rating_5based":4},
      "episodes":{"1":[{"episode_id":"11","season_num":1,"episode_num":"1","season":5,"title":"E1"}],
                  "x":"skip","2":[{"episode_id":21,"season":2,"duration_secs":"60"}]}})";
  EXPECT_EQ(call(zenthra_parse_xtream_series_info, answer),
            R"({"info":{"name":"N","cover":"","plot":"","cast":"","director":"","genre":"","releasedate":"",)"
            R"("rating":"","rating_5based":4,"backdrop_path":""},"episodes":[)"
            R"({"id":11,"series_id":0,"season":1,"episode":1,"title":"E1","description":"","cover":"",)"
            R"("container_extension":"","duration":0,"added":""},)"
            R"({"id":21,"series_id":0,"season":0,"episode":0,"title":"","description":"","cover":"",)"
            R"("container_extension":"","duration":60,"added":""}]})");
}

// Without a "server_info" object the members are read from the top level; with one, its url
// "p.example" wins over "top". The "user" object appears in the case that supplies "user_info",
// and is nested inside the output's "server_info".
TEST(XtreamParsers, ServerInfoReadsNestedServerObject) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {R"({})", R"({"server_info":{"url":"","port":0,"https_port":0,"server_protocol":""}})"},
      {R"({"url":"top","port":"80"})", R"({"server_info":{"url":"top","port":80,"https_port":0,"server_protocol":""}})"},
      {R"({"url":"top","server_info":{"url":"p.example","port":"8080","https_port":8443,"server_protocol":"http"},
          "user_info":{"username":"u","password":"p","max_connections":"2","is_restreamer":1,"exp_date":null}})",
       R"({"server_info":{"url":"p.example","port":8080,"https_port":8443,"server_protocol":"http",)"
       R"("user":{"username":"u","password":"p","max_connections":2,"is_restreamer":false,"exp_date":0}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(zenthra_parse_xtream_server_info, c.input), c.expected) << c.input;
}

// Listings are grouped by channel even when channels alternate, and keep their order within a
// group: a gets 1 and 3, b gets 2 and 5. Entries with id 9 have an empty, numeric or missing
// channel_id and are dropped.
TEST(XtreamParsers, EpgGroupsInterleavedChannels) {
  const std::string answer = R"({"epg_listings":[
      {"channel_id":"a","id":1,"start_timestamp":"100"},{"channel_id":"b","id":2},{"channel_id":"","id":9},
      {"channel_id":7,"id":9},{"id":9},"x",{"channel_id":"a","id":3},{"channel_id":"c","id":4},{"channel_id":"b","id":5}]})";
  simdjson::dom::parser parser;
  const std::string out = call(zenthra_parse_xtream_epg, answer);
  auto listings = parser.parse(out).value()["epg_listings"];
  std::string ids;
  for (const char* channel : {"a", "b", "c"}) {
    for (auto listing : listings[channel].get_array()) ids += std::to_string(int64_t(listing["id"])) + ",";
    ids += "|";
  }
  EXPECT_EQ(ids, "1,3,|2,5,|4,|");
  EXPECT_EQ(int64_t(listings["a"].at(0)["start"]), 100);
  // Three keys show that the dropped listings did not open a group of their own.
  EXPECT_EQ(listings.get_object().size(), 3u);
  EXPECT_EQ(call(zenthra_parse_xtream_epg, "[]"), R"({"epg_listings":{}})");
}
