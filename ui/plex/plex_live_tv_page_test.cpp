// The Plex live TV page as a grid of channel tiles, reached by keys: each
// tile's now and next programme from its guide, badges, the arrow keys
// across the grid, reload, the tuner error with Retry, and a failed tune
// told with the channel's name and the error.
#include <gtest/gtest.h>

#include "overlay/message_bar.h"
#include "plex/plex_channel_tile.h"
#include "plex/plex_live_tv_page.h"
#include "ui_support/plex/plex_library_fixture.h"

namespace app {
namespace {

using namespace plex_library_testing;

// Checks the helper functions on plain values, without a window or a page. `now` is a fixed
// moment, so the results do not depend on when the test runs.
TEST(PlexLiveTileRules, NowNextNamesKeysColumnsAndImages) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(100000, Qt::UTC);
  // `from` and `to` are seconds relative to `now`: (-600, 600) is a programme half over.
  auto program = [now](const char* title, int from, int to) {
    plex::PlexProgram p;
    p.title = title;
    p.start = now.addSecs(from);
    p.end = now.addSecs(to);
    return p;
  };
  const QList<plex::PlexProgram> airing{program("A", -600, 600), program("B", 600, 1200), program("C", 1200, 1800)};
  EXPECT_EQ(plexCurrentProgram(airing, now), 0);
  EXPECT_EQ(plexNextProgram(airing, 0, now), 1);
  // Between programmes: "Now" is the next to come, "Next" the one after it.
  const QList<plex::PlexProgram> gap{program("Ended", -1200, -600), program("Later", 600, 1200), program("Last", 1200, 1800)};
  EXPECT_EQ(plexCurrentProgram(gap, now), 1);
  EXPECT_EQ(plexNextProgram(gap, 1, now), 2);
  // Nothing follows the last entry, so the answer is no index rather than one past the end.
  EXPECT_EQ(plexNextProgram(gap, 2, now), std::nullopt);
  const QList<plex::PlexProgram> over{program("Early", -1200, -900), program("Late", -900, -600)};
  // When every programme has ended, the last one (index 1) is still chosen; only an empty list
  // gives none.
  EXPECT_EQ(plexCurrentProgram(over, now), 1);
  EXPECT_EQ(plexCurrentProgram({}, now), std::nullopt);

  plex::PlexChannel c;
  c.title = "Harbour News";
  // Without a call sign the title leads the line, and a dash stands in for the missing number.
  EXPECT_EQ(plexTileMainLine(c), QString::fromUtf8("Harbour News \u2022 \u2013"));
  c.callSign = "HBN";
  c.number = "2";
  EXPECT_EQ(plexTileMainLine(c), QString::fromUtf8("HBN \u2022 2"));
  // With neither keys nor an identifier there is nothing to file a guide under. The next steps add
  // one field at a time: the identifier serves first, then `key` goes before it.
  EXPECT_EQ(plexGuideCacheKey(c, "dvr-1"), std::nullopt);
  c.channelIdentifier = "c2";
  EXPECT_EQ(plexGuideCacheKey(c, "dvr-1"), "dvr-1|c2");
  c.key = "k2";
  EXPECT_EQ(plexGuideCacheKey(c, "dvr-1"), "dvr-1|k2");
  c.gridKey = "";
  EXPECT_EQ(plexGuideCacheKey(c, "dvr-1"), std::nullopt) << "an empty grid key is the chosen one";

  // Widths on both sides of the steps: 639 gives one column and 640 two, 960 three, 1280 four.
  // Wider pages stay at four.
  const std::pair<int, int> columns[] = {{639, 1}, {640, 2}, {899, 2}, {900, 2}, {960, 3}, {1280, 4}, {4000, 4}};
  for (const auto& [width, expected] : columns) EXPECT_EQ(plexLiveColumns(width), expected) << width;

