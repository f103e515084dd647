/*
 * Follows the buffer profile from the preferences into the proxy's configuration, first with
 * nothing stored and then with a stored "Huge".
 */
#include "utils/buffer_size.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testing/event_loop_wait.h"
#include "utils/preferences.h"
#include "zenthra/vod_proxy.h"

namespace app {
namespace {

int startBufferOf(const QString& profile) {
  return zenthra::VodProxy::configuration("/tmp/c", "/tmp/c.sqlite", profile, "")
      .value("min_buffer_for_playback_ms")
      .toInt();
}

TEST(BufferSizePreferenceTest, NoPreferenceIsSmallAndGivesTheShortStartBuffer) {
  QTemporaryDir dir;
  auto prefs = Preferences::open(dir.filePath("prefs.json"));
  EXPECT_EQ(bufferSizePreference(nullptr), "Small");
  EXPECT_EQ(bufferSizePreference(prefs.get()), "Small");
  EXPECT_EQ(startBufferOf(bufferSizePreference(prefs.get())), 2000);

  // The write reports its completion through the returned handle, so the test waits until that is
  // ready before it reads the value back.
  auto stored = prefs->setString("buffer_size", "Huge");
  ASSERT_TRUE(toolkit::testing::run_until([&] { return stored.isReady(); }));
  EXPECT_EQ(bufferSizePreference(prefs.get()), "Huge");
  EXPECT_EQ(startBufferOf(bufferSizePreference(prefs.get())), 30000);
}

}  // namespace
}  // namespace app
