// What of LibVLC's messages reaches the host's log: the flood a machine
// without a sound device gets, said once; repeats counted once a minute.
#include "libvlc_log_filter.h"

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <cstdio>
#include <cstring>

namespace orvel::player {
namespace {

using namespace std::chrono_literals;

TEST(LibVlcLogFilter, TheSoundDeviceStormIsSaidOnceAndRepeatsAreCounted) {
  LibVlcLogFilter filter;
  const LibVlcLogFilter::Clock::time_point t0{};
  EXPECT_FALSE(filter.admit(LIBVLC_DEBUG, "looking for audio output module", t0));
  EXPECT_FALSE(filter.admit(LIBVLC_NOTICE, "using audio output module \"alsa\"", t0));

  // What LibVLC says for every stream while no sound device opens, an hour of it.
  // (LibVLC 3.0's words, and alsa-lib's as its handler passes them on.)
  const char* storm[] = {"cannot open ALSA device \"default\": No such file or directory",
                         "PulseAudio server connection failure: Connection refused",
                         "ALSA lib: confmisc.c:855:(parse_card) cannot find card '0'",
                         "Audio output failed",
                         "The audio device \"default\" could not be used:\nNo such file or directory.",
                         "module not functional",
                         "failed to create audio output"};
  size_t written = 0, bytes = 0;
  for (int i = 0; i < 3600; ++i) {
    for (const char* text : storm) {
      if (auto line = filter.admit(LIBVLC_ERROR, text, t0 + i * 1s)) {
        ++written;
        bytes += line->size();
      }
    }
  }
  // "module not functional" says nothing of sound on its own: it is a
  // repeat, written once a minute with its count.
  EXPECT_EQ(written, 1u + 60u);
  EXPECT_LT(bytes, 8000u);
  size_t unfiltered = 0;
  for (const char* text : storm) unfiltered += 3600 * (std::strlen(text) + 10);
  std::printf("[sound] an hour of the no-device storm: %zu bytes before, %zu lines and %zu bytes after\n", unfiltered,
              written, bytes);
  auto first = LibVlcLogFilter{}.admit(LIBVLC_ERROR, storm[0], t0);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            "[LibVLC] cannot open ALSA device \"default\": No such file or directory (no sound device: further sound "
            "output errors are not logged)");

  LibVlcLogFilter repeats;
  EXPECT_EQ(repeats.admit(LIBVLC_WARNING, "picture is too late to be displayed", t0).value_or(""),
            "[LibVLC] picture is too late to be displayed");
  for (int i = 1; i < 10; ++i) {
    EXPECT_FALSE(repeats.admit(LIBVLC_WARNING, "picture is too late to be displayed", t0 + i * 1s));
  }
  EXPECT_EQ(repeats.admit(LIBVLC_WARNING, "picture is too late to be displayed", t0 + 61s).value_or(""),
            "[LibVLC] picture is too late to be displayed (repeated 9 times)");
  // Another message goes out at once.
  EXPECT_TRUE(repeats.admit(LIBVLC_ERROR, "main decoder error: buffer deadlock prevented", t0 + 62s));
}

}  // namespace
}  // namespace orvel::player
