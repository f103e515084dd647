// The next-episode flow over the real worker (its getNextEpisode picks the
// episode) and a loopback catalogue answer: the guard, the countdown, the
// cooldown after Cancel that only the sheet's request passes and that holds
// back only its own episode, an offer without countdown that counts down at
// the end, the finished episode marked watched, a countdown that stops with
// its dialog, the direct path closing an open dialog, the
// direct path's order, and the persisted record read leniently.
#include "details/series_helper.h"

#include "details/next_episode_dialog.h"
#include "details/next_episode_order.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "ui_support/details/details_harness.h"

namespace app::details {
namespace {

class SeriesHelperTest : public testing::DetailsHarness {
 protected:
  void SetUp() override {
    DetailsHarness::SetUp();
    ctx().navigator().pop();  // the video, not a browsing page, is on top
    settle();
    stub.json("/api/v1/series/details", seriesAnswer({{"1", 3}, {"2", 2}}));
    Globals& g = globals(ctx());
    catalog::XStream playing;
    playing.streamType = "series";
    playing.seriesId = "55";
    playing.seriesName = "Show";
    playing.streamId = "101";
    beginPlayback(g, PlaybackLaunch::ofStream("Panel", playing, 1, 1));
    g.setCurrentProviderName("Panel");
  }
  SeriesHelper& helper() { return SeriesHelper::of(ctx()); }
  NextEpisodeDialog* dialog() {
    toolkit::Route* top = ctx().navigator().current();
    return top && top->name() == NextEpisodeDialog::kRouteName ? qobject_cast<NextEpisodeDialog*>(top->content())
                                                               : nullptr;
  }
  int dialogRoutes() {
    int n = 0;
    for (auto* route : ctx().navigator().routes()) n += route->name() == NextEpisodeDialog::kRouteName ? 1 : 0;
    return n;
  }
  NextEpisodeDialog* waitForDialog() {
    EXPECT_TRUE(until([&] { return dialog() != nullptr; }));
    advance(1);
    return dialog();
  }
  // The state reset before the start writes the preferences (real time),
  // then the start waits 50 ms on the fake clock.
  bool waitForLaunch() {
    return until([&] {
      window->clock().advance(toolkit::Millis(10));
      return !urls.isEmpty();
    });
  }
  static constexpr const char* kEpisode2 = "http://127.0.0.1:9/series/user/pass/102.mp4";
};

TEST_F(SeriesHelperTest, OneDialogAtATimeAndTheCountdownStartsTheNextEpisode) {
  helper().showNextEpisodeDialogIfSeries();
  helper().showNextEpisodeDialogIfSeries();  // a position update while it is prepared
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  helper().showNextEpisodeDialogIfSeries();  // and while it shows
  settle();
  EXPECT_EQ(dialogRoutes(), 1);
  EXPECT_EQ(d->content().episodeNum, 2);
  EXPECT_EQ(d->content().seasonText, "1");
  EXPECT_EQ(d->highlighted(), 1);
  tap(Qt::Key_Left);
  tap(Qt::Key_Right);  // the highlight moves, the seconds go on
  advance(9000);
  EXPECT_EQ(d->remainingSeconds(), 1);
  EXPECT_TRUE(urls.isEmpty());
  advance(1000);
  EXPECT_EQ(dialog(), nullptr);
  ASSERT_TRUE(waitForLaunch());
  ASSERT_EQ(urls, QStringList{kEpisode2});
  EXPECT_FALSE(helper().isNextEpisodeDialogShowing());
  EXPECT_FALSE(helper().cooldownTimestamp().has_value());
  Globals& g = globals(ctx());
  EXPECT_EQ(g.currentStream->streamId, "102");
  EXPECT_EQ(g.currentStreamId, 102);
  EXPECT_EQ(g.lastSeriesEpisodeNum(), std::optional<int>(2));
  EXPECT_EQ(g.playbackService().url, kEpisode2);
  ASSERT_TRUE(until([&] { return helper().loadPersistedCurrentlyPlayingSeries().has_value(); }));
  const QVariantMap record = *helper().loadPersistedCurrentlyPlayingSeries();
  EXPECT_FALSE(record.contains("url"));
  EXPECT_EQ(record.value("seriesId").toString(), "55");
  EXPECT_EQ(record.value("seriesEpisodeNum").toInt(), 2);
}

TEST_F(SeriesHelperTest, TheOfferWaitsForAnOpenDialogAndComesOnceItHasClosed) {
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = "/audio_selection";
  toolkit::Route* audio = ctx().navigator().push(new QWidget, options);
  settle();
  for (int tick = 0; tick < 3; ++tick) {  // the sampler's ticks near the end
    helper().showNextEpisodeDialogIfSeries();
    settle();
    advance(1000);
  }
  EXPECT_EQ(dialogRoutes(), 0) << "the offer opened over the open dialog";
  EXPECT_EQ(ctx().navigator().current(), audio);
  EXPECT_FALSE(helper().isNextEpisodeDialogShowing());
  ctx().navigator().removeRoute(audio);
  settle();
  helper().showNextEpisodeDialogIfSeries();  // the next tick
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ctx().navigator().routes().size(), 2u) << "something stayed open behind the offer";
}

TEST_F(SeriesHelperTest, CancelStartsACooldownThatOnlyTheSheetsRequestPasses) {
  helper().showNextEpisodeDialogIfSeries(false);
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->countdownRunning());
  advance(20000);  // no countdown: it waits
  ASSERT_NE(dialog(), nullptr);
  tap(Qt::Key_Left);
  tap(Qt::Key_Return);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(helper().cooldownTimestamp().has_value());
  advance(9 * 60000);
  helper().showNextEpisodeDialogIfSeries();
  settle();
  EXPECT_EQ(dialog(), nullptr);
  helper().showNextEpisodeDialogIfSeries(false, true, true);  // the VOD sheet's request
  ASSERT_NE(waitForDialog(), nullptr);
  tap(Qt::Key_Escape);  // back cancels too
  EXPECT_EQ(dialog(), nullptr);
  advance(10 * 60000 + 10);
  helper().showNextEpisodeDialogIfSeries();
  ASSERT_NE(waitForDialog(), nullptr);
  tap(Qt::Key_Return);  // Play Now
  ASSERT_TRUE(waitForLaunch());
  EXPECT_EQ(urls, QStringList{kEpisode2});
}

