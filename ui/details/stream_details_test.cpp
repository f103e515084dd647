// The movie page over the real history store: the resume threshold, play
// popping twice and starting at the saved position, the key table, the
// download button's states, watched toggles that change only the flag, the
// clear action and the year written back alone.
#include "details/stream_details.h"

#include "details/detail_elements.h"
#include "ui_support/details/details_harness.h"
#include <QLabel>

#include "focus/focus_node.h"

namespace app::details {
namespace {

// Each test gets the harness's context, stub server and recording lists, and uses the helpers here
// to write and read the history store directly. This lets a test compare what the page shows with
// what was actually stored.
class StreamDetailsTest : public testing::DetailsHarness {
 protected:
  void SetUp() override {
    DetailsHarness::SetUp();
    // This reply carries no rating, director, genre or duration, so only plot, cast and release
    // date can fill a section. A test that needs another reply stubs the same path again before it
    // opens the page.
    stub.json("/api/v1/catalog/items/details",
              R"({"info":{"title":"Heat","plot":"A <i>heist</i>","cast":"Al","releaseDate":"1995-12-15","tmdbId":949},)"
              R"("movieData":{"streamId":7,"name":"Heat","containerExtension":"mp4"}})");
  }
  // Returns only once the details request has ended and play holds the focus, so the key taps that
  // follow start from a known button. The wait is an EXPECT because the function returns a value,
  // so a timeout is recorded and the page is still returned.
  StreamDetails* open(const QString& name = "Heat") {
    catalog::XStream movie;
    movie.name = name;
    movie.streamId = "7";
    movie.streamType = "movie";
    movie.categoryId = "3";
    movie.rating = 8;
    toolkit::RouteOptions options;
    options.name = StreamDetails::kRouteName;
    auto* page = new StreamDetails(ctx(), movie, "Panel");
    ctx().navigator().push(page, options);
    EXPECT_TRUE(until([&] { return !page->loading() && page->playButton()->focusNode()->hasPrimaryFocus(); }));
    return page;
  }
  // Reads under "Panel", the provider name that open() gives the page, so both look at the same
  // record.
  std::optional<MovieWatchHistoryItem> stored(const QString& name = "Heat") {
    return testing::valueOf(history().getMovieHistory("Panel", name));
  }
  void storeProgress(int64_t ms, std::optional<bool> watched = std::nullopt) {
    testing::valueOf(history().updateMovieHistory("Panel", "Heat", std::nullopt, 7, ms, watched));
  }
  // An empty string stands for no focus at all, so a comparison with a label fails instead of
  // dereferencing null.
  QString focused() {
    auto* node = ctx().focus().primaryFocus();
    return node ? node->debugLabel() : QString();
  }
};

TEST_F(StreamDetailsTest, TenSecondsStillReadsPlayYetPlaybackStartsThereAfterTwoPops) {
  // The two values sit on either side of the strict "> 10000" in hasProgress(): 10000 ms reads
  // "Play", while 10001 ms reads "Resume from 00:10".
  for (const int64_t saved : {int64_t(10000), int64_t(10001)}) {
    storeProgress(saved);
    StreamDetails* page = open();
    // open() does not wait for the saved position, so it is awaited here. Both values differ from
    // the initial 0, so the wait cannot pass before the position has been read.
    ASSERT_TRUE(until([&] { return page->savedProgressMs() == saved; }));
    settle();
    EXPECT_EQ(page->playButton()->label(), saved > 10000 ? "Resume from 00:10" : "Play");
    EXPECT_EQ(page->startOverButton()->isVisibleTo(page), saved > 10000);
    launches.clear();
    tap(Qt::Key_Return);
    ASSERT_EQ(launches.size(), 1u);
    // With 10000 saved, the button reads "Play" but the launch still carries 10000, not 0. The
    // threshold governs the label and the start-over button, not the start position.
    EXPECT_EQ(launches[0].progressMs, saved);
    EXPECT_EQ(launches[0].stream.name, "Heat");
    EXPECT_EQ(topRoute(), "/");  // the page and the route beneath it are gone
    // Playing removed two routes, so one is pushed back for the next round's page to sit on.
    // Without it, the second pop would have nothing above "/" to take.
    ctx().navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/grid_streams"});
    settle();
  }
}

TEST_F(StreamDetailsTest, KeyTableMovesBetweenTheButtonsWithoutWrapping) {
  // One minute is above the threshold, so the start-over button is shown and the Down steps have a
  // target.
  storeProgress(60000);
  StreamDetails* page = open();
  ASSERT_TRUE(until([&] { return page->hasProgress(); }));
  settle();
  struct Step {
    int key;
    const char* focus;
  };
  // Each step starts from the focus the previous one left, so the order matters. Left on play and
  // the second Right on watch status stay put, which shows that the row does not wrap.
  const Step steps[] = {{Qt::Key_Left, "PlayResumeButton"},   {Qt::Key_Right, "DownloadButton"},
                        {Qt::Key_Right, "WatchStatusButton"}, {Qt::Key_Right, "WatchStatusButton"},
                        {Qt::Key_Down, "StartOverButton"},    {Qt::Key_Left, "PlayResumeButton"},
                        {Qt::Key_Right, "DownloadButton"},    {Qt::Key_Down, "StartOverButton"},
                        {Qt::Key_Up, "PlayResumeButton"}};
  for (const Step& step : steps) {
    tap(step.key);
    EXPECT_EQ(focused(), step.focus) << step.key;
  }
  // From the options button select only brings the focus back to play.
  page->optionsNode()->requestFocus();
  settle();
  tap(Qt::Key_Return);
  EXPECT_EQ(focused(), "PlayResumeButton");
  EXPECT_TRUE(launches.empty());
  // Down from start-over scrolls rather than moving.
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "StartOverButton");
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "StartOverButton");
}

