/*
 * Checks the playlist functions on literal texts, and the decryptor against data encrypted here
 * with libtomcrypt. The decryptor tests also open a keyed in-memory SQLite database before or
 * after decrypting, because both users of AES share the cipher table of one process. No files or
 * network are involved.
 */
#include "hls/hls_playlist.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <tomcrypt.h>

#include <cstdint>

#include "hls/aes128_cbc_decryptor.h"

using namespace catalog::hls;

TEST(HlsPlaylist, ResolvesReferencesAndNamesPlaylists) {
  // The query holds a "/" on purpose: the base directory must come from the path alone, or
  // "hi/v.m3u8" would land behind the token.
  const std::string master = "http://h:8/dir/master.m3u8?token=a/b";
  EXPECT_EQ(resolve_url(master, "/abs/v.m3u8"), "http://h:8/abs/v.m3u8");
  EXPECT_EQ(resolve_url(master, "hi/v.m3u8"), "http://h:8/dir/hi/v.m3u8");
  EXPECT_EQ(resolve_url(master, "https://o/x.ts"), "https://o/x.ts");
  for (const char* url : {"http://h/a/index.M3U8", "http://h/list.m3u", "http://h/i.m3u8?token=x.mp4", "http://h/i.m3u8#t"}) {
    EXPECT_TRUE(url_names_playlist(url)) << url;
  }
  // A playlist ending inside the query does not count; only the path does.
  for (const char* url : {"http://h/movie.mkv", "http://h/get?file=a.m3u8x", "http://h/movie.mp4?list=.m3u8"}) {
    EXPECT_FALSE(url_names_playlist(url)) << url;
  }
  EXPECT_TRUE(looks_like_playlist("\xEF\xBB\xBF  #EXTM3U\n"));
  EXPECT_FALSE(looks_like_playlist("<html>#EXTM3U"));
}

TEST(HlsPlaylist, AttributesKeepQuotedCommas) {
  auto a = parse_hls_attributes(R"(BANDWIDTH=800000,CODECS="avc1.4d401f,mp4a.40.2",RESOLUTION=640x360)");
  EXPECT_EQ(a["BANDWIDTH"], "800000");
  EXPECT_EQ(a["CODECS"], "avc1.4d401f,mp4a.40.2");
  EXPECT_EQ(a["RESOLUTION"], "640x360");
}

TEST(HlsPlaylist, ChoosesHighestBandwidthThenLastUrl) {
  // CRLF and LF endings are mixed, so the parser has to trim the CR off both tags and URIs.
  const std::string text =
      "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=100\r\nlow.m3u8\r\n#EXT-X-STREAM-INF:BANDWIDTH=900\n"
      "/top/mid.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=500\nthird.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=x\nbad.m3u8\n";
  auto variants = parse_master_playlist(text, "http://h/d/master.m3u8");
  ASSERT_EQ(variants.size(), 4u);
  // BANDWIDTH=x is no number, yet the variant stays in the list with 0.
  EXPECT_EQ(variants[3].bandwidth, 0);
  // The winner, 900, is neither first nor last in the list, so choosing by position would fail
  // here.
  EXPECT_EQ(highest_bandwidth(variants)->url, "http://h/top/mid.m3u8");

  auto equal = parse_master_playlist("#EXT-X-STREAM-INF:BANDWIDTH=5\nhi/b.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=5\nhi/a.m3u8\n",
                                     "http://h/m.m3u8");
  // The bandwidths are equal and "b" is listed first, so only the comparison of URLs can select
  // it.
  EXPECT_EQ(highest_bandwidth(equal)->url, "http://h/hi/b.m3u8");
  EXPECT_TRUE(parse_master_playlist("#EXTM3U\n#EXTINF:2,\nseg0.ts\n", "http://h/m.m3u8").empty());
  EXPECT_EQ(highest_bandwidth({}), nullptr);
}

TEST(HlsPlaylist, MediaPlaylistWithMapKeysRangesAndEnd) {
  const std::string text =
      "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"100@0\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\"\n#EXTINF:2,\nseg7.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\",IV=0x000102030405060708090a0b0c0d0e0f\n#EXTINF:2,\nseg8.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXT-X-BYTERANGE:500@1000\n#EXTINF:2,\nall.ts\n#EXT-X-BYTERANGE:300\n#EXTINF:2,\nall.ts\n"
      "#EXT-X-ENDLIST\n";
  auto playlist = parse_media_playlist(text, "http://h/v/media.m3u8");
  EXPECT_TRUE(playlist.ended);
  EXPECT_TRUE(playlist.unsupported.empty()) << playlist.unsupported;
  // One map section and four media segments.
  ASSERT_EQ(playlist.segments.size(), 5u);
  EXPECT_TRUE(playlist.segments[0].is_map);
  EXPECT_EQ(playlist.segments[0].byte_range->range_text(), "0-99");
  const auto& first = playlist.segments[1];
  EXPECT_EQ(first.url, "http://h/v/seg7.ts");
  EXPECT_EQ(first.key_url, "http://h/keys/k1");
  // The media sequence is 7 and the map section before this segment must not advance it; otherwise
  // this byte would be 8.
  EXPECT_EQ(first.iv[15], 7);
  EXPECT_EQ(first.iv[0], 0);
  // "k2" resolves against the playlist's directory, whereas "/keys/k1" above replaced the whole
  // path.
  EXPECT_EQ(playlist.segments[2].key_url, "http://h/v/k2");
  EXPECT_EQ(playlist.segments[2].iv[1], 1);
  EXPECT_EQ(playlist.segments[2].iv[15], 0x0f);
  // METHOD=NONE ended the encryption for the segments after it.
  EXPECT_TRUE(playlist.segments[3].key_url.empty());
  EXPECT_EQ(playlist.segments[3].byte_range->range_text(), "1000-1499");
  // "300" has no offset and starts at 1500, the end of the range before it.
  EXPECT_EQ(playlist.segments[4].byte_range->range_text(), "1500-1799");

  EXPECT_FALSE(parse_media_playlist("#EXTINF:2,\na.ts\n", "http://h/m.m3u8").ended);
  EXPECT_NE(parse_media_playlist("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\na.ts\n", "http://h/m.m3u8").unsupported, "");
  EXPECT_NE(parse_media_playlist("#EXT-X-BYTERANGE:abc\na.ts\n", "http://h/m.m3u8").unsupported, "");
}

