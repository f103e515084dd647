// A Plex live channel started again from the channel history (the live
// sheet's strip) and from the saved playback at start: each tunes the
// channel afresh on its server and tuner, so the player gets a new session's
// URL with the token, never the stale one; the entry's parts decide server,
// tuner and channel.
#include <gtest/gtest.h>

#include "bottom_sheet/sheet_playback_ports.h"
#include "playback/video_control.h"
#include "plex/plex_live_tv_playback.h"
#include "ui_support/plex/plex_library_fixture.h"

namespace app {
namespace {

using namespace plex_library_testing;

// Checks the three static rules on plain values, without a window or a server: splitting an entry,
// ranking connections and matching a channel.
TEST(PlexLiveHistoryRules, EntryPartsConnectionsAndChannelMatch) {
  struct Case {
    const char* category;
    const char* guide;
    const char* name;
    std::optional<QString> server, dvr, key;
    QString identifier;
  };
  // The third row shows that empty pieces and the text "null" both mean absent. The last row has a
  // foreign guide prefix, so k2 and c2 are dropped and the name Two is the identifier, while
  // server and tuner still come from the category.
  const Case cases[] = {
      {"plex_live|srv-1|dvr-1", "plex|k2|c2", "Two", "srv-1", "dvr-1", "k2", "c2"},
      {"plex_live", "plex|k2|c2", "Two", std::nullopt, std::nullopt, "k2", "c2"},
      {"plex_live||", "plex|null|null", "Radio", std::nullopt, std::nullopt, std::nullopt, "Radio"},
      {"plex_live|srv-1", "", "Radio", "srv-1", std::nullopt, std::nullopt, "Radio"},
      {"plex_live|srv-1|dvr-1", "other|k2|c2", "Two", "srv-1", "dvr-1", std::nullopt, "Two"},
  };
  for (const Case& c : cases) {
    catalog::XChannel channel;
    channel.categoryId = c.category;
    channel.epgChannelId = c.guide;
    channel.name = c.name;
    const auto meta = PlexLiveTvPlaybackController::extractHistoryMetadata(channel);
    EXPECT_EQ(meta.serverId, c.server) << c.category;
    EXPECT_EQ(meta.dvrId, c.dvr) << c.category;
    EXPECT_EQ(meta.channelKey, c.key) << c.guide;
    EXPECT_EQ(meta.channelIdentifier, c.identifier) << c.guide;
  }

  // The protocol is copied from the address's scheme, so the two cannot disagree within a case.
  auto connection = [](const char* uri, bool local, bool relay) {
    plex::PlexConnection c;
    c.uri = QUrl(uri);
    c.protocol = c.uri.scheme();
    c.local = local;
    c.relay = relay;
    return c;
  };
  plex::PlexServer server;
  // Two relays with the plain one first: the secure one must win, which shows that rule order
  // counts before list order.
  server.connections = {connection("http://relay:1", false, true), connection("https://relay:2", false, true)};
  EXPECT_EQ(PlexLiveTvPlaybackController::autoConnection(server)->uriText(), "https://relay:2");
  // The local connection is added last and is not secure, yet it must beat both the remote one and
  // the secure relay.
  server.connections << connection("http://wan:3", false, false) << connection("http://lan:4", true, false);
  EXPECT_EQ(PlexLiveTvPlaybackController::autoConnection(server)->uriText(), "http://lan:4");
  server.connections.clear();
  EXPECT_FALSE(PlexLiveTvPlaybackController::autoConnection(server).has_value());

  plex::PlexChannel byKey, byIdentifier;
  byIdentifier.channelIdentifier = "c2";
  byIdentifier.title = "First";
  byKey.channelIdentifier = "other";
  byKey.key = "k2";
  byKey.title = "Second";
  // An identifier match earlier in the list wins over a key match later.
  EXPECT_EQ(PlexLiveTvPlaybackController::matchHistoryChannel("c2", QString("k2"), {byIdentifier, byKey}, "x").title,
            "First");
  // The list holds only "other" with key k2. The call gives no key and looks for "Radio", so the
  // channel has to be built from the arguments.
  const plex::PlexChannel made = PlexLiveTvPlaybackController::matchHistoryChannel("Radio", std::nullopt, {byKey}, "Radio");
  EXPECT_EQ(made.channelIdentifier, "Radio");
  EXPECT_EQ(made.title, "Radio");
  EXPECT_FALSE(made.key.has_value());
}

// Adds a ready history entry and two counters to the fixture. Both counters run from the start of
// a test, so a second playback is checked against 2, not 1.
class PlexLiveResumeTest : public PlexLiveFirstTest {
 protected:
  // Made through the controller's own historyEntry, so these tests also break if the way entries
  // are written and the way extractHistoryMetadata reads them drift apart.
  catalog::XChannelHistory entry() const {
    plex::PlexChannel two;
    two.channelIdentifier = "c2";
    two.key = "k2";
    two.title = "Two";
    return PlexLiveTvPlaybackController::historyEntry(two, "Den \u00B7 Plex", "srv-1", "dvr-1", 0);
  }
  // The path contains the key k2, so the count also shows that the tune used the entry's key
  // rather than its identifier c2.
  size_t tunes() const { return media.requests_to("/livetv/dvrs/5/channels/k2/tune").size(); }
  // Advances first and then looks, since the player call may come later than the answer of the
  // resume. It accepts more calls than asked for, so it serves as a wait and not as an exact
  // count.
  bool launched(size_t count) {
    advance(10);
    return host.callsOf("setMedia").size() >= count;
  }
};

TEST_F(PlexLiveResumeTest, TheHistoryStripsEntryTunesAgainAndPlaysWithAFreshSession) {
  const auto history = entry();
  auto started = sheetPlaybackPorts(context()).resumePlexChannel(history.channel, history.providerName);
  // The resume is a chain of requests, so each poll advances a little until the future is
  // answered. Reading the value before that would test nothing.
  ASSERT_TRUE(waitFor([&] { advance(10); return started.isReady(); }));
  ASSERT_TRUE(started.value()) << "the sheet toasts \"Failed to start Two\"";
  EXPECT_EQ(tunes(), 1u);
  ASSERT_TRUE(launched(1));
  PlaybackService& playback = globals(context()).playbackService();
  EXPECT_TRUE(playback.isLiveStream);
  EXPECT_EQ(playback.categoryIndex, "plex_live");
  EXPECT_EQ(playback.streamId, history.channel.streamId);
  EXPECT_EQ(playback.providerName, "Den \u00B7 Plex");
  EXPECT_EQ(QUrlQuery(QUrl(playback.url)).queryItemValue("X-Plex-Token"), kToken);
  EXPECT_TRUE(PlexLiveTvPlaybackController::of(context()).keepAliveRunning());
  EXPECT_TRUE(globals(context()).channelHistory.isEmpty()) << "a resume adds no history entry";
  EXPECT_EQ(prefs->getString("plex.selected.server").value_or(""), "srv-1");

  // The playback restored at start (this window keeps no preferences, so
  // the state at hand is restored) tunes again too: not the saved URL,
  // whose session is gone.
  const QString first = playback.url;
  // Overwrites the saved address with one this test made up. A restore that simply played the
  // saved address would leave the tune count at 1 and fail below.
  playback.url = QStringLiteral("http://127.0.0.1:9/stale.m3u8");
  auto restored = VideoControl::of(context()).restoreSavedPlayback();
  ASSERT_TRUE(waitFor([&] { advance(10); return restored.isReady(); }));
  EXPECT_TRUE(restored.value());
  // One tune from the strip and one from the restore. The restore finds its channel by the stream
  // id that the first playback left in the playback state.
  EXPECT_EQ(tunes(), 2u);
  ASSERT_TRUE(launched(2));
  EXPECT_NE(playback.url, first) << "the restored channel reuses the saved session";
  EXPECT_EQ(QUrlQuery(QUrl(playback.url)).queryItemValue("X-Plex-Token"), kToken);
}

TEST_F(PlexLiveResumeTest, AnEntryOfAnotherKindOrAServerWithoutTheTunerIsFalse) {
  catalog::XChannel iptv;
  iptv.name = "News";
  iptv.categoryId = "12";
  // Category "12" lacks the Plex prefix, so the answer must be there immediately, with no
  // advancing in between.
  auto notPlex = sheetPlaybackPorts(context()).resumePlexChannel(iptv, QString("Panel"));
  ASSERT_TRUE(notPlex.isReady());
  EXPECT_FALSE(notPlex.value());
  // The server now reports no tuners, while the entry still names dvr-1. The resume has to end in
  // false, with neither a tune request nor a player call.
  media.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[]}})");
  const auto history = entry();
  auto started = sheetPlaybackPorts(context()).resumePlexChannel(history.channel, history.providerName);
  ASSERT_TRUE(waitFor([&] { advance(10); return started.isReady(); }));
  EXPECT_FALSE(started.value());
  EXPECT_EQ(tunes(), 0u);
  EXPECT_TRUE(host.callsOf("setMedia").empty());
}

}  // namespace
}  // namespace app