TEST_F(StreamDetailsTest, DownloadButtonFollowsTheDownloadAndSelectActsAsThePress) {
  StreamDetails* page = open();
  struct Case {
    std::optional<DownloadStatus> status;
    const char* label;
    const char* effect;  // what select did: "enqueued", "resumed", "played" or ""
  };
  // A failed download behaves as if there were none: same label, and select enqueues it again.
  // Queued and downloading share a label, and select does nothing for either.
  const Case cases[] = {{std::nullopt, "Download", "enqueued"},
                        {DownloadStatus::failed, "Download", "enqueued"},
                        {DownloadStatus::queued, "Downloading", ""},
                        {DownloadStatus::downloading, "Downloading", ""},
                        {DownloadStatus::paused, "Resume from", "resumed"},
                        {DownloadStatus::completed, "Play Local", "played"}};
  // The focus is moved here once and must survive every label change in the loop, since each
  // case's Return relies on it.
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "DownloadButton");
  for (const Case& c : cases) {
    downloadItems.clear();
    if (c.status) {
      DownloadItem item;
      item.id = "Panel:movie:7";
      item.status = *c.status;
      downloadItems.insert("7", item);
    }
    enqueued.clear();
    resumed.clear();
    playedLocal.clear();
    // Announced only after the map is filled, so a listener that reads it at once finds the new
    // state.
    downloadChanges.notifyListeners();
    settle();
    EXPECT_EQ(page->downloadButton()->label(), c.label);
    tap(Qt::Key_Return);
    // An empty effect means none of the three lists, cleared before the press, received an entry.
    const QString effect = !enqueued.isEmpty() ? "enqueued" : !resumed.isEmpty() ? "resumed"
                           : !playedLocal.isEmpty()                             ? "played"
                                                                                : "";
    EXPECT_EQ(effect, c.effect) << c.label;
  }
  // A refused enqueue is caught: the page stays and says so.
  downloadItems.clear();
  downloadChanges.notifyListeners();
  settle();
  enqueueFails = true;
  tap(Qt::Key_Return);
  EXPECT_EQ(topRoute(), StreamDetails::kRouteName);
  EXPECT_EQ(page->downloadButton()->label(), "Download");
}

TEST_F(StreamDetailsTest, WatchedTogglesKeepThePositionAndClearWritesZero) {
  // A movie never played: watched and back leave no made-up position.
  StreamDetails* page = open("Ran");
  tap(Qt::Key_Right);
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "WatchStatusButton");
  tap(Qt::Key_Return);
  // Waits for the page's own history item as well as the store, because the next Return must
  // toggle from the watched state. The record does not exist before the first toggle, hence the
  // check before each dereference.
  ASSERT_TRUE(until([&] { return stored("Ran") && stored("Ran")->watched && page->historyItem(); }));
  EXPECT_EQ(stored("Ran")->progressMs, 0);
  EXPECT_EQ(page->savedProgressMs(), 0);
  EXPECT_EQ(page->watchButton()->label(), "Watched");
  EXPECT_TRUE(page->playButton()->isWatched());
  tap(Qt::Key_Return);
  ASSERT_TRUE(until([&] { return stored("Ran") && !stored("Ran")->watched; }));
  EXPECT_EQ(stored("Ran")->progressMs, 0);
  ctx().navigator().pop();
  settle();

  // A movie with a position keeps it through the toggles; clear writes 0.
  storeProgress(1234567);
  page = open();
  ASSERT_TRUE(until([&] { return page->historyItem().has_value(); }));
  page->_updateWatchedStatus(true);
  ASSERT_TRUE(until([&] { return stored()->watched; }));
  EXPECT_EQ(stored()->progressMs, 1234567);
  page->_updateWatchedStatus(false);
  ASSERT_TRUE(until([&] { return !stored()->watched; }));
  EXPECT_EQ(stored()->progressMs, 1234567);
  page->clearProgressAction();
  ASSERT_TRUE(until([&] { return stored()->progressMs == 0 && page->savedProgressMs() == 0; }));
}

