// The Plex library grid, its dialogs, VOD playback with progress reports and
// live TV, reached by keys from the browse drawer through the window's
// FocusManager on a fake clock, over the real core: the account service
// fixture (HTTPS, its CA given through the binding) lists a media server
// that is a scripted plain-HTTP server on loopback.
#include "ui_support/plex/plex_library_fixture.h"
#include "ui_support/clock_convention.h"

namespace app {
namespace {

using namespace plex_library_testing;

TEST(PlexGridRules, ColumnsSortsAndImageUrls) {
  const std::pair<double, int> columns[] = {{1200, 4}, {400, 2}, {2000, 6}, {100, 2}, {1499, 5}};
  for (const auto& [width, expected] : columns) EXPECT_EQ(plexGridColumns(width), expected) << width;
  EXPECT_EQ(plexGridFilters(plexSortTypeOf("continue")), (QJsonObject{{"sort", "lastViewedAt:desc"}}));
  EXPECT_EQ(plexGridFilters(plexSortTypeOf("nonsense")), (QJsonObject{{"sort", "titleSort:asc"}}));
  EXPECT_EQ(plexSortTitle("nonsense"), "nonsense");
  EXPECT_TRUE(plexGridFilters(PlexSortType::byGenre).isEmpty());

  plex::PlexItem item;
  plex::PlexConnection c;
  c.uri = QUrl("http://10.0.0.5:32400/");
  item.server.connections = {c};
  const std::pair<QString, QString> urls[] = {
      {"/library/metadata/7/thumb?t=1", "http://10.0.0.5:32400/library/metadata/7/thumb?t=1&X-Plex-Token=tok"},
      {"http://10.0.0.5:32400/a.jpg", "http://10.0.0.5:32400/a.jpg?X-Plex-Token=tok"},
      // Another host, another port, another scheme: no token.
      {"http://images.example/a.jpg", "http://images.example/a.jpg"},
      {"http://10.0.0.5:8080/a.jpg", "http://10.0.0.5:8080/a.jpg"},
      {"https://10.0.0.5:32400/a.jpg", "https://10.0.0.5:32400/a.jpg"},
  };
  for (const auto& [thumb, expected] : urls) {
    item.thumb = thumb;
    EXPECT_EQ(plexImageUrl(item, QString("tok")).value_or("<none>"), expected) << thumb.toStdString();
  }
  item.thumb.reset();
  EXPECT_FALSE(plexImageUrl(item, QString("tok")).has_value());
  // What the image cache and the preferences keep leaves the token out.
  EXPECT_EQ(toolkit::ImageCache::storedUrlOf("http://h/a.jpg?x=1&X-Plex-Token=tok&y=2"), "http://h/a.jpg?x=1&y=2");
  EXPECT_EQ(toolkit::ImageCache::storedUrlOf("http://h/a.jpg?X-Plex-Token=tok"), "http://h/a.jpg");
  EXPECT_EQ(withoutPlexToken(QString("http://h/v.mp4?X-Plex-Token=tok&a=b")), "http://h/v.mp4?a=b");
  EXPECT_EQ(stableHash32("a"), 0xe40c292cu);  // FNV-1a's published value
}

TEST(PlexGridRules, DialogTextsAndChannelOrder) {
  EXPECT_EQ(plexDetailsDuration((65 * 60 + 30) * 1000), "1h 5m");
  EXPECT_EQ(plexDetailsDuration(2 * 3600 * 1000), "2h 0m");
  EXPECT_EQ(plexChildDuration(2 * 3600 * 1000), "2h");
  EXPECT_EQ(plexChildDuration(45 * 60 * 1000), "45m");
  plex::PlexItem e;
  e.type = plex::PlexItemType::episode;
  e.title = "Pilot";
  e.grandparentTitle = "Show";
  e.parentIndex = 1;
  e.index = 2;
  EXPECT_EQ(PlexPlaybackController::displayTitle(e), "Show - S01E02 - Pilot");
  EXPECT_EQ(plexChildPrimaryTitle(e), QString::fromUtf8("Show \u2022 S01E02"));
  e.parentIndex.reset();
  EXPECT_EQ(PlexPlaybackController::displayTitle(e), "Show - Pilot");
  EXPECT_EQ(PlexPlaybackController::episodeCode(10, 120), "S10E120");

  QList<plex::PlexChannel> channels;
  for (const auto& [number, title] : std::vector<std::pair<QString, QString>>{
           {"10", "Ten"}, {"", "Radio"}, {"2-1", "Two One"}, {"2", "Two"}, {"", "Art"}}) {
    plex::PlexChannel c;
    if (!number.isEmpty()) c.number = number;
    c.title = title;
    channels << c;
  }
  sortPlexChannels(channels);
  QStringList order;
  for (const auto& c : channels) order << c.title;
  EXPECT_EQ(order, QStringList({"Two", "Two One", "Ten", "Art", "Radio"}));
}

TEST(PlexChannelSheetRules, ProgrammeRecordsTimesAndDurations) {
  // Guide entries name their times in seconds, milliseconds, fractions or
  // ISO text; the end falls back to the media's duration, then 30 minutes.
  struct Case {
    const char* json;
    qint64 startMs, endMs;
    const char* channel;
    bool recording;
  };
  const std::vector<Case> cases = {
      {R"({"id":"a","start":1700000000,"end":1700001800,"channelIdentifier":"c1"})", 1700000000000, 1700001800000, "c1",
       false},
      {R"({"ratingKey":"b","startTime":1700000000000,"Media":[{"duration":"5400000","channelIdentifier":"c2"}]})",
       1700000000000, 1700005400000, "c2", false},
      {R"({"guid":"c","start":1700000000.5,"Channel":{"id":"c3"},"scheduled":"yes"})", 1700000000500, 1700001800500,
       "c3", true},
      {R"({"id":"d","start":"2023-11-14T22:13:20Z","end":"2023-11-14T22:43:20Z","hasRecording":0,"scheduled":1})",
       1700000000000, 1700001800000, "", false},
  };
  for (const Case& c : cases) {
    const plex::PlexProgram p = plex::PlexProgram::fromJson(QJsonDocument::fromJson(c.json).object());
    EXPECT_EQ(p.start.toMSecsSinceEpoch(), c.startMs) << c.json;
    EXPECT_EQ(p.end.toMSecsSinceEpoch(), c.endMs) << c.json;
    EXPECT_EQ(p.channelIdentifier, c.channel) << c.json;
    EXPECT_EQ(p.hasRecording, c.recording) << c.json;
  }

  EXPECT_EQ(plexFormatDuration(90 * 60000), "1.5h");
  EXPECT_EQ(plexFormatDuration(120 * 60000), "2h");
  EXPECT_EQ(plexFormatDuration(59 * 60000), "59m");
  EXPECT_EQ(plexFormatDuration(140 * 60000), "2.3h");
  EXPECT_EQ(plexFormatTimeshift(45), "45s buffer");
  EXPECT_EQ(plexFormatTimeshift(20 * 60), "20m buffer");
  EXPECT_EQ(plexFormatTimeshift(120 * 60), "2h buffer");
  EXPECT_EQ(plexFormatTimeshift(90 * 60), "1.5h buffer");
  EXPECT_EQ(plexFormatTimeshift(100 * 60), "1.7h buffer");
  const QDate day(2024, 3, 9);
  const app::testing::ClockConventionScope twelveHours(ClockConvention::hours12);
  EXPECT_EQ(plexFormatTime(QDateTime(day, QTime(23, 30))), "11:30 PM");
  EXPECT_EQ(plexFormatTime(QDateTime(day.addDays(1), QTime(0, 15))), "12:15 AM");
  EXPECT_EQ(plexFormatTime(QDateTime(day, QTime(12, 0))), "12:00 PM");
  EXPECT_EQ(plexFormatTime(QDateTime(day, QTime(21, 5))), "9:05 PM");
}

TEST(PlexLiveHistory, TheSameChannelOfTheSameTunerReplacesItsEntryWhateverTheProviderName) {
  auto entry = [](const char* provider, int64_t streamId, const char* category, int64_t time) {
    catalog::XChannelHistory e;
    e.providerName = provider;
    e.categoryIndex = "plex_live";
    e.channel.streamId = streamId;
    e.channel.categoryId = category;
    e.time = time;
    return e;
  };
  QList<catalog::XChannelHistory> history{entry("Den \u00B7 Plex", 7, "plex_live|srv-1|dvr-1", 1),
                                          entry("Fixture Panel", 7, "12", 2),
                                          entry("Den", 7, "plex_live|srv-1|dvr-2", 3)};
  rememberPlexChannel(history, entry("Den", 7, "plex_live|srv-1|dvr-1", 4));
  std::vector<int64_t> times;
  for (const auto& e : history) times.push_back(e.time);
  EXPECT_EQ(times, (std::vector<int64_t>{2, 3, 4}));  // one entry per tuner, the panel's channel kept
  for (int i = 0; i < 60; ++i) rememberPlexChannel(history, entry("Den", 100 + i, "plex_live|srv-1|dvr-1", 10 + i));
  ASSERT_EQ(history.size(), 50);
  EXPECT_EQ(history.first().time, 20);
  EXPECT_EQ(history.last().time, 69);
}

TEST(PlexNextEpisode, FollowsTheSeasonListAndNeverJumpsFromAMissingEpisode) {
  auto ep = [](const QString& key, int season, int index, const QString& seasonKey) {
    plex::PlexItem e;
    e.ratingKey = key;
    e.type = plex::PlexItemType::episode;
    e.parentIndex = season;
    e.index = index;
    e.parentRatingKey = seasonKey;
    return e;
  };
  auto season = [](const QString& key, int index) {
    plex::PlexItem s;
    s.ratingKey = key;
    s.type = plex::PlexItemType::season;
    s.index = index;
    return s;
  };
  // Seasons listed out of order; season 1's episodes too.
  const QList<plex::PlexItem> seasons = {season("s2", 2), season("s1", 1)};
  const QList<QList<plex::PlexItem>> episodes = {{ep("e21", 2, 1, "s2"), ep("e22", 2, 2, "s2")},
                                                 {ep("e12", 1, 2, "s1"), ep("e11", 1, 1, "s1")}};
  struct Case {
    plex::PlexItem current;
    QString next;  // "" for none
  };
  const Case cases[] = {
      {ep("e11", 1, 1, "s1"), "e12"},
      {ep("e12", 1, 2, "s1"), "e21"},        // across a season
      {ep("e22", 2, 2, "s2"), ""},           // the last one
      {ep("e13", 1, 3, "s1"), ""},           // not in its season's list: no jump
      {ep("x", 1, 1, "s1"), "e12"},          // found by its number
  };
  for (const Case& c : cases) {
    const auto next = pickNextPlexEpisode(c.current, seasons, episodes);
    EXPECT_EQ(next ? next->ratingKey : QString(), c.next) << c.current.ratingKey.toStdString();
  }
}

TEST_F(PlexLibraryTest, BrowseToTheGridPageByKeysPlayWithProgressReports) {
  openSection("   Films", 0);  // All Items
  ASSERT_TRUE(waitFor([this] { return grid() && grid()->items().size() == 50; }));
  EXPECT_EQ(navigator().current()->name(), "/plex/srv-1/1/all");
  EXPECT_EQ(grid()->grid()->gridLayout().columns, 4);  // 1,200 px
  EXPECT_EQ(focused(), "PlexGridTile");
  // Paging by keys towards the end: 50, 50, 20.
  for (int i = 0; i < 40 && grid()->items().size() < kMovies; ++i) {
    tap(Qt::Key_Down);
    waitFor([this] { return !grid()->isLoading(); });
  }
  ASSERT_EQ(grid()->items().size(), kMovies);
  std::vector<std::string> pages;
  for (const auto& r : media.requests_to("/library/sections/1/all")) {
    pages.push_back(queryValue(r.target, "X-Plex-Container-Start") + "+" + queryValue(r.target, "X-Plex-Container-Size") +
                    "|" + queryValue(r.target, "sort"));
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"0+50|titleSort:asc", "50+50|titleSort:asc", "100+50|titleSort:asc"}));
  EXPECT_FALSE(grid()->hasMore());

