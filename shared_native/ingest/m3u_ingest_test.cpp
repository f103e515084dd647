/*
 * Feeds playlists to the two M3U ingest entry points, as text and as files, and compares the rows
 * left in the database with expected strings. Each test goes through the fixture's ingest() or the
 * function table directly, then reads the result back with SQL, so parsing, storing and the switch
 * of generations are checked together. Ingests of one provider build on each other: a good one
 * adds a generation, a failed one must leave the previous channels visible.
 */
#include <gtest/gtest.h>

#include "ingest/ingest_test_support.h"
#include "ingest/stable_stream_id.h"
#include "parsers/extinf_line.h"

using namespace content_testing;

namespace {

class M3uIngest : public ingest_testing::IngestTest {
 protected:
  // The length is passed explicitly, so gzip bytes and embedded NULs arrive whole instead of
  // ending at the first zero byte.
  void ingest(const std::string& text) {
    table().catalog_content_ingest_m3u(handle_, provider_, text.data(), static_cast<int32_t>(text.size()));
  }
  // name/category/epg/number/archive/duration of the visible channels.
  std::string channels() {
    // One text per channel keeps the expected values short; the cases show rows joined by "|". In
    // SQL, || with a NULL operand gives NULL, so a channel whose category row is missing would not
    // produce its text.
    return visible("channels",
                   "t.name || '/' || (SELECT name FROM categories c WHERE c.id = t.category_id) || '/' || t.epg_id || "
                   "'/' || t.channel_number || '/' || t.tv_archive || '/' || t.tv_archive_duration",
                   "live_generation");
  }
};

// The archive case shows the precedence: for A, tvg-rec 3 beats timeshift 5 and arc-days gives the
// duration, hence 3/7. For B, "5 days" reads as 5 and tvg-archive 2 beats arc-days 9, hence 5/2.
// For C, neither "x" nor the overflowing 99999999999 is a usable number, so both become 0.
TEST_F(M3uIngest, PlaylistCases) {
  const struct {
    const char* name;
    std::string playlist;
    std::string channels;
  } cases[] = {
      {"plain entry", "#EXTM3U\n#EXTINF:-1,BBC One\nhttp://h/1\n", "BBC One/Uncategorized///0/0"},
      {"comma inside quotes", "#EXTINF:-1 tvg-id=\"bbc1.uk\" group-title=\"UK, General\",BBC One\nhttp://h/1\n",
       "BBC One/UK, General/bbc1.uk//0/0"},
      {"comma in name", "#EXTINF:-1 group-title=\"A\",News, Live\nhttp://h/1\n", "News, Live/A///0/0"},
      {"blank after the colon, indented URL",
       "#EXTINF: -1 tvg-id=\"e\" group-title=\"G\",Example (A,B)\n\t  http://h/1\n", "Example (A,B)/G/e//0/0"},
      {"attribute spelling", "#EXTINF:-1 tvg-ID=\"x\" TVG-ID=\"y\" tvg-chno=\"7\",C\nhttp://h/1\n",
       "C/Uncategorized/x/7/0/0"},
      {"EXTGRP after", "#EXTINF:-1 group-title=\"News\",C\n#EXTGRP:Sports\nhttp://h/1\n", "C/Sports///0/0"},
      {"EXTGRP before is lost", "#EXTGRP:Sports\n#EXTINF:-1,C\nhttp://h/1\n", "C/Uncategorized///0/0"},
      {"second URL ignored", "#EXTINF:-1,C\nhttp://h/1\nhttp://h/2\n", "C/Uncategorized///0/0"},
      {"markers are exact", "#extinf:-1,C\nhttp://h/1\n#EXTINF-1,D\nhttp://h/2\n", ""},
      {"CR LF, blanks, no final LF", "  #EXTINF:-1,C  \r\n\thttp://h/1 \r\n#EXTINF:-1,D\r\nhttp://h/2",
       "C/Uncategorized///0/0|D/Uncategorized///0/0"},
      {"byte-order mark before EXTINF", "\xEF\xBB\xBF#EXTINF:-1,C\nhttp://h/1\n", "C/Uncategorized///0/0"},
      {"archive attributes",
       "#EXTINF:-1 tvg-rec=\"3\" timeshift=\"5\" arc-days=\"7\",A\nh1\n#EXTINF:-1 timeshift=\"5 days\" "
       "tvg-archive=\"2\" arc-days=\"9\",B\nh2\n#EXTINF:-1 tvg-rec=\"x\" arc-days=\"99999999999\",C\nh3\n",
       "A/Uncategorized///3/7|B/Uncategorized///5/2|C/Uncategorized///0/0"},
      {"EXTINF without URL dropped", "#EXTINF:-1,Lost\n#EXTINF:-1,Kept\nhttp://h/k\n", "Kept/Uncategorized///0/0"},
      // Latin-1 bytes and a cut sequence (a U+FFFD for each byte, as the guide's
      // transcoder does): never stored as invalid UTF-8.
      {"invalid UTF-8", "#EXTINF:-1 tvg-id=\"c\xe9\" group-title=\"Caf\xe9\",Caf\xe9 TV \xe2\x82\nhttp://h/1\n",
       "Caf\xEF\xBF\xBD TV \xEF\xBF\xBD\xEF\xBF\xBD/Caf\xEF\xBF\xBD/c\xEF\xBF\xBD//0/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A provider of its own for each case, since the expected text holds only that case's
    // channels.
    provider_ = provider(c.name);
    ingest(c.playlist);
    // Holds for the case without a single channel too: a playlist that yields nothing sets no
    // error.
    EXPECT_EQ(last_error(), "");
    // The row count in the failure message helps to tell rows never written from rows written but
    // not visible.
    EXPECT_EQ(channels(), c.channels.empty() ? "" : c.channels) << one("SELECT count(*) FROM channels;");
  }
}

// The id is hashed from the first text present: tvg-id, then the name, then the URL. Each of the
// four entries takes one of these paths, and an empty name still writes a row.
TEST_F(M3uIngest, StreamIdsAndRows) {
  ingest(
      "#EXTINF:-1 tvg-id=\"e1\" tvg-logo=\"http://l/1.png\",Same\nhttp://h/1\n"
      "#EXTINF:-1 tvg-id=\"e1\",Other\nhttp://h/2\n"
      "#EXTINF:-1,ByName\nhttp://h/3\n"
      "#EXTINF:-1,\nhttp://h/by-url\n");
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'Same';"),
            std::to_string(catalog::parsers::stable_stream_id("e1")));
  // The same tvg-id gives the same stream id, and both rows are kept: a stream id does not
  // identify one channel here.
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'Other';"),
            std::to_string(catalog::parsers::stable_stream_id("e1")));
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = 'ByName';"),
            std::to_string(catalog::parsers::stable_stream_id("ByName")));
  EXPECT_EQ(one("SELECT stream_id FROM channels WHERE name = '';"),
            std::to_string(catalog::parsers::stable_stream_id("http://h/by-url")));
  EXPECT_EQ(one("SELECT logo || ' ' || stream_url FROM channels WHERE name = 'Same';"), "http://l/1.png http://h/1");
  // No entry names a group, so all four share the one Uncategorized category.
  EXPECT_EQ(one("SELECT count(*) FROM categories;"), "1");
}

