// The end of a Plex episode played from the library by keys: the window's
// position sampler offers the server's next episode once (its own dialog,
// never the catalogue's offer, whose provider lookup cannot know a Plex
// server), Play Now starts it, the sheet's "next" asks again, and the very
// end advances without a dialog, once.
#include <gtest/gtest.h>

#include <QLabel>

#include "playback/video_control.h"
#include "plex/plex_next_episode_offer.h"
#include "services/playback_hooks.h"
#include "ui_support/plex/plex_library_fixture.h"

namespace app {
namespace {

using namespace plex_library_testing;

class PlexNextEpisodeOfferTest : public PlexSeriesFirstTest {
 protected:
  void SetUp() override {
    PlexSeriesFirstTest::SetUp();
    // The playing episode's own record names its show and season.
    QJsonObject arrival{{"ratingKey", "2101"}, {"type", "episode"}, {"title", "Arrival"}, {"index", 1},
                        {"parentIndex", 1}, {"grandparentTitle", "Harbour"}, {"parentRatingKey", "2100"},
                        {"grandparentRatingKey", "2000"}, {"librarySectionID", 2}, {"duration", 60000},
                        {"Media", QJsonArray{QJsonObject{
                                      {"Part", QJsonArray{QJsonObject{{"key", "/library/parts/2101/e.mp4"}}}}}}}};
    media.answer("/library/metadata/2101", 200, container({arrival}, 1));
  }

  // Series → Season 1 → Arrival → Play, by keys.
  void playArrival() {
    openSection("   Series", 0);
    ASSERT_TRUE(waitFor([this] { return grid() && grid()->items().size() == 1; }));
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return top<PlexChildrenDialog>() != nullptr; }));
    settle();
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] {
      return top<PlexChildrenDialog>() && top<PlexChildrenDialog>()->rowTitles().value(0).contains("S01E01");
    }));
    settle();
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
    settle();
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
    ASSERT_EQ(globals(context()).playbackService().vodStreamId, "2101");
    host.send("onPlaying");  // the player took it: the next switch is not held back
    settle();
  }
  // One tick of the window's 5 s position sampler with the player at `positionMs`.
  void sampleAt(int64_t positionMs, int64_t durationMs = 60000) {
    host.playing = true;
    host.position = positionMs;
    host.duration = durationMs;
    VideoControl::of(context()).samplePosition();
    settle();
    advance(20);
    settle();
  }
  int offersOpen() {
    int n = 0;
    for (toolkit::Route* r : navigator().routes())
      if (r->name() == PlexNextEpisodeDialog::kRouteName) ++n;
    return n;
  }
  bool playing(const char* part) {
    advance(10);
    const QString url = globals(context()).playbackService().url;
    return url.contains(part) && host.callsOf("setMedia").size() >= 2;
  }
};

TEST_F(PlexNextEpisodeOfferTest, TheOfferWaitsForAnOpenDialog) {
  playArrival();
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = "/audio_selection";
  toolkit::Route* audio = context().navigator().push(new QWidget, options);
  sampleAt(45000);
  sampleAt(50000);
  settle();
  EXPECT_EQ(offersOpen(), 0) << "the offer opened over the open dialog";
  context().navigator().removeRoute(audio);
  settle();
  sampleAt(51000);  // the next tick after the dialog closed
  ASSERT_TRUE(waitFor([this] { return offersOpen() == 1; }));
  EXPECT_NE(top<PlexNextEpisodeDialog>(), nullptr);
  tap(Qt::Key_Escape);  // the next key reaches the offer
  EXPECT_EQ(offersOpen(), 0);
}

TEST_F(PlexNextEpisodeOfferTest, TheLastSecondsOfferTheNextEpisodeOnceAndPlayNowStartsIt) {
  playArrival();
  ASSERT_TRUE(context().service<PlaybackHooks>().plexPlayback());
  sampleAt(30000);  // 30 s left: nothing yet
  EXPECT_EQ(offersOpen(), 0);
  sampleAt(45000);
  ASSERT_TRUE(waitFor([this] { return offersOpen() == 1; }));
  const PlexNextEpisodeTexts texts = plexNextEpisodeTexts(context());
  EXPECT_EQ(texts.seriesName, "Harbour");
  EXPECT_EQ(texts.watchedLine, "You just watched S01E01.");
  EXPECT_EQ(texts.questionLine, "Play S01E02 next?");
  auto* dialog = top<PlexNextEpisodeDialog>();
  ASSERT_NE(dialog, nullptr);
  QStringList shown;
  for (auto* label : dialog->findChildren<QLabel*>()) shown << label->text();
  EXPECT_TRUE(shown.contains("Next Episode"));
  EXPECT_TRUE(shown.contains("Press Play Now or this dialog will close automatically when the episode ends."));
  // Later ticks of the same episode ask again: still the one dialog, and the
  // catalogue's offer never runs (it toasted "Provider not loaded yet…").
  sampleAt(50000);
  sampleAt(55000);
  EXPECT_EQ(offersOpen(), 1);
  advance(5000);
  settle();
  EXPECT_FALSE(context().messageBar().text().startsWith("Provider not loaded")) << context().messageBar().text().toStdString();
  EXPECT_EQ(focused(), "playNowButton");
  tap(Qt::Key_Return);
  EXPECT_EQ(offersOpen(), 0);
  ASSERT_TRUE(waitFor([this] { return playing("/library/parts/2102/e.mp4"); }));
  EXPECT_EQ(globals(context()).playbackService().streamName, "Harbour - S01E02 - Storm");
}

TEST_F(PlexNextEpisodeOfferTest, ACancelledOfferStaysClosedTheSheetAsksAgainAndTheEndAdvancesOnce) {
  playArrival();
  sampleAt(45000);
  ASSERT_TRUE(waitFor([this] { return offersOpen() == 1; }));
  settle();
  tap(Qt::Key_Left);
  ASSERT_EQ(focused(), "cancelButton");
  tap(Qt::Key_Return);
  EXPECT_EQ(offersOpen(), 0);
  sampleAt(50000);
  sampleAt(55000);
  EXPECT_EQ(offersOpen(), 0) << "a cancelled offer came back on the next tick";
  // The user's own ask (the sheet's "next") always offers.
  context().service<PlaybackHooks>().plexOfferNextEpisode(false, true);
  ASSERT_TRUE(waitFor([this] { return offersOpen() == 1; }));
  auto* dialog = top<PlexNextEpisodeDialog>();
  ASSERT_NE(dialog, nullptr);
  for (auto* label : dialog->findChildren<QLabel*>()) EXPECT_FALSE(label->text().startsWith("Press Play Now"));
  settle();
  tap(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([this] { return offersOpen() == 0; }));
  // At the very end: the next episode without a dialog, once for this episode.
  sampleAt(60000);
  ASSERT_TRUE(waitFor([this] { return playing("/library/parts/2102/e.mp4"); }))
      << globals(context()).playbackService().url.toStdString() << " " << host.callsOf("setMedia").size();
  EXPECT_EQ(offersOpen(), 0);
  EXPECT_EQ(host.callsOf("setMedia").size(), 2u);
}

}  // namespace
}  // namespace app