  // Back to the first tile: 10 s in shows Play only; 11 s in, Resume first.
  for (int i = 0; i < 40 && grid()->grid()->currentIndex() > 0; ++i) tap(Qt::Key_Up);
  tap(Qt::Key_Right);
  ASSERT_EQ(grid()->grid()->currentIndex(), 1);
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
  settle();
  EXPECT_EQ(top<PlexItemDetailsDialog>()->buttonLabels(), QStringList({"Play"}));
  EXPECT_EQ(focused(), "playButton");
  tap(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([this] { return grid() != nullptr; }));
  tap(Qt::Key_Left);
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
  settle();
  EXPECT_EQ(top<PlexItemDetailsDialog>()->buttonLabels(), QStringList({"Resume (0m)", "Play from Beginning"}));
  EXPECT_EQ(focused(), "resumeButton");

  const QMap<QString, QString> defaults = globals(context()).defaultHeaders;
  // The player plays what it is given. The wait below moves the clock for as
  // long as the launch takes, so the window's 5 s sampler may ask the player
  // before the first report: a stopped player would read as a pause.
  host.playing = true;
  tap(Qt::Key_Return);  // Resume
  ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
  const QString url = globals(context()).playbackService().url;
  EXPECT_TRUE(url.startsWith(QString::fromStdString(media.url()) + "/library/parts/1000/file.mp4?")) << url.toStdString();
  EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue("X-Plex-Token"), kToken);
  const QMap<QString, QString> overrides = globals(context()).currentPlaybackHeaderOverrides();
  EXPECT_EQ(overrides.value("X-Plex-Token"), kToken);
  EXPECT_EQ(overrides.value("User-Agent"), "Orvel");
  EXPECT_TRUE(overrides.contains("X-Plex-Client-Identifier") || overrides.contains("X-Plex-Product"));
  EXPECT_EQ(globals(context()).defaultHeaders, defaults);  // untouched
  EXPECT_EQ(globals(context()).initialSeekPositionMs, 11000);
  EXPECT_EQ(globals(context()).playbackService().listType, "vods");
  EXPECT_EQ(globals(context()).currentStream->streamType, "plex_vod");

  // The tracker: buffering at once, then playing about every 5 s.
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(context());
  ASSERT_TRUE(tracker.isActive());
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 1; }));
  EXPECT_EQ(states(), (std::vector<std::string>{"buffering@11000"}));
  for (int s = 12; s <= 23; ++s) {
    report(s * 1000);
    waitFor([this, s] { return timeline().size() >= static_cast<size_t>(1 + (s - 12 + 5) / 5) && applied((s - (s - 12) % 5) * 1000); }, 2000);
    advance(1000);
  }
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 4; }, 3000)) << ::testing::PrintToString(states());
  EXPECT_EQ(states(), (std::vector<std::string>{"buffering@11000", "playing@12000", "playing@17000", "playing@22000"}));
  report(8000);  // a seek back goes at once
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 5 && applied(8000); }));
  EXPECT_EQ(states().back(), "playing@8000");
  context().service<PlaybackHooks>().plexHandlePause();
  context().service<PlaybackHooks>().plexHandlePause();
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 6; }));
  EXPECT_EQ(states().back(), "paused@8000");
  advance(6000);
  report(114000);  // 95 % of 120 s
  ASSERT_TRUE(waitFor([this] {
    return media.requests_to("/:/scrobble").size() == 1 && timeline().size() == 7 && applied(114000);
  }));
  advance(6000);
  report(119500);
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 8 && applied(119500); }));
  EXPECT_EQ(media.requests_to("/:/scrobble").size(), 1u);  // once per session
  EXPECT_EQ(queryValue(media.requests_to("/:/scrobble")[0].target, "key"), "1000");
  EXPECT_EQ(*prefs->getString("plex.playback.rating"), "1000");

  // The opaque grid stepped aside for the video it started.
  EXPECT_EQ(navigator().current()->content(), shell.data());
  EXPECT_EQ(grid(), nullptr);

  // Another playback ends the session with one stopped report.
  auto other = VideoControl::of(context()).launchVideoURLAndPopContext("http://127.0.0.1:9/other.ts", true, std::nullopt);
  ASSERT_TRUE(waitFor([&] { advance(10); return other.isReady(); }));
  EXPECT_FALSE(tracker.isActive());
  ASSERT_TRUE(waitFor([this] { return timeline().size() == 9; }));
  EXPECT_EQ(states().back(), "stopped@119500");
  // The saved playback state holds no token (the file is read in TearDown).
  awaitValue(globals(context()).playbackService().save(prefs));
}