TEST_F(M3uIngest, GzipAndFilesGiveTheSameChannels) {
  std::string playlist = "#EXTM3U\n";
  for (int i = 0; i < 3000; ++i) {
    // i % 7 gives the groups G0 to G6, so the group changes at every entry and the previous
    // entry's category never fits the next one.
    playlist += "#EXTINF:-1 tvg-id=\"id" + std::to_string(i) + "\" group-title=\"G" + std::to_string(i % 7) + "\",Ch " +
                std::to_string(i) + " " + gzip_test::noisy_text(40, i) + "\nhttp://h/" + std::to_string(i) + "\n";
  }
  ingest(playlist);
  const std::string expected = channels();
  // An assertion that ends the test: without the full 3000 rows, the comparisons below could agree
  // on a wrong list.
  ASSERT_EQ(one("SELECT count(*) FROM channels WHERE generation = 1;"), "3000");
  ingest(gzip_test::gzip(playlist));
  EXPECT_EQ(channels(), expected);
  gzip_test::TempFolder folder;
  // Plain and packed content go under the same file name, so compression has to be recognised from
  // the bytes, not from an extension.
  for (const std::string& content : {playlist, gzip_test::gzip(playlist)}) {
    const std::string path = folder.write("list.m3u", content);
    table().catalog_content_ingest_m3u_from_file(handle_, provider_, path.c_str());
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(channels(), expected);
  }
  // Text, gzip text, plain file and gzip file make four ingests, so generation 4 is live; the rows
  // of the one before it are still kept and older ones are gone.
  EXPECT_EQ(counter("live_generation"), 4);
  EXPECT_EQ(generations("channels"), "3,4");
}

