/*
 * Table-driven checks of URL resolution and of attribute lookup in tag lines. Each row holds the
 * input and the exact expected text, and one loop per table runs them all. The failure message
 * prints the input, since the rows have no names.
 */
#include <gtest/gtest.h>

#include "hls/hls_playlist.h"

using namespace catalog::hls;

namespace {

// `expected` is compared byte for byte, so differences in case, a trailing slash or a stray "?"
// count as failures.
struct ResolveCase {
  const char* base;
  const char* reference;
  const char* expected;
};

// RFC 3986 section 5.4.1 and 5.4.2 against its base, then the shapes that
// playlists carry: protocol-relative CDNs, tokens in the base's query,
// upper-case schemes and "://" inside a query.
constexpr const char* kRfcBase = "http://a/b/c/d;p?q";
const ResolveCase kResolveCases[] = {
    {kRfcBase, "g:h", "g:h"},
    {kRfcBase, "g", "http://a/b/c/g"},
    {kRfcBase, "./g", "http://a/b/c/g"},
    {kRfcBase, "g/", "http://a/b/c/g/"},
    {kRfcBase, "/g", "http://a/g"},
    {kRfcBase, "//g", "http://g"},
    {kRfcBase, "?y", "http://a/b/c/d;p?y"},
    {kRfcBase, "g?y", "http://a/b/c/g?y"},
    {kRfcBase, "#s", "http://a/b/c/d;p?q#s"},
    {kRfcBase, "g?y#s", "http://a/b/c/g?y#s"},
    {kRfcBase, ";x", "http://a/b/c/;x"},
    {kRfcBase, "", "http://a/b/c/d;p?q"},
    {kRfcBase, ".", "http://a/b/c/"},
    {kRfcBase, "..", "http://a/b/"},
    {kRfcBase, "../g", "http://a/b/g"},
    {kRfcBase, "../..", "http://a/"},
    {kRfcBase, "../../../g", "http://a/g"},
    {kRfcBase, "/./g", "http://a/g"},
    {kRfcBase, "/../g", "http://a/g"},
    {kRfcBase, "g.", "http://a/b/c/g."},
    {kRfcBase, "..g", "http://a/b/c/..g"},
    {kRfcBase, "./../g", "http://a/b/g"},
    {kRfcBase, "g/./h", "http://a/b/c/g/h"},
    {kRfcBase, "g/../h", "http://a/b/c/h"},
    {kRfcBase, "g;x=1/../y", "http://a/b/c/y"},
    {kRfcBase, "g?y/../x", "http://a/b/c/g?y/../x"},
    {kRfcBase, "g#s/../x", "http://a/b/c/g#s/../x"},
    {"http://h/v/index.m3u8", "seg1.ts", "http://h/v/seg1.ts"},
    {"http://h/v/index.m3u8", "/seg1.ts", "http://h/seg1.ts"},
    {"http://h/v/index.m3u8", "//cdn/x.ts", "http://cdn/x.ts"},
    {"https://h/v/index.m3u8", "//cdn:81/x.ts?t=1", "https://cdn:81/x.ts?t=1"},
    {"http://h/v/index.m3u8?t=a/b", "seg1.ts", "http://h/v/seg1.ts"},
    {"http://h/v/index.m3u8?t=a/b", "/seg1.ts", "http://h/seg1.ts"},
    {"http://h/v/index.m3u8", "HTTP://g/x.ts", "HTTP://g/x.ts"},
    {"http://h/v/index.m3u8", "seg.ts?src=a://b", "http://h/v/seg.ts?src=a://b"},
    {"http://h/v/index.m3u8", "a/b:c.ts", "http://h/v/a/b:c.ts"},
    {"http://h/v/w/index.m3u8", "../low/index.m3u8", "http://h/v/low/index.m3u8"},
    {"http://h", "seg1.ts", "http://h/seg1.ts"},
    {"http://h", "/seg1.ts", "http://h/seg1.ts"},
    {"http://h/v/index.m3u8#frag", "seg1.ts", "http://h/v/seg1.ts"},
};

// The loop uses EXPECT, so one failing row does not hide the others.
TEST(HlsUri, ResolvesReferencesAsRfc3986Says) {
  for (const auto& c : kResolveCases) {
    EXPECT_EQ(resolve_url(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

TEST(HlsUri, AttributeLookupTakesWholeNamesOnly) {
  // `expected` separates an absent attribute (nullopt) from one that is present but empty ("").
  struct Case {
    const char* text;
    const char* name;
    std::optional<std::string> expected;
  };
  // The first two rows would fail under a plain substring search, which finds BANDWIDTH inside
  // AVERAGE-BANDWIDTH. The SUBTITLES row hides "URI=x" in a quoted name, so the real URI is found
  // only if quotes are respected. The row that starts with METHOD has no "#" and is read as a bare
  // attribute list.
  const Case cases[] = {
      {"#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=800000,BANDWIDTH=1280000", "BANDWIDTH", "1280000"},
      {"#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=800000", "BANDWIDTH", std::nullopt},
      {R"(#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS="avc1.4d401f,mp4a.40.2")", "CODECS",
       "avc1.4d401f,mp4a.40.2"},
      {R"(#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS="avc1.4d401f,mp4a.40.2")", "RESOLUTION",
       "1280x720"},
      {R"(#EXT-X-MEDIA:TYPE=SUBTITLES,NAME="a,URI=x",URI="subs/en.m3u8")", "URI", "subs/en.m3u8"},
      {R"(#EXT-X-KEY:METHOD=AES-128,URI="")", "URI", ""},
      {"#EXT-X-KEY:METHOD=NONE", "URI", std::nullopt},
      {"METHOD=AES-128,IV=0x0A", "IV", "0x0A"},
      {R"(#EXT-X-MAP:URI="init.mp4",BYTERANGE="720@0")", "BYTERANGE", "720@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_hls_attribute(c.text, c.name), c.expected) << c.text << " " << c.name;
}

}  // namespace