// A movie left part-way comes back when the program starts again: the
// saved state holds no token, the fresh window's restore puts it back
// (towards the server only) and its tracker follows the item again.
TEST_F(PlexLibraryTest, AMovieLeftPartWayResumesInAFreshWindowFromItsSavedOffset) {
  globals(context()).prefs = prefs;  // where the playback state is kept
  openSection("   Films", 0);
  ASSERT_TRUE(waitFor([this] { return grid() && !grid()->items().isEmpty(); }));
  tap(Qt::Key_Return);  // Movie 000, 11 s in
  ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
  settle();
  tap(Qt::Key_Return);  // Resume
  ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
  host.position = 40000;
  host.duration = 120000;
  host.playing = true;
  ASSERT_TRUE(waitFor([this] {
    advance(500);
    return globals(context()).playbackService().positionMs == 40000 && applied(40000);
  }));
  awaitValue(prefs->flush());
  {
    QFile saved(prefs->path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_EQ(text.indexOf(kToken), -1);
    EXPECT_NE(text.indexOf("/library/parts/1000/file.mp4"), -1);
  }

  const size_t launches = host.callsOf("setMedia").size();
  const size_t seeks = host.callsOf("seekToInitialPosition").size();
  const size_t reports = timeline().size();
  remount([this] {
    globals(context()).prefs = prefs;
    PlexEnvironment env;
    env.preferences = prefs;
    env.tokenStore = tokens;
    env.registry = registry.get();
    context().service<PlexEnvironmentHolder>().environment = env;
    usePlexIntegration(context());
  });
  ASSERT_TRUE(waitFor([&] { advance(10); return host.callsOf("setMedia").size() > launches; }));
  const PlaybackService& playback = globals(context()).playbackService();
  EXPECT_TRUE(playback.url.startsWith(QString::fromStdString(media.url()) + "/library/parts/1000/file.mp4?"))
      << playback.url.toStdString();
  EXPECT_EQ(QUrlQuery(QUrl(playback.url)).queryItemValue("X-Plex-Token"), kToken);
  EXPECT_EQ(globals(context()).currentPlaybackHeaderOverrides().value("X-Plex-Token"), kToken);
  EXPECT_FALSE(globals(context()).defaultHeaders.contains("X-Plex-Token"));
  ASSERT_TRUE(waitFor([&] { advance(50); return host.callsOf("seekToInitialPosition").size() > seeks; }));
  const auto seekCalls = host.callsOf("seekToInitialPosition");
  const auto* seek = seekCalls.back().arguments.get_if<toolkit::codec::EncodableMap>();
  ASSERT_NE(seek, nullptr);
  const auto* target = seek->find("positionMs");
  ASSERT_NE(target, nullptr);
  const int64_t at = target->get_if<int64_t>() ? *target->get_if<int64_t>() : *target->get_if<int32_t>();
  EXPECT_EQ(at, 40000);
  // The tracker took the item up again at the saved offset.
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(context());
  EXPECT_TRUE(tracker.isActive());
  EXPECT_EQ(tracker.ratingKey().value_or(""), "1000");
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = reports; i < timeline().size(); ++i)
      if (queryValue(timeline()[i].target, "state") == "buffering") return true;
    return false;
  }));
  std::vector<std::string> resumed;
  for (size_t i = reports; i < timeline().size(); ++i)
    resumed.push_back(queryValue(timeline()[i].target, "state") + "@" + queryValue(timeline()[i].target, "time") + "#" +
                      queryValue(timeline()[i].target, "ratingKey"));
  EXPECT_NE(std::find(resumed.begin(), resumed.end(), "buffering@40000#1000"), resumed.end())
      << ::testing::PrintToString(resumed);
}