// The offer beside the open sheet has no countdown; when the episode comes
// to its end meanwhile it counts down and plays on. The finished episode is
// then watched in the history, which a sheet's request does not claim.
TEST_F(SeriesHelperTest, AnOfferWithoutCountdownCountsDownAtTheEndAndMarksTheEpisodeWatched) {
  helper().showNextEpisodeDialogIfSeries(false);
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->countdownRunning());
  helper().showNextEpisodeDialogIfSeries();  // 20 s left, or the end of the media
  settle();
  EXPECT_EQ(dialogRoutes(), 1);
  EXPECT_TRUE(d->countdownRunning());
  EXPECT_EQ(d->remainingSeconds(), 10);
  advance(10000);
  ASSERT_TRUE(waitForLaunch());
  EXPECT_EQ(urls, QStringList{kEpisode2});
  std::optional<EpisodeWatchHistoryItem> seen;
  ASSERT_TRUE(until([&] {
    seen = testing::valueOf(history().getEpisodeHistory("Show", 1, 1, "Panel"));
    return seen.has_value();
  }));
  EXPECT_TRUE(seen->watched);
  EXPECT_EQ(seen->progressMs, 0);

  // The sheet's request in the middle of episode 2 plays episode 3 but
  // leaves episode 2 as it was.
  urls.clear();
  helper().showNextEpisodeDialogIfSeries(false, true, true);
  ASSERT_NE(waitForDialog(), nullptr);
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitForLaunch());
  settle();
  EXPECT_FALSE(testing::valueOf(history().getEpisodeHistory("Show", 1, 2, "Panel")).has_value());
}

// A Cancel holds back the automatic offers of the episode it was shown for,
// not those of the episodes after it.
TEST_F(SeriesHelperTest, ACancelHoldsBackOnlyItsOwnEpisodesOffers) {
  helper().showNextEpisodeDialogIfSeries();
  ASSERT_NE(waitForDialog(), nullptr);
  tap(Qt::Key_Escape);
  helper().showNextEpisodeDialogIfSeries();  // the next 5 s sample of episode 1
  settle();
  advance(1);
  EXPECT_EQ(dialog(), nullptr);
  currentLaunch(globals(ctx()))->episode = 2;  // episode 2 plays on
  helper().showNextEpisodeDialogIfSeries();
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->content().episodeNum, 3);
}

TEST_F(SeriesHelperTest, TheCountdownStopsWithItsDialog) {
  helper().showNextEpisodeDialogIfSeries();
  ASSERT_NE(waitForDialog(), nullptr);
  advance(3000);
  ctx().navigator().pop();  // other navigation takes the dialog away
  settle();
  advance(15000);
  EXPECT_TRUE(urls.isEmpty());
  EXPECT_FALSE(helper().isNextEpisodeDialogShowing());
}

