/*
 * Drives the URL builders through their C functions, so null arguments, ownership of the returned
 * text and the thread's last error are tested along with the URLs. Every result passes through
 * take, which turns a pointer into a comparable string and releases it. The tests cover server
 * normalisation, then encoding and refused values, then the last error.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"

namespace {
// Takes ownership: the text is copied before zenthra_free_string releases it, so the pointer must
// not be used afterwards. Null becomes a marker text, so a refusal can sit in the same table as a
// URL.
std::string take(char* url) {
  if (!url) return "<null>";
  std::string text = url;
  zenthra_free_string(url);
  return text;
}
}  // namespace

TEST(XtreamUrls, ServerSuffixesGiveTheSameUrls) {
  for (const char* server : {"http://p:8080/player_api.php", "http://p:8080", "http://p:8080/xmltv.php"}) {
    EXPECT_EQ(take(catalog_xstream_build_xmltv_url(server, "u", "p")), "http://p:8080/xmltv.php?username=u&password=p");
    EXPECT_EQ(take(catalog_xstream_build_stream_url(server, "u", "p", 123, "live", "ts")), "http://p:8080/live/u/p/123.ts");
  }
  // An empty server is accepted, unlike a null one, and gives a relative URL.
  EXPECT_EQ(take(catalog_xstream_build_xmltv_url("", "u", "p")), "xmltv.php?username=u&password=p");
  // The upper-case name is not taken for a suffix, so it stays as a path segment and the real
  // script follows it.
  EXPECT_EQ(take(catalog_xstream_build_action_url("http://p/PLAYER_API.PHP", "u", "p", "")),
            "http://p/PLAYER_API.PHP/player_api.php?username=u&password=p");
}

// Each URL is built while the table is initialised, so every builder call has finished before the
// first comparison. The extensions of ten and eleven letters stand on either side of the length
// limit.
TEST(XtreamUrls, EncodingAndAllowList) {
  const char* s = "http://p/";
  const struct {
    const char* label;
    std::string url;
    std::string expected;
  } cases[] = {
      {"credentials encoded", take(catalog_xstream_build_stream_url(s, "a b&c", "x/y", -5, "movie", "mkv")),
       "http://p/movie/a%20b%26c/x%2Fy/-5.mkv"},
      {"series stream", take(catalog_xstream_build_series_stream_url(s, "u", "p", 77, "mp4")), "http://p/series/u/p/77.mp4"},
      {"series info id encoded", take(catalog_xstream_build_series_info_url(s, "u", "p", "1&x=2")),
       "http://p/player_api.php?username=u&password=p&action=get_series_info&series_id=1%26x%3D2"},
      {"vod info", take(catalog_xstream_build_vod_info_url(s, "u", "p", "9")),
       "http://p/player_api.php?username=u&password=p&action=get_vod_info&vod_id=9"},
      {"action encoded", take(catalog_xstream_build_action_url(s, "u", "p", "get_live_streams&password=x")),
       "http://p/player_api.php?username=u&password=p&action=get_live_streams%26password%3Dx"},
      {"null action", take(catalog_xstream_build_action_url(s, "u", "p", nullptr)),
       "http://p/player_api.php?username=u&password=p"},
      {"kind outside the list", take(catalog_xstream_build_stream_url(s, "u", "p", 1, "../admin", "ts")), "<null>"},
      {"extension with a query", take(catalog_xstream_build_stream_url(s, "u", "p", 1, "movie", "mp4?x=1")), "<null>"},
      {"extension too long", take(catalog_xstream_build_stream_url(s, "u", "p", 1, "movie", "abcdefghijk")), "<null>"},
      {"empty extension", take(catalog_xstream_build_series_stream_url(s, "u", "p", 1, "")), "<null>"},
      {"ten characters", take(catalog_xstream_build_stream_url(s, "u", "p", 1, "series", "abcdefghij")),
       "http://p/series/u/p/1.abcdefghij"},
      {"password with & / @ and a blank", take(catalog_xstream_build_xmltv_url(s, "a@b", "p&/@ w")),
       "http://p/xmltv.php?username=a%40b&password=p%26%2F%40%20w"},
      {"the same in a panel action", take(catalog_xstream_build_action_url(s, "a@b", "p&/@ w", "get_series")),
       "http://p/player_api.php?username=a%40b&password=p%26%2F%40%20w&action=get_series"},
      {"null user", take(catalog_xstream_build_xmltv_url(s, nullptr, "p")), "<null>"},
      {"null id", take(catalog_xstream_build_vod_info_url(s, "u", "p", nullptr)), "<null>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url, c.expected) << c.label;
}

TEST(XtreamUrls, BuildersLeaveTheLastErrorAlone) {
  vyk::api::clear_last_error();
  vyk::api::set_last_error("earlier");
  // One refused call and one that succeeds: neither may clear or replace the message set before
  // them.
  take(catalog_xstream_build_stream_url("s", "u", "p", 1, "bad", "ts"));
  take(catalog_xstream_build_xmltv_url("s", "u", "p"));
  EXPECT_STREQ(zenthra_get_last_error(), "earlier");
}