TEST_F(PlexLibraryTest, AFirstPageThatTimesOutShowsRetryWhichLoadsFromTheStart) {
  // The first answer is held past the page's 30 s limit on the window's clock.
  const std::string base = media.url();
  auto calls = std::make_shared<std::atomic<int>>(0);
  media.route("/library/sections/1/all", [base, calls](const RecordedRequest& r) {
    const int start = std::stoi(queryValue(r.target, "X-Plex-Container-Start"));
    QJsonArray page;
    for (int i = start; i < std::min(kMovies, start + 50); ++i) page.append(movie(i, base));
    auto answer = reply(200, container(page, kMovies), "application/json");
    if (++*calls == 1) answer.delay_ms = 1500;
    return answer;
  });
  openSection("   Films", 0);
  ASSERT_TRUE(waitFor([this] { return grid() && media.requests_to("/library/sections/1/all").size() == 1; }));
  advance(30000);
  ASSERT_TRUE(waitFor([this] { return grid()->error().has_value(); }));
  EXPECT_TRUE(grid()->bodyText().startsWith("Failed to Load Content\n")) << grid()->bodyText().toStdString();
  settle();
  EXPECT_TRUE(grid()->retryButton()->isVisible());
  EXPECT_EQ(focused(), "PlexGridRetry");
  // The held answer comes in late and is dropped: still the error view.
  toolkit::testing::run_until([] { return false; }, 1800);
  settle();
  EXPECT_TRUE(grid()->items().isEmpty());
  tap(Qt::Key_Return);  // Retry
  ASSERT_TRUE(waitFor([this] { return grid()->items().size() == 50; }));
  EXPECT_FALSE(grid()->error().has_value());
  EXPECT_FALSE(grid()->retryButton()->isVisible());
  const auto pages = media.requests_to("/library/sections/1/all");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(queryValue(pages[1].target, "X-Plex-Container-Start"), "0");
  settle();
  EXPECT_EQ(focused(), "PlexGridTile");
}

