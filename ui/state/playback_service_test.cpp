/*
 * Exercises the saved playback record through a real preferences file in a temporary directory.
 * Most tests fill the record or the stored keys, then save or load and compare the service's
 * fields, the raw preference keys and the window's globals. Loading goes through `initialize`,
 * either on the same service or, after a restart, on new objects over the reopened file. The
 * fixture shares one preferences object and one Globals, and a restart replaces both. The last two
 * tests leave the fixture aside and check Globals itself.
 */
#include "state/playback_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>

#include "state/globals.h"
#include "support/ui_test_window.h"
#include "ui_support/future_wait.h"
#include "ui_support/service_log_capture.h"

namespace app {
namespace {

using testing::awaitValue;

// GoogleTest builds a new fixture for each test, so every test starts with its own empty directory
// and no stored keys.
class PlaybackServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = Preferences::open(dir.filePath("prefs.json"));
    globals = std::make_unique<Globals>();
    // Some tests call `updateNavigationIndices` before any `initialize` or `save`, when the
    // service has been handed no preferences of its own and can reach them only through the
    // globals.
    globals->prefs = prefs;
  }
  // Looked up on each call, so it still gives the right service after a restart has replaced the
  // globals.
  PlaybackService& playback() { return globals->playbackService(); }
  // A restart: new globals over the reloaded preferences file.
  void restart() {
    // The reopened preferences see only what has reached the file, so pending writes must finish
    // first.
    EXPECT_TRUE(awaitValue(prefs->flush()));
    // Destroys the service too. A reference to it taken before the restart dangles from here on
    // and must be fetched again.
    globals.reset();
    prefs.reset();
    prefs = Preferences::open(dir.filePath("prefs.json"));
    globals = std::make_unique<Globals>();
    globals->prefs = prefs;
    awaitValue(playback().initialize(prefs));
  }
  // Stores the document alone and leaves the single keys as they are, so a test decides which
  // source `initialize` finds.
  void storeDocument(const QJsonObject& document) {
    awaitValue(prefs->setString("playback_state", QString::fromUtf8(QJsonDocument(document).toJson())));
  }

  // Declared first and so destroyed last: the directory outlives the preferences and globals that
  // work on a file inside it.
  QTemporaryDir dir;
  std::shared_ptr<Preferences> prefs;
  std::unique_ptr<Globals> globals;
};

TEST_F(PlaybackServiceTest, NothingStoredGivesTheConstructorValues) {
  awaitValue(playback().initialize(prefs));
  EXPECT_EQ(playback().streamId, -1);
  EXPECT_TRUE(playback().isLiveStream);
  EXPECT_FALSE(playback().hasValidState());
  EXPECT_EQ(playback().displayName(), "Live Stream");
}