TEST_F(StreamDetailsTest, TheYearGoesBackAloneAndProviderTextStaysPlain) {
  storeProgress(60000, true);
  // While the reply is held, loading cannot finish and open() would time out, so this test pushes
  // the page by hand.
  stub.hold("/api/v1/catalog/items/details");  // the history arrives first
  catalog::XStream movie;
  movie.name = "Heat";
  movie.streamId = "7";
  movie.streamType = "movie";
  auto* page = new StreamDetails(ctx(), movie, "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, StreamDetails::kRouteName});
  ASSERT_TRUE(until([&] { return page->historyItem().has_value(); }));
  stub.release();
  // The year comes from the release date "1995-12-15". The watched flag and the 60000 ms stored
  // earlier must survive that write, as the next checks show.
  ASSERT_TRUE(until([&] { return stored() && stored()->year == 1995; }));
  EXPECT_TRUE(stored()->watched);
  EXPECT_EQ(stored()->progressMs, 60000);
  EXPECT_FALSE(stored()->imdbId.has_value());
  EXPECT_EQ(page->contentKey(), "content");
  EXPECT_TRUE(page->contentText().contains("Plot: A <i>heist</i>"));
  const auto sections = page->findChildren<MetadataSection*>();
  int shown = 0;
  // isVisibleTo(page) asks whether a section would show if the page did, so the count does not
  // depend on the window being on screen.
  for (auto* s : sections) shown += s->isVisibleTo(page) ? 1 : 0;
  EXPECT_EQ(shown, 3);  // plot, cast, released; the empty ones take no room
  // QLabel's default format detects markup and would render the plot's tags as italics, so each
  // label must be set to plain text.
  for (auto* label : page->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// A grid's record carries no rating: the page takes the one of the details
// and shows it as "7.5" or "8.0", not with six decimals.
TEST_F(StreamDetailsTest, TheDetailsBringTheRatingTheRecordLacked) {
  stub.json("/api/v1/catalog/items/details",
            R"({"info":{"title":"Heat","plot":"A heist.","cast":"Al","rating":6.5},)"
            R"("movieData":{"streamId":7,"name":"Heat","containerExtension":"mp4"}})");
  catalog::XStream movie;
  movie.name = "Heat";
  movie.streamId = "7";
  movie.streamType = "movie";
  movie.dbId = 70;
  auto* page = new StreamDetails(ctx(), movie, "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, StreamDetails::kRouteName});
  ASSERT_TRUE(until([&] { return !page->loading(); }));
  auto* header = page->findChild<DetailHeader*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->ratingLine(), "Rating: 6.5");
  EXPECT_EQ(page->contentText(), "Plot: A heist.\nCast: Al");
  // One decimal is kept even for whole numbers, and zero gives "0.0" rather than an empty text.
  for (const auto& [rating, text] : std::vector<std::pair<double, QString>>{{8, "8.0"}, {7.5, "7.5"}, {0, "0.0"}})
    EXPECT_EQ(ratingText(rating), text) << rating;
}

TEST_F(StreamDetailsTest, WithoutAClientTheErrorShowsAndPlayStillWorks) {
  // Replaced before the page is built, so its first request already finds no client.
  DetailsServices::of(ctx()).catalogClient = [] { return nullptr; };
  StreamDetails* page = open();
  EXPECT_EQ(page->contentKey(), "error");
  EXPECT_EQ(page->contentText(), "Catalog service unavailable.");
  // Launching needs only the record the page was given, so a failed details request does not block
  // it.
  tap(Qt::Key_Return);
  ASSERT_EQ(launches.size(), 1u);
}

}  // namespace
}  // namespace app::details