TEST_F(PlexSeriesFirstTest, ShowToSeasonsToEpisodes) {
  openSection("   Series", 0);
  ASSERT_TRUE(waitFor([this] { return grid() && grid()->items().size() == 1; }));
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return top<PlexChildrenDialog>() != nullptr; }));
  EXPECT_EQ(top<PlexChildrenDialog>()->rowTitles(), QStringList({"Season 1", "Season 2"}));
  settle();
  EXPECT_EQ(focused(), "childRow0");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] {
    return top<PlexChildrenDialog>() && top<PlexChildrenDialog>()->rowTitles().value(0).contains("S01E01");
  }));
  settle();
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "childRow1");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return top<PlexItemDetailsDialog>() != nullptr; }));
  settle();
  EXPECT_EQ(focused(), "playButton");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
  EXPECT_EQ(globals(context()).playbackService().listType, "series");
  EXPECT_EQ(globals(context()).playbackService().streamName, "Harbour - S01E02 - Storm");
  EXPECT_EQ(globals(context()).playbackService().seriesId, QString::number(stableHash31("Harbour")));
  EXPECT_EQ(globals(context()).initialSeekPositionMs, 0);

  // The next episode follows the episode's own show and season keys: no
  // title search, so a same-named show cannot win.
  auto service = awaitValue(PlexService::bootstrap(plexEnvironmentOf(context()), window->clock()));
  plex::PlexItem current;
  current.ratingKey = "2101";
  current.type = plex::PlexItemType::episode;
  current.title = "Arrival";
  current.grandparentTitle = "Harbour";
  current.parentIndex = 1;
  current.index = 1;
  current.parentRatingKey = "2100";
  current.grandparentRatingKey = "2000";
  plex::PlexConnection connection;
  connection.uri = QUrl(QString::fromStdString(media.url()));
  connection.local = true;
  current.server.clientIdentifier = "srv-1";
  current.server.connections = {connection};
  const auto next = awaitValue(findNextPlexEpisode(service, current));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->ratingKey, "2102");
  EXPECT_TRUE(media.requests_to("/search").empty());
  EXPECT_TRUE(media.requests_to("/hubs/search").empty());
  service->dispose();
}

