/*
 * Runs small playlists through the exported parse call and compares the JSON it returns, value by
 * value, with what the lines should yield. Parsed makes the call, frees the returned text and
 * keeps the parsed document for its lookup helpers. Two tests also drive the playlist reader
 * through the chunked feeder, so that the same lines cut at different places must give the same
 * entries. Table rows are named in the failure output, since a whole table shares one test.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/vyk_functions.h"
#include "parsers/extinf_line.h"
#include "parsers/m3u_json.h"
#include "parsers/m3u_playlist_reader.h"

using namespace catalog::parsers;

namespace {
// The slot's answer for `text`, parsed back so cases compare values, not bytes.
struct Parsed {
  std::string json;
  // Owns the memory that root points into, so it has to live as long as root is read.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  explicit Parsed(const std::string& text, const char* base = nullptr) {
    char* out = zenthra_parse_m3u(text.data(), static_cast<int32_t>(text.size()), base);
    EXPECT_NE(out, nullptr);
    // EXPECT_NE does not stop the constructor, so a null answer becomes empty text here; parsing
    // that fails and value() throws, which ends the test as failed. The text is copied before it
    // is freed.
    json = out ? out : "";
    zenthra_free_string(out);
    root = parser.parse(json).value();
  }
  simdjson::dom::array channels() { return root["channels"].get_array().value(); }
  // A JSON null comes back as "<null>", so a case can tell it from an empty string: the id of an
  // entry without attributes is "", an unset group is "<null>". A missing member throws.
  std::string field(size_t i, const char* name) {
    auto v = channels().at(i)[name];
    if (v.is_null()) return "<null>";
    return std::string(v.get_string().value());
  }
  // A wrong channel index also gives "<absent>", so check the channel count before relying on that
  // answer.
  std::string extra(size_t i, const char* name) {
    auto v = channels().at(i)["extra_attributes"][name];
    return v.error() ? "<absent>" : std::string(v.get_string().value());
  }
  std::string urls() { return simdjson::minify(root["metadata"]["xmltv_urls"]); }
};
}  // namespace

TEST(M3uParser, EmptyTextAndNullData) {
  Parsed p("");
  EXPECT_EQ(p.json, R"({"channels":[],"metadata":{"total_count":0,"groups":[],"xmltv_urls":[]}})");
  EXPECT_EQ(zenthra_parse_m3u(nullptr, 0, nullptr), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Input data is null");
}

// One bad byte must not make the whole document unreadable.
TEST(M3uParser, InvalidUtf8BecomesReplacementCharacters) {
  // \xCB and \xD2 announce a two-byte sequence, but no continuation byte follows, so each is
  // replaced on its own: the two \xD2 in the name give two U+FFFD. \xFF cannot occur in UTF-8 at
  // all.
  Parsed p("#EXTM3U url-tvg=\"http://g.t\xCBst/a.xml\"\n#EXTINF:-1 group-title=\"G\xFF\",N\xD2\xD2me\n"
           "http://x.test/\xD2\xD2.ts\n");
  ASSERT_EQ(p.channels().size(), 1u);
  EXPECT_EQ(p.field(0, "name"), "N\xEF\xBF\xBD\xEF\xBF\xBDme");
  EXPECT_EQ(p.field(0, "url"), "http://x.test/\xEF\xBF\xBD\xEF\xBF\xBD.ts");
  EXPECT_EQ(p.field(0, "group"), "G\xEF\xBF\xBD");
  EXPECT_EQ(p.urls(), "[\"http://g.t\xEF\xBF\xBDst/a.xml\"]");
}

TEST(M3uParser, EntryCases) {
  // An entry with attributes but no tvg-id takes the hash of its title as id, so the expected
  // value is computed from "News".
  const std::string hash_of_news = fnv1a_hex("News");
  const struct {
    const char* label;
    std::string text;
    const char* field;
    std::string expected;
  } cases[] = {
      {"quoted comma in group", "#EXTINF:-1 tvg-id=\"bbc1\" group-title=\"UK, News\",BBC One\nhttp://a/1\n", "group",
       "UK, News"},
      {"comma in the title", "#EXTINF:-1 tvg-id=\"x\",News, Weather\nhttp://a/1\n", "name", "News, Weather"},
      {"id from tvg-id", "#EXTINF:-1 tvg-id=\"bbc1\" group-title=\"UK, News\",BBC One\nhttp://a/1\n", "id", "bbc1"},
      {"no attributes: no id", "#EXTINF:-1,News\nhttp://a/1\n", "id", ""},
      {"attributes without tvg-id: hash id", "#EXTINF:-1 tvg-logo=\"l\",News\nhttp://a/1\n", "id", hash_of_news},
      {"upper-case tvg-ID", "#EXTINF:-1 tvg-ID=\"up\",N\nhttp://a/1\n", "tvg_id", "up"},
      {"upper-case group-TITLE", "#EXTINF:-1 group-TITLE=\"G\",N\nhttp://a/1\n", "group", "G"},
      {"upper-case tvg-NAME", "#EXTINF:-1 tvg-NAME=\"TN\",N\nhttp://a/1\n", "tvg_name", "TN"},
      {"EXTGRP after entry wins", "#EXTINF:-1 group-title=\"A\",N\n#EXTGRP: Sports \nhttp://a/1\n", "group",
       "Sports"},
      {"EXTGRP before entry is cleared", "#EXTGRP:Sports\n#EXTINF:-1,N\nhttp://a/1\n", "group", "<null>"},
      {"continuation line adds logo", "#EXTINF:-1 tvg-id=\"c\",N\n  tvg-logo=\"http://l/x.png\"\nhttp://a/1\n",
       "logo", "http://l/x.png"},
      {"CRLF", "#EXTM3U\r\n#EXTINF:-1 tvg-id=\"c\",Crlf Name\r\nhttp://a/1\r\n", "name", "Crlf Name"},
      {"CRLF url", "#EXTINF:-1 tvg-id=\"c\",N\r\nhttp://a/1\r\n", "url", "http://a/1"},
      {"second of two entry lines", "#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://a/1\n", "name", "Second"},
      {"last line without LF", "#EXTINF:-1,N\nhttp://a/last", "url", "http://a/last"},
      {"BOM before header", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,N\nhttp://a/1\n", "name", "N"},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    ASSERT_EQ(p.channels().size(), 1u) << c.label;
    EXPECT_EQ(p.field(0, c.field), c.expected) << c.label;
  }
}

// Only some spellings of a known name are recognised: tvg-ID fills tvg_id in the table above, but
// Tvg-Id does not and lands in the extra attributes under its own spelling. The channel number is
// dropped altogether, so its value must not occur in the document.
TEST(M3uParser, AttributeSpellingsAndChannelNumber) {
  Parsed p("#EXTINF:-1 Tvg-Id=\"odd\" tvg-chno=\"7\" x-a=1 x-a=2,N\nhttp://a/1\n");
  EXPECT_EQ(p.extra(0, "Tvg-Id"), "odd");
  EXPECT_EQ(p.extra(0, "x-a"), "2");  // a later pair replaces the value
  EXPECT_EQ(p.extra(0, "tvg-chno"), "<absent>");
  EXPECT_EQ(p.json.find("\"7\""), std::string::npos);
  EXPECT_EQ(p.field(0, "tvg_id"), "<null>");
}

// Guide URLs add up over several header lines in the order read. A quoted list is split at commas
// and trimmed, an unquoted value counts too, and a value with an unclosed quote adds nothing.
TEST(M3uParser, HeaderGuideUrlsAndBom) {
  Parsed p("#EXTM3U x-tvg-url=\"g1.xml, g2.xml\"\n#EXTM3U url-tvg=g3.xml\n#EXTM3U x-tvg-url=\"open\n");
  EXPECT_EQ(p.urls(), R"(["g1.xml","g2.xml","g3.xml"])");
  // A byte-order mark must not hide the header's guide URL.
  Parsed bom("\xEF\xBB\xBF#EXTM3U x-tvg-url=\"g.xml\"\n");
  EXPECT_EQ(bom.urls(), R"(["g.xml"])");
}

// The URL before the first #EXTINF has no entry to complete and the last #EXTINF gets no URL, so
// four entry lines give three channels. A and B share G, which is listed once; C adds no group.
TEST(M3uParser, EntriesWithoutUrlAndGroupsListedOnce) {
  Parsed p(
      "http://orphan/0\n"
      "#EXTINF:-1 group-title=\"G\",A\nhttp://a/1\n"
      "#EXTINF:-1 group-title=\"G\",B\nhttp://a/2\n"
      "#EXTINF:-1,C\nhttp://a/3\n"
      "#EXTINF:-1,Dropped\n");
  EXPECT_EQ(p.channels().size(), 3u);
  EXPECT_EQ(simdjson::minify(p.root["metadata"]["groups"]), R"(["G"])");
  EXPECT_EQ(int64_t(p.root["metadata"]["total_count"]), 3);
}

// The first row replaces all.m3u, the second keeps only scheme and host, and the third does so for
// a base without a path. A base with no slash, such as nohost, leaves the entry as it is.
TEST(M3uParser, RelativeUrlResolution) {
  const struct {
    const char* entry;
    const char* base;
    const char* expected;
  } cases[] = {
      {"stream/1.ts", "proto://host/lists/all.m3u", "proto://host/lists/stream/1.ts"},
      {"/live/1.ts", "proto://host/lists/all.m3u", "proto://host/live/1.ts"},
      {"/live/1.ts", "proto://host", "proto://host/live/1.ts"},
      {"rtmp://other/x", "proto://host/lists/all.m3u", "rtmp://other/x"},
      {"1.ts", "", "1.ts"},
      {"1.ts", "nohost", "1.ts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_entry_url(c.entry, c.base), c.expected) << c.entry << " on " << c.base;
  }
  Parsed p("#EXTINF:-1,N\nstream/1.ts\n", "proto://host/lists/all.m3u");
  EXPECT_EQ(p.field(0, "url"), "proto://host/lists/stream/1.ts");
}

TEST(M3uParser, ChunkedLinesMatchWholeTextAndCapLongLines) {
  const std::string long_line(kMaxM3uLineBytes + 10, 'x');
  const std::string text = "#EXTINF:-1 tvg-id=\"a\",A\n" + long_line + "\nhttp://a/1\n#EXTINF:-1,B\nhttp://a/2";
  std::string whole;
  {
    M3uPlaylistReader reader("", [&](const M3uEntry& e) { whole += e.name + "=" + e.url + ";"; });
    reader.read_all(text);
  }
  EXPECT_EQ(whole, "A=http://a/1;B=http://a/2;");
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
    std::string streamed;
    M3uPlaylistReader reader("", [&](const M3uEntry& e) { streamed += e.name + "=" + e.url + ";"; });
    M3uChunkedLines lines(reader);
    for (size_t i = 0; i < text.size(); i += chunk) lines.feed(text.data() + i, std::min(chunk, text.size() - i));
    lines.finish();
    EXPECT_EQ(streamed, whole) << "chunk " << chunk;
  }
}

// Lines as players write them, each read by the slot (whole text) and by the
// chunked reader the ingest uses, in pieces of 1, 3 and 64 bytes.
TEST(M3uParser, LinesAsPlayersWriteThem) {
  const struct {
    const char* label;
    const char* text;
    const char* expected;  // name|url|tvg_id|tvg_name|group|logo
  } cases[] = {
      {"URL indented with blanks", "#EXTINF:-1 tvg-id=\"a\",A\n   http://h/1\n", "A|http://h/1|a|||"},
      {"URL indented with a tab", "#EXTINF:-1,A\n\thttp://h/1\n", "A|http://h/1||||"},
      {"indented relative URL", "#EXTINF:-1,A\n  live/1.ts\n", "A|live/1.ts||||"},
      {"indented attributes stay a continuation", "#EXTINF:-1 tvg-id=\"a\",A\n  tvg-logo=\"L\"\n\thttp://h/1\n",
       "A|http://h/1|a|||L"},
      {"blank after the colon", "#EXTINF: -1 tvg-name=\"TN\" group-title=\"G\",A\nhttp://h/1\n",
       "A|http://h/1||TN|G|"},
      {"blank after the colon, no attributes", "#EXTINF: -1,A\nhttp://h/1\n", "A|http://h/1||||"},
      {"comma inside the title", "#EXTINF:-1 tvg-id=\"e\",Example (A,B)\nhttp://h/1\n", "Example (A,B)|http://h/1|e|||"},
      {"comma inside quotes and the title", "#EXTINF:-1 group-title=\"UK, News\" tvg-name=\"x,y\",BBC, One\nhttp://h/1\n",
       "BBC, One|http://h/1||x,y|UK, News|"},
      {"title without attributes", "#EXTINF:-1,Example (A,B)\nhttp://h/1\n", "Example (A,B)|http://h/1||||"},
      {"title after a duration with decimals", "#EXTINF:10.5,News, Weather\nhttp://h/1\n",
       "News, Weather|http://h/1||||"},
      {"unclosed quote: the last comma", "#EXTINF:-1 tvg-name=\"open,Title\nhttp://h/1\n", "Title|http://h/1||||"},
  };
  const auto fields = [](const std::string& name, const std::string& url, const std::string& tvg_id,
                         const std::string& tvg_name, const std::string& group, const std::string& logo) {
    return name + "|" + url + "|" + tvg_id + "|" + tvg_name + "|" + group + "|" + logo;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Parsed p(c.text);
    ASSERT_EQ(p.channels().size(), 1u);
    // The JSON has null where the entry has an empty string; mapping null to empty lets one
    // expected text serve both ways of reading.
    const auto opt = [&](const char* name) {
      std::string v = p.field(0, name);
      return v == "<null>" ? std::string() : v;
    };
    EXPECT_EQ(fields(opt("name"), opt("url"), opt("tvg_id"), opt("tvg_name"), opt("group"), opt("logo")), c.expected);
    // With a blank after the colon, the duration could be taken as part of the first attribute
    // name; no such name may reach the extras.
    EXPECT_EQ(p.extra(0, "-1 tvg-name"), "<absent>");
    const std::string text = c.text;
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{64}}) {
      std::vector<std::string> seen;
      M3uPlaylistReader reader("", [&](const M3uEntry& e) {
        seen.push_back(fields(e.name, e.url, e.tvg_id, e.tvg_name, e.group, e.logo));
      });
      M3uChunkedLines lines(reader);
      for (size_t i = 0; i < text.size(); i += chunk) lines.feed(text.data() + i, std::min(chunk, text.size() - i));
      lines.finish();
      ASSERT_EQ(seen.size(), 1u) << "chunk " << chunk;
      EXPECT_EQ(seen[0], c.expected) << "chunk " << chunk;
    }
  }
}