TEST_F(SeriesHelperTest, TheDirectPathClosesAnOpenDialogAndPlaysOnce) {
  helper().showNextEpisodeDialogIfSeries();
  ASSERT_NE(waitForDialog(), nullptr);
  auto done = helper().playNextEpisodeDirectly();
  ASSERT_TRUE(until([&] { return done.isReady(); }));
  ASSERT_TRUE(waitForLaunch());
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(urls, QStringList{kEpisode2});
  advance(15000);
  EXPECT_EQ(urls.size(), 1);
  // From the last episode of season 1 the direct path starts season 2; after the last, nothing.
  currentLaunch(globals(ctx()))->episode = 3;
  currentLaunch(globals(ctx()))->seriesId = "55";
  urls.clear();
  auto second = helper().playNextEpisodeDirectly();
  ASSERT_TRUE(until([&] { return second.isReady(); }));
  ASSERT_TRUE(waitForLaunch());
  EXPECT_EQ(urls, QStringList{"http://127.0.0.1:9/series/user/pass/201.mp4"});
}

TEST_F(SeriesHelperTest, ThePersistedRecordFillsGapsAndWrongTypesReadAsMissing) {
  Globals& g = globals(ctx());
  // An episode restored without its series id, season and number.
  catalog::XStream restored;
  restored.streamType = "series";
  restored.streamId = "101";
  beginPlayback(g, PlaybackLaunch::ofStream("Panel", restored));
  testing::valueOf(g.prefs->setString(SeriesHelper::kPersistedKey,
                                      R"({"providerName":"Panel","seriesId":1234,"seriesName":"Show",)"
                                      R"("seriesYear":2019,"seriesSeasonNum":"1","seriesEpisodeNum":1.7})"));
  helper().showNextEpisodeDialogIfSeries();
  NextEpisodeDialog* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->content().seriesYear, "");  // a year of the wrong type is not taken
  EXPECT_EQ(d->content().episodeNum, 2);
  EXPECT_EQ(g.lastSeriesId(), std::optional<QString>("1234"));
  const auto asked = stub.arrived("/api/v1/series/details");
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().target.find("id=1234"), std::string::npos);
  tap(Qt::Key_Escape);
  // Unreadable records are none.
  for (const char* text : {"not json", "[1,2]", ""}) {
    testing::valueOf(g.prefs->setString(SeriesHelper::kPersistedKey, text));
    EXPECT_FALSE(helper().loadPersistedCurrentlyPlayingSeries().has_value()) << text;
  }
  EXPECT_EQ(coerceToInt(QVariant("3")), 3);
  EXPECT_EQ(coerceToInt(QVariant(3.7)), 3);
  EXPECT_FALSE(coerceToInt(QVariant(QStringList{"x"})).has_value());
}

TEST(NextEpisodeOrderTest, RolloverTwinsTitlesAndTheLastEpisode) {
  auto ep = [](const QString& id, int64_t season, int64_t number, const QString& title = {}) {
    catalog::XSeriesEpisode e;
    e.id = id;
    e.season = season;
    e.episodeNum = number;
    e.title = title;
    return e;
  };
  catalog::XSeries series;
  series.episodes = {{"1", {ep("a", 1, 1), ep("b", 1, 2), ep("c", 1, 3), ep("c2", 1, 3), ep("d", 1, 4)}},
                     {"2", {ep("e", 1, 5, "Show S02E01"), ep("f", 2, 2), ep("neg", -1, -1)}}};
  struct Case {
    int64_t season, episode;
    const char* next;  // "" for none
  };
  for (const Case& c : std::vector<Case>{{1, 2, "c"},
                                         {1, 3, "d"},   // the twin of S01E03 is passed over
                                         {1, 4, "e"},   // the title's S02E01 rolls into season 2
                                         {2, 1, "f"},
                                         {2, 2, ""},    // the last episode
                                         {3, 1, ""}}) { // not in the series
    const auto next = episodeAfter(series, c.season, c.episode);
    EXPECT_EQ(next ? next->episode.id : QString(), QString(c.next)) << c.season << "x" << c.episode;
  }
  EXPECT_EQ(seriesIdFromLink("http://h/p?x=1&series_id=42&y"), std::optional<QString>("42"));
  EXPECT_EQ(seasonFromTitle("Show S02E05", 1), 2);
}

}  // namespace
}  // namespace app::details