TEST_F(M3uIngest, BrokenSourcesFailAndKeepTheCatalogue) {
  // Generation 1, the catalogue that every failure below has to leave in place.
  ingest("#EXTINF:-1,Kept\nhttp://h/1\n");
  gzip_test::TempFolder folder;
  const std::string good = "#EXTINF:-1,New\nhttp://h/2\n";
  // A gzip stream ends with an eight-byte trailer. Cutting six bytes leaves the compressed
  // playlist itself whole, so its channel can be read before the missing end is noticed, and the
  // ingest must still fail.
  const std::string packed = gzip_test::gzip(good);
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"missing file", folder.path("none.m3u"), "Cannot open file: " + folder.path("none.m3u")},
      {"truncated gzip", folder.write("cut.m3u.gz", packed.substr(0, packed.size() - 6)),
       "Gzip decompression failed: unknown error"},
      {"overlong line", folder.write("long.m3u", good + "#EXTINF:-1," + std::string(3 << 20, 'x') + "\nhttp://h/3\n"),
       "M3U line exceeds 2097152 bytes"},
  };
  // The cases share one provider on purpose. The overlong line has over 3 << 20 = 3145728 bytes,
  // above the limit of 2097152, and follows a good entry whose row must not survive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table().catalog_content_ingest_m3u_from_file(handle_, provider_, c.path.c_str());
    EXPECT_EQ(last_error(), c.error);
    EXPECT_EQ(channels(), "Kept/Uncategorized///0/0");
    // Not merely hidden: no row of the failed generation may remain in the table.
    EXPECT_EQ(generations("channels"), "1");
  }
  const std::string truncated = packed.substr(0, packed.size() - 6);
  ingest(truncated);
  EXPECT_EQ(last_error(), "Gzip decompression failed: unknown error");
  EXPECT_EQ(channels(), "Kept/Uncategorized///0/0");
}

TEST_F(M3uIngest, TextLengths) {
  // The NUL is added as a char, because a string literal converted to std::string would end at it.
  const std::string text = std::string("#EXTINF:-1,A\nhttp://h/a\n#EXTINF:-1,B\n") + '\0' + "\nhttp://h/b\n";
  // With -1 the text ends at its NUL, so B's #EXTINF line has no URL after it and only A is
  // written.
  table().catalog_content_ingest_m3u(handle_, provider_, text.data(), -1);
  EXPECT_EQ(channels(), "A/Uncategorized///0/0");
  // A counted length reads past the NUL: the NUL line is a URL-less line, then B's URL.
  table().catalog_content_ingest_m3u(handle_, provider_, text.data(), static_cast<int32_t>(text.size()));
  // Counting in generation 2 leaves out the A that the first ingest wrote.
  EXPECT_EQ(one("SELECT count(*) FROM channels WHERE generation = 2;"), "2");
}

}  // namespace
