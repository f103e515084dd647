// A Plex playback that fails is retried once through the server's own HLS
// transcode: a movie restored in a fresh window, whose player then fails,
// is handed the universal transcoder's URL (same server, token and query,
// "protocol" = "hls") on its first retry and keeps it on the next; a movie
// started afresh inherits no earlier playback's fall-back; a tuned live
// channel is HLS already and is played again as it is, its keep-alive going
// again after the error stopped it. Over the window's real VideoControl and
// its retry path, against the scripted Plex server on loopback.
#include <gtest/gtest.h>

#include "bottom_sheet/sheet_playback_ports.h"
#include "ui_support/plex/plex_library_fixture.h"

namespace app {
namespace {

using namespace plex_library_testing;

const QString kSwitching = QStringLiteral("relaunchLastVideoURL: Switching Plex Live TV to HLS fallback (retry=");

class PlexHlsFallbackTest : public PlexLibraryTest {
 protected:
  QString lastSent() const { return host.lastMediaUrl(); }
  // The player fails, and the sheet's "Retry now" retries (a live
  // stream's failure starts the same retry by itself).
  std::string retry() {
    // A start still under way hands its own URL to the player first.
    for (int i = 0; i < 10; ++i) {
      opened();
      advance(100);
    }
    host.send("onError", toolkit::codec::EncodableMap{{"message", "Connection refused"}});
    settle();
    const size_t before = host.callsOf("setMedia").size();
    VideoControl::of(context()).videoRetryIfAppropriate();
    EXPECT_TRUE(waitFor([&] { advance(50); return host.callsOf("setMedia").size() > before; }));
    opened();
    return lastSent().toStdString();
  }
  // The player took the media: the switch is over, the next may go.
  void opened() {
    host.send("onPlaying");
    settle();
  }
  int switches() const {
    int n = 0;
    for (const QString& line : lines) n += line.startsWith(kSwitching) ? 1 : 0;
    return n;
  }
  void playMovie(int column) {
    openSection("   Films", 0);
    ASSERT_TRUE(waitFor([this] { return grid() && !grid()->items().isEmpty(); }));
    for (int i = 0; i < column; ++i) tap(Qt::Key_Right);
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
    settle();
    const size_t before = host.callsOf("setMedia").size();
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { advance(10); return host.callsOf("setMedia").size() > before; }));
    opened();
  }
};

TEST_F(PlexHlsFallbackTest, ARestoredMovieSwitchesToTheServersHlsOnceAndAFreshStartDoesNot) {
  globals(context()).prefs = prefs;
  host.playing = true;
  playMovie(0);  // Movie 000, resumed 11 s in
  const std::string direct = globals(context()).playbackService().url.toStdString();
  EXPECT_EQ(retry(), direct) << "a movie started afresh has no fall-back";
  host.position = 40000;
  host.duration = 120000;
  ASSERT_TRUE(waitFor([this] { advance(500); return applied(40000); }));
  awaitValue(prefs->flush());

  remount([this] {
    globals(context()).prefs = prefs;
    PlexEnvironment env;
    env.preferences = prefs;
    env.tokenStore = tokens;
    env.registry = registry.get();
    context().service<PlexEnvironmentHolder>().environment = env;
    usePlexIntegration(context());
  });
  ASSERT_TRUE(waitFor([&] { advance(10); return !host.callsOf("setMedia").empty(); }));
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(context());
  ASSERT_TRUE(waitFor([&] { advance(10); return tracker.isActive(); }));

  // The player fails; the retry plays the server's transcode instead.
  const std::string switched = retry();
  const QUrl hls(QString::fromStdString(switched));
  EXPECT_EQ(hls.toString(QUrl::RemoveQuery).toStdString(), media.url() + "/video/:/transcode/universal/start.m3u8");
  const QUrlQuery query(hls);
  EXPECT_EQ(query.queryItemValue("protocol").toStdString(), "hls");
  EXPECT_EQ(query.queryItemValue("X-Plex-Token").toStdString(), kToken) << "the restored URL's token goes along";
  EXPECT_EQ(switches(), 1);
  EXPECT_TRUE(said(kSwitching + "1)"));
  EXPECT_EQ(globals(context()).playbackService().url.toStdString(), switched);
  EXPECT_TRUE(tracker.isActive()) << "the item still reports";
  EXPECT_EQ(tracker.playbackUrl().toStdString(), switched) << "the tracker follows the switched URL";

  // Failing again: no second switch, the transcode is tried again.
  EXPECT_EQ(retry(), switched);
  EXPECT_EQ(switches(), 1);

  // Another movie started afresh in this window inherits nothing.
  playMovie(1);  // Movie 001
  const std::string other = globals(context()).playbackService().url.toStdString();
  ASSERT_NE(other.find("/library/parts/1001/"), std::string::npos) << other;
  EXPECT_EQ(retry(), other);
  EXPECT_EQ(switches(), 1);
}

class PlexLiveHlsFallbackTest : public PlexLiveFirstTest {
 protected:
  QString lastSent() const { return host.lastMediaUrl(); }
};

TEST_F(PlexLiveHlsFallbackTest, ATunedChannelIsPlayedAgainAsItIsWithItsKeepAliveGoingAgain) {
  plex::PlexChannel two;
  two.channelIdentifier = "c2";
  two.key = "k2";
  two.title = "Two";
  const auto history = PlexLiveTvPlaybackController::historyEntry(two, "Den", "srv-1", "dvr-1", 0);
  auto started = sheetPlaybackPorts(context()).resumePlexChannel(history.channel, history.providerName);
  ASSERT_TRUE(waitFor([&] { advance(10); return started.isReady(); }));
  ASSERT_TRUE(started.value());
  ASSERT_TRUE(waitFor([&] { advance(10); return !host.callsOf("setMedia").empty(); }));
  const QString tuned = globals(context()).playbackService().url;
  EXPECT_TRUE(globals(context()).plexHlsFallbackUsed);
  PlexLiveTvPlaybackController& live = PlexLiveTvPlaybackController::of(context());
  ASSERT_TRUE(live.keepAliveRunning());

  for (int attempt = 1; attempt <= 2; ++attempt) {
    const size_t before = host.callsOf("setMedia").size();
    host.send("onError", toolkit::codec::EncodableMap{{"message", "Connection refused"}});
    settle();
    EXPECT_FALSE(live.keepAliveRunning()) << "the error frees the tuner, attempt " << attempt;
    ASSERT_TRUE(waitFor([&] { advance(50); return host.callsOf("setMedia").size() > before; })) << attempt;
    EXPECT_EQ(lastSent().toStdString(), tuned.toStdString()) << attempt;
    EXPECT_TRUE(live.keepAliveRunning()) << "the relaunch keeps the session again, attempt " << attempt;
    ASSERT_TRUE(live.keepAliveUri().has_value());
    EXPECT_EQ(live.keepAliveUri()->toString(QUrl::FullyEncoded).toStdString(), tuned.toStdString());
  }
  for (const QString& line : lines) EXPECT_FALSE(line.startsWith(kSwitching)) << line.toStdString();
}

}  // namespace
}  // namespace app