// A range whose end passes the 64-bit limit is malformed, alone or where the
// next range without an offset would start after it.
TEST(HlsPlaylist, ByteRangeEndMustFitSixtyFourBits) {
  // For length 2^63-1 the highest offset that fits is 0, so 1 is just too far.
  EXPECT_FALSE(parse_byte_range("9223372036854775807@1", 0));
  EXPECT_FALSE(parse_byte_range("2@9223372036854775806", 0));
  // Here the start comes from the previous end: adding 10 to INT64_MAX - 5 would pass the limit by
  // 5.
  EXPECT_FALSE(parse_byte_range("10", INT64_MAX - 5));
  // The end is exactly INT64_MAX, the largest one accepted.
  ASSERT_TRUE(parse_byte_range("1@9223372036854775806", 0));
  EXPECT_EQ(parse_byte_range("1@9223372036854775806", 0)->range_text(), "9223372036854775806-9223372036854775806");
  // The first range is valid and ends at INT64_MAX, which leaves no room for the 10 bytes of the
  // second.
  auto playlist = parse_media_playlist(
      "#EXT-X-BYTERANGE:9223372036854775807@0\na.ts\n#EXT-X-BYTERANGE:10\na.ts\n", "http://h/m.m3u8");
  EXPECT_NE(playlist.unsupported, "");
  for (const auto& segment : playlist.segments) {
    if (segment.byte_range) {
      // Written as a subtraction because offset + length could itself overflow in a failing case.
      EXPECT_LE(segment.byte_range->offset, INT64_MAX - segment.byte_range->length);
    }
  }
}

namespace {

// The plain text padded and encrypted with AES-128-CBC.
std::string encrypt_cbc(const std::string& plain, const std::array<uint8_t, 16>& key,
                        const std::array<uint8_t, 16>& iv) {
  // PKCS#7 always adds 1 to 16 bytes, each holding their count: 13 bytes of text get three bytes
  // of value 3, and 16 bytes get a whole extra block of value 16.
  std::string padded = plain + std::string(16 - plain.size() % 16, char(16 - plain.size() % 16));
  std::string cipher(padded.size(), '\0');
  symmetric_CBC cbc;
  // Registering a cipher that is already in the table returns its existing slot, so repeated calls
  // are harmless.
  EXPECT_EQ(cbc_start(register_cipher(&rijndael_desc), iv.data(), key.data(), 16, 0, &cbc), CRYPT_OK);
  cbc_encrypt(reinterpret_cast<const unsigned char*>(padded.data()), reinterpret_cast<unsigned char*>(cipher.data()),
              padded.size(), &cbc);
  cbc_done(&cbc);
  return cipher;
}

}  // namespace

TEST(Aes128CbcDecryptor, DecryptsInAnyPiecesAndChecksPadding) {
  std::array<uint8_t, 16> key{}, iv{};
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i * 7), iv[i] = uint8_t(255 - i);
  // The lengths sit around the block size: 0 and 16 end in a block made only of padding, 15 has a
  // single padding byte, 17 spills into a second block, and 1000 runs through many blocks.
  for (size_t length : {0u, 15u, 16u, 17u, 1000u}) {
    std::string plain(length, '\0');
    for (size_t i = 0; i < length; ++i) plain[i] = char(i * 31);
    std::string cipher = encrypt_cbc(plain, key, iv);

    Aes128CbcDecryptor decryptor(key, iv);
    std::string out, tail;
    // Pieces of 7 bytes do not line up with the 16-byte blocks, so update() has to carry
    // remainders over from call to call; substr shortens the last piece.
    for (size_t at = 0; at < cipher.size(); at += 7) out += decryptor.update(cipher.substr(at, 7));
    ASSERT_TRUE(decryptor.finish(tail)) << length;
    EXPECT_EQ(out + tail, plain) << length;

  }
  Aes128CbcDecryptor cut(key, iv);
  // Of 20 bytes update() consumes 16 and keeps 4, so finish() finds no whole block and must
  // refuse.
  cut.update(std::string(20, 'x'));
  std::string ignored;
  EXPECT_FALSE(cut.finish(ignored));

  // An encrypted database opened after a segment was decrypted still opens.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA key = 'probe'; CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The program opens its encrypted databases before any segment is
// decrypted, and SQLCipher then registers AES under another name.
TEST(Aes128CbcDecryptor, WorksAfterAnEncryptedDatabaseWasOpened) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA key = 'probe'; CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  std::array<uint8_t, 16> key{}, iv{};
  key[0] = 1;
  std::string cipher = encrypt_cbc("segment bytes", key, iv);
  Aes128CbcDecryptor decryptor(key, iv);
  // The 13 bytes of text pad to a single block, which update() holds back, so here the entire text
  // comes out of finish().
  std::string out = decryptor.update(cipher), tail;
  ASSERT_TRUE(decryptor.finish(tail));
  EXPECT_EQ(out + tail, "segment bytes");
  sqlite3_close(db);
}
