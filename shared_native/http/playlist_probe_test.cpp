/*
 * Runs probe_playlist against a loopback HTTP server and checks where it stops reading and what it
 * reports. Both tests give playlist_files to a server of their own, and the request path picks the
 * answer, so a path used in a test and its branch there must change together. The first test
 * compares the bytes sent with the full body size; the second walks a table of small answers, then
 * tries two addresses outside that server.
 */
#include "http/playlist_probe.h"

#include <gtest/gtest.h>

#include "support/fake_catalog_server.h"
#include "support/loopback_http_server.h"

namespace {

using catalog::http::probe_playlist;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

CannedResponse playlist_files(const RecordedRequest& request) {
  CannedResponse answer;
  answer.content_type = "audio/x-mpegurl";
  if (request.target == "/large.m3u") {
    // Far more than any socket buffer holds, in pieces: a reader that does
    // not stop would take every one of them.
    answer.body = testing_support::m3u_playlist(120000);
    answer.trickle_bytes = 64 * 1024;
    answer.trickle_delay_ms = 10;
  } else if (request.target == "/empty.m3u") {
    answer.body.clear();
  } else if (request.target == "/notes.m3u") {
    answer.body = "#EXTM3U\n#EXTINF:-1,Only a title\n# no address follows\n\xc3\xa9t\xc3\xa9\n";
    answer.body.pop_back();  // the last line is the entry's URL, without its line feed
  } else if (request.target == "/text.m3u") {
    answer.body = "#EXTM3U\n# a playlist of comments alone: \xc3\xa9\xf0\x9f\x93\xba\n";
  } else if (request.target == "/gone.m3u") {
    answer.status = 404;
    answer.content_type = "text/html";
    // Big enough to show up if it were read: on_body returns before it counts when the status is
    // outside 2xx, so the table expects a length of 0.
    answer.body = std::string(512 * 1024, 'x');
  } else {
    answer.status = 500;
  }
  return answer;
}

TEST(PlaylistProbeTest, StopsAtTheFirstEntryOfALargePlaylist) {
  LoopbackHttpServer server(playlist_files);
  const auto probe = probe_playlist(server.url("/large.m3u"), {{"X-Test", "1"}}, 30);
  EXPECT_EQ(probe.status_code, 200);
  EXPECT_TRUE(probe.error.empty()) << probe.error;
  EXPECT_TRUE(probe.found_entry);
  const auto sent = server.wait_for_sent_bodies(1, 30000);
  ASSERT_EQ(sent.size(), 1u);
  // Socket buffers can take in more than the probe reads, so the bound is a quarter of the body
  // and not an exact count.
  EXPECT_LT(sent[0].sent, sent[0].size / 4) << "the whole playlist went out";
  EXPECT_LT(probe.bytes_read, sent[0].size / 4);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("x-test"), "1");
}

TEST(PlaylistProbeTest, TellsWhatItFoundWhenThereIsNoPlaylist) {
  LoopbackHttpServer server(playlist_files);
  struct Case {
    const char* path;
    int32_t status;
    bool entry;
    uint64_t length;
  };
  // Lengths include line feeds: /notes.m3u gives 8 + 24 + 21 + 3 = 56, each "é" being two bytes
  // but one unit.
  const Case cases[] = {
      {"/notes.m3u", 200, true, 56},  // an entry whose URL ends the body
      {"/text.m3u", 200, false, 44},  // "é" one unit, the emoji two
      {"/empty.m3u", 200, false, 0},
      {"/gone.m3u", 404, false, 0},   // the error page is not read
  };
  for (const Case& c : cases) {
    const auto probe = probe_playlist(server.url(c.path), {}, 30);
    EXPECT_EQ(probe.status_code, c.status) << c.path;
    EXPECT_TRUE(probe.error.empty()) << c.path << ": " << probe.error;
    EXPECT_EQ(probe.found_entry, c.entry) << c.path;
    EXPECT_EQ(probe.text_length, c.length) << c.path;
  }
  const auto refused = probe_playlist("http://127.0.0.1:9/list.m3u", {}, 30);
  EXPECT_EQ(refused.status_code, 0);
  EXPECT_FALSE(refused.error.empty());
  // The handle's policy admits http and https only, so the transfer fails before any byte of the
  // local file reaches on_body.
  const auto local = probe_playlist("file:///etc/passwd", {}, 30);
  EXPECT_FALSE(local.error.empty());
  EXPECT_EQ(local.bytes_read, 0u);
}

}  // namespace
