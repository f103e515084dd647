/*
 * Runs a table of strings through IsMediaLocation, covering scheme case, punctuation inside
 * schemes and text that holds a colon or "://" without being a location.
 */
#include "media_location.h"

#include <gtest/gtest.h>

namespace orvel::player {
namespace {

TEST(MediaLocationTest, AnySchemeWithSlashesIsALocationWhateverItsCase) {
  struct Case {
    const char* text;
    bool location;
  } cases[] = {
      {"http://127.0.0.1:8080/live/1.ts", true},
      {"HTTP://127.0.0.1/a.m3u8", true},
      {"https://example.invalid/x", true},
      {"rtsp://127.0.0.1/stream", true},
      {"rtp://@239.0.0.1:5000", true},  // a tuner's listen address
      {"udp://@:1234", true},
      {"rtmp://127.0.0.1/app", true},
      {"hdhr+tcp://host", true},
      {"file:///tmp/a.ts", true},
      {"/home/user/Videos/film.mkv", false},
      {"relative/clip.mp4", false},
      {"C:\\Videos\\film.mkv", false},
      {"://no-scheme", false},
      {"1http://digit-first", false},
      {"ht tp://space", false},
      {"/path/with://inside", false},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so the streamed text is what tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(IsMediaLocation(c.text), c.location) << c.text;
}

}  // namespace
}  // namespace orvel::player