TEST_F(PlexLibraryTest, ContinueWatchingShowsStartedItemsAndGenreSaysNone) {
  openSection("   Films", 2);  // Continue Watching
  ASSERT_TRUE(waitFor([this] { return grid() && !grid()->isLoading() && !grid()->hasMore(); }));
  // Only items with a view offset, across all three server pages.
  QStringList titles;
  for (const auto& i : grid()->items()) titles << i.title;
  EXPECT_EQ(titles, QStringList({"Movie 000", "Movie 001"}));
  EXPECT_EQ(media.requests_to("/library/sections/1/all").size(), 3u);
  tap(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([this] { return grid() == nullptr; }));
  openSection("   Films", 4);  // By Genre
  ASSERT_TRUE(waitFor([this] { return grid() != nullptr; }));
  EXPECT_EQ(navigator().current()->name(), "/plex/srv-1/1/genre");
  EXPECT_EQ(grid()->bodyText(), "No genres available");
  // An empty page keeps the keys: Back leaves it.
  tap(Qt::Key_Down);
  tap(Qt::Key_Escape);
  EXPECT_TRUE(waitFor([this] { return grid() == nullptr; })) << "the empty page trapped the focus";
}

TEST_F(PlexLiveFirstTest, LiveTvListsChannelsTunesAndKeepsTheSessionAlive) {
  toTopEntry("   Live TV");
  if (!top<PlexLiveTvPage>()) tap(Qt::Key_Right);
  ASSERT_TRUE(waitFor([this] { return top<PlexLiveTvPage>() && !top<PlexLiveTvPage>()->isLoading(); }));
  EXPECT_EQ(navigator().current()->name(), "/plex/srv-1/live");
  QStringList titles;
  for (const auto& c : top<PlexLiveTvPage>()->channels()) titles << c.title;
  EXPECT_EQ(titles, QStringList({"Two", "Two One", "Ten", "Free Radio"}));
  settle();
  EXPECT_EQ(focused(), "channel0");
  // The channel's guide, around the window's now: only what ends after
  // now - 15 min and starts before now + 6 h is listed, in start order.
  // Times in milliseconds, so the edges are exact (the sheet opens on the
  // key, before the clock moves on).
  const int64_t now = context().clock().epochMillis();
  auto program = [now](const char* id, int64_t from, int64_t to, const char* channel = "c2") {
    return QJsonObject{{"id", id}, {"title", id}, {"start", static_cast<qint64>(now + from * 1000)},
                       {"end", static_cast<qint64>(now + to * 1000)}, {"channelIdentifier", channel}};
  };
  const QJsonArray guide{program("Late", 5 * 3600 + 59 * 60, 6 * 3600 + 30 * 60),
                         program("Ended", -50 * 60, -20 * 60),
                         program("OnNow", -10 * 60, 20 * 60),
                         program("TooLate", 6 * 3600, 7 * 3600),
                         program("JustEnded", -44 * 60, -14 * 60),
                         program("Elsewhere", -10 * 60, 20 * 60, "")};
  media.answer("/livetv/dvrs/5/grid", 200,
               QJsonDocument(QJsonObject{{"MediaContainer", QJsonObject{{"Metadata", guide}}}}).toJson().toStdString());
  // The tiles asked for their guides as they were built (before the guide
  // was there): the sheet asks on its own.
  ASSERT_TRUE(waitFor([this] { return media.requests_to("/livetv/dvrs/5/grid").size() == 4u; }));
  settle();
  const size_t tileGuides = media.requests_to("/livetv/dvrs/5/grid").size();
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return navigator().current()->name() == "plex_channel_sheet"; }));
  auto* sheet = top<PlexChannelSheet>();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitFor([sheet] { return sheet->guideState() == PlexChannelSheet::GuideState::ready; }));
  QStringList listed;
  for (const auto& p : sheet->programs()) listed << p.title;
  EXPECT_EQ(listed, QStringList({"JustEnded", "OnNow", "Late"}));
  const auto grids = media.requests_to("/livetv/dvrs/5/grid");
  ASSERT_EQ(grids.size(), tileGuides + 1);
  EXPECT_EQ(queryValue(grids.back().target, "channelGridKey"), "k2");
  EXPECT_EQ(queryValue(grids.back().target, "date"),
            QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).date().toString("yyyy-MM-dd").toStdString());
  ASSERT_EQ(sheet->findChildren<QWidget*>("liveBadge").size(), 1);
  EXPECT_TRUE(sheet->findChild<QWidget*>("program1")->isAncestorOf(sheet->findChildren<QWidget*>("liveBadge")[0]));
  settle();
  EXPECT_EQ(focused(), "PlexChannelSheet_Play");
  // The sheet is laid out at its full size (it once came up at its hint,
  // clipped): Record and Record Series side by side under Play Live.
  EXPECT_GE(sheet->width(), 480);
  tap(Qt::Key_Down);
  if (focused() == "recordSeries0") tap(Qt::Key_Left);
  EXPECT_EQ(focused(), "record0");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return context().messageBar().text() == "Recording scheduled."; }));
  ASSERT_TRUE(waitFor([this, sheet, tileGuides] {
    return media.requests_to("/livetv/dvrs/5/grid").size() == tileGuides + 2 &&
           sheet->guideState() == PlexChannelSheet::GuideState::ready;
  }));
  settle();
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "PlexChannelSheet_Play");
  const int64_t playedAt = context().clock().epochMillis();
  tap(Qt::Key_Return);  // Play Live: tune, then launch
  ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
  ASSERT_EQ(media.requests_to("/livetv/dvrs/5/channels/k2/tune").size(), 1u);
  // The page leaves so the video shows.
  ASSERT_TRUE(waitFor([this] { settle(); return top<PlexLiveTvPage>() == nullptr; }));
  // The window's channel history holds the channel once, named by server and DVR.
  ASSERT_TRUE(waitFor([this] { settle(); return !globals(context()).channelHistory.isEmpty(); }));
  ASSERT_EQ(globals(context()).channelHistory.size(), 1);
  const catalog::XChannelHistory& remembered = globals(context()).channelHistory.first();
  EXPECT_EQ(remembered.categoryIndex, "plex_live");
  EXPECT_EQ(remembered.channel.categoryId, "plex_live|srv-1|dvr-1");
  EXPECT_EQ(remembered.channel.epgChannelId, "plex|k2|c2");
  EXPECT_EQ(remembered.channel.streamId, stableHash31("c2"));
  // The programme on air is reported from the point it has reached (the
  // window's clock runs on while the start is under way).
  ASSERT_TRUE(waitFor([this] { settle(); return !timeline().empty(); }));
  EXPECT_EQ(queryValue(timeline()[0].target, "ratingKey"), "OnNow");
  EXPECT_EQ(queryValue(timeline()[0].target, "state"), "buffering");
  const int64_t reached = std::stoll(queryValue(timeline()[0].target, "time"));
  EXPECT_GE(reached, 600000 + (playedAt - now));
  EXPECT_LE(reached, 600000 + (context().clock().epochMillis() - now));
  EXPECT_TRUE(PlexPlaybackTracker::of(context()).isActive());
  PlaybackService& playback = globals(context()).playbackService();
  EXPECT_EQ(playback.categoryIndex, "plex_live");
  EXPECT_EQ(playback.streamId, stableHash31("c2"));
  EXPECT_TRUE(playback.isLiveStream);
  EXPECT_EQ(playback.playbackHeaderOverrides.value("X-Plex-Token"), kToken);
  EXPECT_FALSE(globals(context()).defaultHeaders.contains("X-Plex-Token"));

  // The channel plays: its first picture ends the start's buffering, so no
  // retry relaunches it while the keep-alive is counted.
  host.send("onPlaying");
  host.send("onTimeChanged", std::string("1000"));
  settle();

  // Keep-alive: +5 s, then every 30 s; another start stops it.
  PlexLiveTvPlaybackController& live = PlexLiveTvPlaybackController::of(context());
  ASSERT_TRUE(live.keepAliveRunning());
  const size_t before = media.requests_to("/status/sessions/background").size();
  auto pings = [this, before] { return media.requests_to("/status/sessions/background").size() - before; };
  advance(4900);
  settle();
  EXPECT_EQ(pings(), 0u);
  advance(100);
  ASSERT_TRUE(waitFor([&] { return pings() == 1u; }));
  // A second at a time, so each ping is answered within its own 5 s.
  auto seconds = [this](int n) {
    for (int i = 0; i < n; ++i) {
      advance(1000);
      waitFor([] { return false; }, 5);
    }
  };
  seconds(30);
  ASSERT_TRUE(waitFor([&] { return pings() == 2u; }));
  seconds(30);
  ASSERT_TRUE(waitFor([&] { return pings() == 3u; }));
  auto other = VideoControl::of(context()).launchVideoURLAndPopContext("http://127.0.0.1:9/other.ts", true, std::nullopt);
  ASSERT_TRUE(waitFor([&] { advance(10); return other.isReady(); }));
  EXPECT_FALSE(live.keepAliveRunning());
  advance(65000);
  settle();
  EXPECT_EQ(pings(), 3u);
}