TEST_F(PlaybackServiceTest, AnEpisodeSurvivesARestartAndReachesTheGlobals) {
  PlaybackService& p = playback();
  p.url = "http://127.0.0.1:6969/series/41.mkv";
  p.isLiveStream = false;
  p.providerName = "Home";
  p.categoryIndex = "12";
  p.categoryName = "Drama";
  p.streamId = 41;
  p.seriesId = "900";
  p.listType = "series";
  p.seriesSeasonNum = 2;
  p.seriesEpisodeNum = 5;
  p.positionMs = 61'000;
  p.streamName = "Pilot";
  p.seriesName = "The Show";
  p.seriesYear = "2021";
  p.upstreamUrl = "http://127.0.0.1:8080/up.mkv";
  p.requireLocalProxy = true;
  p.playbackHeaderOverrides = {{"Referer", "http://127.0.0.1/"}};
  awaitValue(p.save(prefs));
  EXPECT_GT(p.lastUpdateTime, 0);
  // `save` writes every single key, also for fields this test left at their defaults.
  for (const QString& key : PlaybackService::singleKeys()) EXPECT_TRUE(prefs->containsKey(key)) << key.toStdString();
  EXPECT_EQ(prefs->getInt("last_series_season_num"), 2);
  EXPECT_EQ(prefs->getBool("current_live_stream"), false);

  restart();
  PlaybackService& loaded = playback();
  EXPECT_EQ(loaded.url, "http://127.0.0.1:6969/series/41.mkv");
  EXPECT_EQ(loaded.positionMs, 61'000);
  EXPECT_TRUE(loaded.requireLocalProxy);
  EXPECT_EQ(loaded.upstreamUrl, "http://127.0.0.1:8080/up.mkv");
  EXPECT_EQ(loaded.playbackHeaderOverrides.value("Referer"), "http://127.0.0.1/");
  EXPECT_TRUE(loaded.isVod());
  // The record is pushed into the window's globals.
  EXPECT_EQ(globals->currentProviderName(), "Home");
  EXPECT_EQ(globals->currentCategoryName(), "Drama");
  // The saved position arrives in the globals as the place to seek to when playback resumes.
  EXPECT_EQ(globals->initialSeekPositionMs, 61'000);
  EXPECT_EQ(globals->currentSeasonNumber(), 2);
  EXPECT_EQ(globals->lastSeriesEpisodeNum(), 5);
  EXPECT_EQ(globals->lastWatchedSeriesName, "The Show");
  EXPECT_EQ(globals->lastWatchedVodName, "Pilot");
  // The current stream is rebuilt from the record, with the numeric id 41 turned into the text
  // "41". The assertion ends the test before an empty stream could be dereferenced.
  ASSERT_TRUE(globals->currentStream);
  EXPECT_EQ(globals->currentStream->name, "Pilot");
  EXPECT_EQ(globals->currentStream->streamId, "41");
  EXPECT_EQ(globals->currentStream->streamType, "series");
  EXPECT_EQ(globals->currentStream->seriesId, "900");
}

// Playlist channels have hashed 64-bit ids, beyond a double's 53 bits: a
// restored channel must be the one that played, to the last digit.
TEST_F(PlaybackServiceTest, SixtyFourBitChannelIdsSurviveTheSavedState) {
  PlaybackService& p = playback();
  p.url = "http://127.0.0.1:6969/live/1/1809107785666811074";
  p.isLiveStream = true;
  p.providerName = "My Playlist";
  // Doubles of this size, between 2^60 and 2^61, lie 256 apart, and this id is not a multiple of
  // 256. Any step through a double would therefore change its last digits.
  p.streamId = 1809107785666811074;
  awaitValue(p.save(prefs));
  restart();
  EXPECT_EQ(playback().streamId, 1809107785666811074);
}

TEST_F(PlaybackServiceTest, ADamagedDocumentFallsBackToTheSingleKeys) {
  awaitValue(prefs->setString("current_url", "http://127.0.0.1/live/7.ts"));
  awaitValue(prefs->setInt("current_stream_id", 7));
  struct Case {
    const char* name;
    QString document;
  };
  // The third document parses and holds a good url, but its streamId is text. The url of the
  // single keys must still win, so a half-read document leaves nothing behind.
  const Case cases[] = {
      {"not JSON", "{\"url\": "},
      {"a list", "[1, 2]"},
      {"a wrong type", "{\"url\": \"http://127.0.0.1/other.ts\", \"streamId\": \"seven\"}"},
  };
  for (const Case& c : cases) {
    awaitValue(prefs->setString("playback_state", c.document));
    // Created anew for each case, so the count of one covers that case's load alone.
    testing::ServiceLogCapture log;
    awaitValue(playback().initialize(prefs));
    EXPECT_EQ(playback().url, "http://127.0.0.1/live/7.ts") << c.name;
    EXPECT_EQ(playback().streamId, 7) << c.name;
    EXPECT_EQ(log.containing("PlaybackService: Error loading from JSON").size(), 1u) << c.name;
  }
}

TEST_F(PlaybackServiceTest, DocumentReadingRules) {
  // A series id of 0 means none, as a number here and as text below. Without
  // `playbackHeaderOverrides` the key `headerOverrides` is read instead, and its number 5 becomes
  // "5".
  storeDocument({{"url", "http://127.0.0.1/a.mp4"}, {"seriesId", 0}, {"headerOverrides", QJsonObject{{"X-Id", 5}, {"Referer", "r"}}}});
  awaitValue(playback().initialize(prefs));
  EXPECT_EQ(playback().seriesId, "");
  EXPECT_EQ(playback().playbackHeaderOverrides, (QMap<QString, QString>{{"X-Id", "5"}, {"Referer", "r"}}));
  // With both header keys present, `playbackHeaderOverrides` is taken alone. The two are not
  // merged, so "C" is missing from the result.
  storeDocument({{"url", "http://127.0.0.1/a.mp4"}, {"seriesId", "0"}, {"playbackHeaderOverrides", QJsonObject{{"A", "b"}}},
                 {"headerOverrides", QJsonObject{{"C", "d"}}}});
  awaitValue(playback().initialize(prefs));
  EXPECT_EQ(playback().seriesId, "");
  EXPECT_EQ(playback().playbackHeaderOverrides, (QMap<QString, QString>{{"A", "b"}}));
  // A document without a url is still accepted, and a numeric id is turned into text.
  storeDocument({{"seriesId", 12}});
  awaitValue(playback().initialize(prefs));
  EXPECT_EQ(playback().seriesId, "12");
}

TEST_F(PlaybackServiceTest, PositionAndPlayingStatePatchTheStoredDocument) {
  playback().url = "http://127.0.0.1/movie/3.mp4";
  // Puts a document in the store for the later calls to patch.
  awaitValue(playback().save(prefs));
  int notified = 0;
  playback().addListener(nullptr, [&] { ++notified; });
  // The position is still 0, so both calls pass 0 and neither notifies.
  playback().updatePosition(0);
  playback().updatePosition(playback().positionMs);
  EXPECT_EQ(notified, 0);
  playback().updatePosition(42'000);
  playback().savePlayingState(true);
  EXPECT_EQ(notified, 1);
  // Both updates return nothing to await, so the flush is what the test waits on.
  EXPECT_TRUE(awaitValue(prefs->flush()));
  EXPECT_EQ(prefs->getInt("current_progress"), 42'000);
  EXPECT_EQ(prefs->getBool("was_playing"), true);
  const QJsonObject stored = QJsonDocument::fromJson(prefs->getString("playback_state")->toUtf8()).object();
  EXPECT_EQ(stored.value("positionMs").toInteger(), 42'000);
  EXPECT_TRUE(stored.value("wasPlaying").toBool());
  // The url was not part of either update; finding it shows that the document was patched and not
  // replaced.
  EXPECT_EQ(stored.value("url").toString(), "http://127.0.0.1/movie/3.mp4");
}

TEST_F(PlaybackServiceTest, NavigationIndicesAndClear) {
  playback().topListIndex = 1;
  playback().channelListIndex = 9;
  // Only the category changes, yet all three keys are written: 1 and 9 come from the record's
  // current values.
  awaitValue(playback().updateNavigationIndices(-1, 3, -1));
  EXPECT_EQ(prefs->getInt("top_list_index"), 1);
  EXPECT_EQ(prefs->getInt("category_list_index"), 3);
  EXPECT_EQ(prefs->getInt("channel_list_index"), 9);

  playback().categoryName = "News";
  playback().mediaId = "m1";
  awaitValue(playback().save(prefs));
  awaitValue(playback().clear());
  EXPECT_EQ(playback().categoryName, "");
  EXPECT_EQ(playback().mediaId, "m1");  // not part of the stored record
  EXPECT_FALSE(prefs->containsKey("current_category_name"));
  EXPECT_FALSE(prefs->containsKey("playback_state"));
  // Holds because this test stored nothing but the record; the three list index keys are removed
  // as well.
  EXPECT_TRUE(prefs->getKeys().isEmpty());
}

TEST_F(PlaybackServiceTest, DisplayNameFallsBackThroughItsSources) {
  PlaybackService& p = playback();
  // With no stream name and no current stream, the name is the url's last path segment without its
  // extension, "123". The steps below add the sources that rank higher, first the current stream
  // and then `streamName`.
  p.url = "http://127.0.0.1:6969/live/123.ts";
  EXPECT_EQ(p.displayName(), "123");
  catalog::XStream channel;
  channel.name = "Channel 4";
  globals->currentStream = channel;
  EXPECT_EQ(p.displayName(), "Channel 4");
  p.streamName = "Named";
  EXPECT_EQ(p.displayName(), "Named");
  p.streamName.clear();
  globals->currentStream.reset();
  p.url.clear();
  p.isLiveStream = false;
  p.vodStreamId = "5";
  EXPECT_EQ(p.displayName(), "VOD Content");
}

TEST_F(PlaybackServiceTest, CaptureAndSyncMoveTheRecordThroughTheGlobals) {
  // A second record over the same globals, separate from the one the globals own. Syncing it must
  // reach the globals' own record through their accessors.
  PlaybackService saved(*globals);
  saved.isLiveStream = false;
  saved.listType = "series";
  saved.seriesId = "77";
  // Season 0 counts as no season: the globals report an empty value and their own record holds -1,
  // while episode 3 passes through unchanged.
  saved.seriesSeasonNum = 0;
  saved.seriesEpisodeNum = 3;
  saved.streamId = 12;
  saved.url = "http://127.0.0.1/e.mkv";
  saved.syncToGlobals();
  EXPECT_EQ(globals->currentSeasonNumber(), std::nullopt);
  EXPECT_EQ(playback().seriesSeasonNum, -1);  // captured back from the globals
  EXPECT_EQ(playback().seriesEpisodeNum, 3);
  EXPECT_EQ(playback().seriesId, "77");
  EXPECT_EQ(playback().url, "http://127.0.0.1/e.mkv");

  toolkit::ValueNotifier<bool> playing(true);
  globals->naCommIsPlayingNotifier = &playing;
  globals->lastWatchedVodName = "Film";
  globals->setLastListType("vods");
  playback().captureFromGlobals();
  EXPECT_TRUE(playback().wasPlaying);
  EXPECT_EQ(playback().streamName, "Film");
  EXPECT_EQ(playback().listType, "vods");
}

TEST(GlobalsTest, OnePerWindowWatchingItsNavigator) {
  toolkit::testing::UiTestWindow first;
  toolkit::testing::UiTestWindow second;
  Globals& a = globals(first.context());
  EXPECT_EQ(&globals(first.context()), &a);
  EXPECT_NE(&globals(second.context()), &a);
  a.playbackService().url = "http://127.0.0.1/a.ts";
  // The url set through the first window's globals must not show in the second's.
  EXPECT_EQ(globals(second.context()).currentUrl(), "");

  auto* home = new QLabel("home");
  toolkit::Route* route = first.context().navigator().push(home, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
  int pushedNext = 0;
  // The second callback fires when another route is pushed on top of the subscribed one, so
  // pushing the grid counts once for home.
  a.routeObserver().subscribe(route, &first.context().navigator(), {nullptr, [&] { ++pushedNext; }, nullptr, nullptr});
  first.context().navigator().push(new QLabel("grid"), toolkit::RouteOptions{toolkit::RouteKind::Page, "/grid_streams"});
  EXPECT_EQ(pushedNext, 1);
}

TEST(GlobalsTest, SeriesIdsAndAccessors) {
  EXPECT_FALSE(isValidSeriesId(QString("0")));
  EXPECT_FALSE(isValidSeriesId(QString("")));
  EXPECT_FALSE(isValidSeriesId(std::nullopt));
  EXPECT_TRUE(isValidSeriesId(QString("12")));
  EXPECT_EQ(sanitizeSeriesId(QVariant()), "");
  EXPECT_EQ(sanitizeSeriesId(12), "12");
  // A whole number held as a double gives "12", without a decimal part.
  EXPECT_EQ(sanitizeSeriesId(12.0), "12");
  EXPECT_EQ(sanitizeSeriesId("0"), "");

  Globals globals;
  globals.setCurrentVodStreamType("vods");
  // Turning the series flag off while the type is "vods" must leave that type alone.
  globals.setIsSeries(false);
  EXPECT_EQ(globals.playbackService().listType, "vods");
  globals.setIsSeries(true);
  EXPECT_TRUE(globals.isSeries());
  globals.setCurrentEpisodeNumber(std::nullopt);
  // An absent episode number is stored as -1, the record's value for none.
  EXPECT_EQ(globals.playbackService().seriesEpisodeNum, -1);
  globals.setCurrentPlaybackHeaderOverrides({{"A", "b"}});
  globals.setCurrentLocalProxyRequired(true);
  globals.resetPlaybackRequirements();
  EXPECT_FALSE(globals.currentLocalProxyRequired());
  EXPECT_TRUE(globals.currentPlaybackHeaderOverrides().isEmpty());
}

}  // namespace
}  // namespace app