  plex::PlexServer server;
  plex::PlexConnection connection;
  connection.uri = QUrl("http://10.0.0.5:32400/");
  server.connections = {connection};
  // The server address ends in a slash and the thumb has none in front; the result must have
  // exactly one between them.
  EXPECT_EQ(plexChannelImageUrl(QString("logo/7.png"), server, QString("tok")),
            "http://10.0.0.5:32400/logo/7.png?X-Plex-Token=tok");
  // A thumb with a token of its own keeps it, and "tok" is not added a second time.
  EXPECT_EQ(plexChannelImageUrl(QString("http://img/a.png?X-Plex-Token=own"), server, QString("tok")),
            "http://img/a.png?X-Plex-Token=own");
  EXPECT_EQ(plexChannelImageUrl(QString(""), server, QString("tok")), std::nullopt);
}

// Gives the page a fake server with one tuner's guide and four channels. Tests may replace single
// answers before they open the page.
class PlexLiveTvPageTest : public PlexLiveFirstTest {
 protected:
  void SetUp() override {
    PlexLiveFirstTest::SetUp();
    // The guide is laid around the window's own clock, so "Morning" is on air when the page asks
    // for it.
    const int64_t now = context().clock().epochMillis();
    auto program = [now](const char* id, int64_t from, int64_t to) {
      return QJsonObject{{"id", id}, {"title", id}, {"start", static_cast<qint64>(now + from * 1000)},
                         {"end", static_cast<qint64>(now + to * 1000)}, {"channelIdentifier", "c2"}};
    };
    // The later programme comes first on purpose: the tile must find "Morning" by its times, not
    // by its place in the answer.
    const QJsonArray guide{program("Evening", 1200, 4800), program("Morning", -600, 1200)};
    media.answer("/livetv/dvrs/5/grid", 200,
                 QJsonDocument(QJsonObject{{"MediaContainer", QJsonObject{{"Metadata", guide}}}}).toJson().toStdString());
    // Sent out of order. Sorted, the channels are 2, 2-1, 10 and then the unnumbered "Free Radio",
    // which fixes the tile indexes used in the tests.
    media.answer("/livetv/dvrs/5/channels", 200,
                 R"({"MediaContainer":{"Channel":[)"
                 R"({"channelIdentifier":"c10","number":"10","title":"Ten","key":"k10","callSign":"Ten","hd":true},)"
                 R"({"channelIdentifier":"cx","title":"Free Radio","key":"kx"},)"
                 R"({"channelIdentifier":"c2-1","number":"2-1","title":"Two One","key":"k21"},)"
                 R"({"channelIdentifier":"c2","number":"2","title":"Two","key":"k2","callSign":"TWO"}]}})");
  }
  // Returns once loading has ended, with channels or with an error. A failed wait does not stop
  // the test here, so callers check the result for null.
  PlexLiveTvPage* openPage() {
    toTopEntry("   Live TV");
    if (!top<PlexLiveTvPage>()) tap(Qt::Key_Right);
    EXPECT_TRUE(waitFor([this] { return top<PlexLiveTvPage>() && !top<PlexLiveTvPage>()->isLoading(); }));
    settle();
    return top<PlexLiveTvPage>();
  }
};

TEST_F(PlexLiveTvPageTest, TilesShowNowAndNextAndTheArrowsMoveAcrossTheGrid) {
  PlexLiveTvPage* page = openPage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->tiles().size(), 4);
  EXPECT_EQ(page->statusText(), "");
  PlexChannelTile* two = page->tiles()[0];
  // Guides arrive after the channel list, so a loaded page may still have tiles without
  // programmes. Four lines mean that both now and next are filled in.
  ASSERT_TRUE(waitFor([two] { return two->guideLines().size() == 4; })) << two->guideLines().join("|").toStdString();
  const QStringList lines = two->guideLines();
  EXPECT_EQ(lines[0], QString::fromUtf8("Now \u00B7 Morning"));
  EXPECT_TRUE(lines[1].contains(QString::fromUtf8(" \u2013 "))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], QString::fromUtf8("Next \u00B7 Evening"));
  EXPECT_EQ(plexTileMainLine(two->channel()), QString::fromUtf8("TWO \u2022 2"));
  // Index 2 is channel 10, the one sent with "hd" set.
  EXPECT_EQ(page->tiles()[2]->badges(), QStringList({"HD"}));
  // One guide request per channel and load.
  ASSERT_TRUE(waitFor([page] {
    // A tile whose guide has no lines at all also counts as finished, because `value(0)` is then
    // an empty string.
    for (auto* t : page->tiles())
      if (t->guideLines().value(0).startsWith(QString::fromUtf8("Loading"))) return false;
    return true;
  }));
  // Four channels make four requests, counted only after no tile is loading any more.
  EXPECT_EQ(media.requests_to("/livetv/dvrs/5/grid").size(), 4u);

  // Three columns at this width: Right to the next tile, Down to the row below.
  EXPECT_EQ(focused(), "channel0");
  tap(Qt::Key_Right);
  EXPECT_EQ(focused(), "channel1");
  // Back to channel0 first, so that Down lands on 0 + 3 = channel3.
  tap(Qt::Key_Left);
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "channel3");
  // The first Up returns to the top row, the second leaves the grid for the header.
  tap(Qt::Key_Up);
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "PlexLiveReload");
  // Counted before the key press: `isLoading()` is still false right after it, so only a further
  // request proves that the reload began.
  const size_t dvrLists = media.requests_to("/livetv/dvrs").size();
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return media.requests_to("/livetv/dvrs").size() > dvrLists && !page->isLoading(); }));
  // The first load's 4 requests plus 4 new ones: a reload asks for the guides again.
  ASSERT_TRUE(waitFor([this] { return media.requests_to("/livetv/dvrs/5/grid").size() == 8u; }));
}

TEST_F(PlexLiveTvPageTest, NoTunerShowsItsErrorWithRetryAndAFailedTuneNamesTheChannel) {
  // Replaced before the page opens, so that its very first load finds no tuner.
  media.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[]}})");
  PlexLiveTvPage* page = openPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->statusText(),
            "No Plex DVR tuners were detected for this server. Plex Pass with DVR is required.");
  EXPECT_EQ(focused(), "PlexLiveRetry");
  // The tuner turns up only now, so the channels can come only from Retry. The tune of k2 is set
  // to fail for the later step.
  media.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[{"key":"5","uuid":"dvr-1"}]}})");
  media.answer("/livetv/dvrs/5/channels/k2/tune", 500, "{}");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([page] { return !page->isLoading() && page->tiles().size() == 4; }));
  settle();
  EXPECT_EQ(focused(), "channel0");
  // The first sorted channel is number 2 with key k2. The message is expected to use its title
  // "Two", not its call sign "TWO".
  page->playChannel(page->channels()[0]);
  ASSERT_TRUE(waitFor([this] { return context().messageBar().text().startsWith("Failed to start Two: "); }))
      << context().messageBar().text().toStdString();
  EXPECT_EQ(top<PlexLiveTvPage>(), page) << "the page stays open";
  // The tune failed before there was a stream, so the player must not have been given anything.
  EXPECT_TRUE(host.callsOf("setMedia").empty());
  EXPECT_EQ(prefs->getString("plex.selected.server").value_or(""), "srv-1");
}

}  // namespace
}  // namespace app