TEST_F(PlexLiveFirstTest, WithTwoDvrsThePickerShowsTheChosenTunersChannels) {
  media.answer("/livetv/dvrs", 200,
               R"({"MediaContainer":{"Dvr":[{"key":"5","uuid":"dvr-1","name":"Den Tuner"},)"
               R"({"key":"6","uuid":"dvr-2","name":"Attic Tuner"}]}})");
  media.answer("/livetv/dvrs/6/channels", 200,
               R"({"MediaContainer":{"Channel":[{"channelIdentifier":"a7","number":"7","title":"Attic Seven","key":"k7"}]}})");
  media.answer("/livetv/dvrs/6/channels/k7/tune", 200, R"({"MediaContainer":{}})");
  toTopEntry("   Live TV");
  if (!top<PlexLiveTvPage>()) tap(Qt::Key_Right);
  ASSERT_TRUE(waitFor([this] { return top<PlexLiveTvPage>() && !top<PlexLiveTvPage>()->isLoading(); }));
  PlexLiveTvPage* page = top<PlexLiveTvPage>();
  EXPECT_EQ(page->dvrId(), "dvr-1");
  ASSERT_EQ(page->channels().size(), 4);
  settle();
  EXPECT_EQ(focused(), "channel0");
  tap(Qt::Key_Up);
  ASSERT_EQ(focused(), "PlexDvrPicker");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return navigator().current()->name() == "plex_dvr_picker"; }));
  settle();
  EXPECT_EQ(focused(), "dvr0");  // the DVR shown now
  // Both tuners are there to read (the dialog once came up 40 px wide).
  for (const char* row : {"dvr0", "dvr1"}) {
    auto* widget = navigator().current()->content()->findChild<QWidget*>(row);
    ASSERT_NE(widget, nullptr);
    EXPECT_GE(widget->width(), 300) << row;
    EXPECT_GE(widget->height(), 30) << row;
  }
  tap(Qt::Key_Down);
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this, page] { return top<PlexLiveTvPage>() == page && !page->isLoading(); }));
  EXPECT_EQ(page->dvrId(), "dvr-2");
  ASSERT_EQ(page->channels().size(), 1);
  EXPECT_EQ(page->channels()[0].title, "Attic Seven");
  settle();
  EXPECT_EQ(focused(), "channel0");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return navigator().current()->name() == "plex_channel_sheet"; }));
  settle();
  tap(Qt::Key_Return);  // Play Live on the chosen tuner
  ASSERT_TRUE(waitFor([this] { advance(10); return !host.callsOf("setMedia").empty(); }));
  EXPECT_EQ(media.requests_to("/livetv/dvrs/6/channels/k7/tune").size(), 1u);
  EXPECT_TRUE(media.requests_to("/livetv/dvrs/5/channels/k2/tune").empty());
}

}  // namespace
}  // namespace app
