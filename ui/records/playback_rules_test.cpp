// The pure rules of the launch functions, the sampler, the timeshift clock
// and the retry policy, as tables.
#include "records/playback_rules.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace app::playback_rules {
namespace {

// The credentials hold a space, a slash, "&" and "?", so their raw and encoded forms differ. An
// unencoded slash would split the password into two path segments and show up in the expected
// URLs.
catalog::ProviderDetails panel(bool m3u8) {
  catalog::ProviderDetails d;
  d.name = "P";
  d.url = "http://127.0.0.1:9000";
  d.username = "us er";
  d.password = "p/w&?";
  d.isM3u8 = m3u8;
  return d;
}

TEST(PlaybackRules, LiveUrlPrefersTheLinkAndEncodesCredentials) {
  catalog::XChannel channel;
  channel.streamId = 42;
  EXPECT_EQ(buildLiveStreamUrl(panel(false), channel), "http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.ts");
  EXPECT_EQ(buildLiveStreamUrl(panel(true), channel), "http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.m3u8");
  // The link ends in ".ts" although the panel asks for ".m3u8", which shows that the panel's
  // settings play no part once a link is set.
  channel.link = "http://127.0.0.1:9001/own.ts";
  EXPECT_EQ(buildLiveStreamUrl(panel(true), channel), "http://127.0.0.1:9001/own.ts");
}

TEST(PlaybackRules, SavedUrlsCarryNoPanelCredentials) {
  const catalog::ProviderDetails d = panel(false);
  // The first three cases cover both spellings of the credentials, with the raw password spanning
  // two segments. The last two must stay: one has the right credentials on another host, the other
  // is on the same host but a different port.
  const struct {
    const char* name;
    const char* playing;
    const char* saved;
  } cases[] = {
      {"encoded live URL", "http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.ts",
       "http://127.0.0.1:9000/live/{username}/{password}/42.ts"},
      {"raw movie URL", "http://127.0.0.1:9000/movie/us er/p/w&?/7.mkv",
       "http://127.0.0.1:9000/movie/{username}/{password}/7.mkv"},
      {"timeshift URL", "http://127.0.0.1:9000/timeshift/us%20er/p%2Fw%26%3F/60/2026-01-02:03-04/42.ts",
       "http://127.0.0.1:9000/timeshift/{username}/{password}/60/2026-01-02:03-04/42.ts"},
      {"another server keeps its path", "http://127.0.0.2:9000/live/us%20er/p%2Fw%26%3F/42.ts",
       "http://127.0.0.2:9000/live/us%20er/p%2Fw%26%3F/42.ts"},
      {"the local proxy's route", "http://127.0.0.1:8080/live/3/42", "http://127.0.0.1:8080/live/3/42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString saved = withoutPanelCredentials(c.playing, d);
    EXPECT_EQ(saved, c.saved);
  }
  // Restored with the credentials encoded; a state saved with them inside
  // (before the placeholders) plays as it was saved.
  EXPECT_EQ(withPanelCredentials("http://127.0.0.1:9000/live/{username}/{password}/42.ts", d),
            "http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.ts");
  // Without the placeholder the URL is returned untouched, so credentials that are already encoded
  // are not encoded a second time.
  EXPECT_EQ(withPanelCredentials("http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.ts", d),
            "http://127.0.0.1:9000/live/us%20er/p%2Fw%26%3F/42.ts");
  // One empty credential is enough to switch the replacement off, even though the URL lies on the
  // panel's server and has two segments in their place.
  catalog::ProviderDetails open = d;
  open.username.clear();
  EXPECT_EQ(withoutPanelCredentials("http://127.0.0.1:9000/live/x/y/1.ts", open), "http://127.0.0.1:9000/live/x/y/1.ts");
}

// Paths without a scheme count as local only from the root; a relative path and an empty text do
// not.
TEST(PlaybackRules, LocalFiles) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {{"/home/a/b.mkv", true}, {"file:///tmp/x.mp4", true}, {"http://127.0.0.1/x", false},
               {"relative/x.mp4", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isLocalFileUrl(c.url), c.local) << c.url;
}

TEST(PlaybackRules, ProviderUpstreamsArePanelPathsAndThePlaylistsOrigin) {
  // Hides the helper function of the same name within this test. It has a server URL but no
  // playlist, and the next record the reverse, so each exercises one of the two rules alone.
  catalog::ProviderDetails panel;
  panel.url = "http://127.0.0.1:9/";
  catalog::ProviderDetails playlist;
  playlist.m3uUrl = "http://127.0.0.1:57489/lists/playlist.m3u";
  // Port 90 starts with the same text as the panel's port 9 and must not match. For the playlist,
  // the path is free, but another scheme, port or spelling of the host rules a URL out.
  const struct {
    const char* url;
    bool panel, playlist;
  } cases[] = {
      {"http://127.0.0.1:9/live/u/p/1.ts", true, false},
      {"http://127.0.0.1:90/live/u/p/1.ts", false, false},
      {"http://127.0.0.1:57489/stream/1.ts", false, true},
      {"http://127.0.0.1:57489/other/deep/2.ts", false, true},
      {"https://127.0.0.1:57489/stream/1.ts", false, false},
      {"http://127.0.0.1:6868/live/1/2", false, false},
      {"http://localhost:57489/stream/1.ts", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isProviderUpstream(c.url, panel), c.panel) << c.url;
    EXPECT_EQ(isProviderUpstream(c.url, playlist), c.playlist) << c.url;
  }
  catalog::ProviderDetails defaultPort;
  defaultPort.m3uUrl = "http://lists.example/tv.m3u";
  // The playlist's URL names no port and the candidate names 80, so they match only because the
  // default is filled in.
  EXPECT_TRUE(isProviderUpstream("http://lists.example:80/1.ts", defaultPort));
}

TEST(PlaybackRules, YearsAndEpisodeNames) {
  // The current year is passed in as 2026, so the results do not change with the date of the run.
  EXPECT_EQ(extractYearFromTitle("Film (1999)", 2026), 1999);
  EXPECT_EQ(extractYearFromTitle("Film [2021] ", 2026), 2021);
  EXPECT_EQ(extractYearFromTitle("Film - 2030", 2026), std::nullopt) << "after the current year";
  EXPECT_EQ(extractYearFromTitle("Film (1900)", 2026), std::nullopt);
  EXPECT_EQ(extractYearFromTitle("Film 1999 Remastered", 2026), std::nullopt) << "only at the end";

  // The second case has a lower-case mark and a colon; the third has no mark, so the whole text is
  // the name. The last has nothing before its mark and gets the substitute name, yet keeps its
  // numbers.
  const struct {
    const char* name;
    const char* series;
    std::optional<int> season, episode;
  } cases[] = {
      {"Show S02E05 - Title", "Show", 2, 5},
      {"Show s1e3: Pilot", "Show", 1, 3},
      {"Just A Movie", "Just A Movie", std::nullopt, std::nullopt},
      {"S01E01 Pilot", "Unknown Series (from stream.name: S01E01 Pilot)", 1, 1},
  };
  for (const auto& c : cases) {
    const auto parsed = parseEpisodeName(c.name);
    EXPECT_EQ(parsed.seriesName, c.series) << c.name;
    EXPECT_EQ(parsed.season, c.season) << c.name;
    EXPECT_EQ(parsed.episode, c.episode) << c.name;
  }
  EXPECT_EQ(seriesNameBeforeEpisode("Show - S01E02"), "Show");
  EXPECT_TRUE(hasEpisodePattern("Show - S01E02"));
  EXPECT_FALSE(hasEpisodePattern("Show - s01e02")) << "the sampler's pattern is case-sensitive";
  EXPECT_EQ(stableNameHash("Show"), stableNameHash("Show"));
  EXPECT_NE(stableNameHash("Show"), stableNameHash("Other"));
}

TEST(PlaybackRules, WatchedAboveNinetySevenPercentOrByTimeWithoutDuration) {
  // Turns minutes into milliseconds, the unit of both arguments. The multiplications come before
  // the divisions below, so the integer results are exact: 96 % of 150 minutes is 8640000 ms.
  const int64_t min = 60 * 1000;
  const struct {
    int64_t position, duration;
    bool episode, watched;
  } cases[] = {
      {96 * 150 * min / 100, 150 * min, false, false},   // 96 %
      {971 * 150 * min / 1000, 150 * min, false, true},  // 97.1 %
      {110 * min, 150 * min, false, false},              // 110 of 150 minutes: not watched
      {110 * min, 0, false, true},                       // unknown duration: 108 minutes
      {100 * min, 0, false, false},
      {27 * min, 0, true, true},                         // episodes: 27 minutes
      {26 * min, 0, true, false},
      {27 * min, 45 * min, true, false},                 // known duration wins over 27 minutes
  };
  for (const auto& c : cases)
    EXPECT_EQ(isWatched(c.position, c.duration, c.episode), c.watched) << c.position << "/" << c.duration;
}

// Plays a run of retries through the policy, adding each time to the history before asking,
// because the count has to include the new retry.
TEST(PlaybackRules, RetryDelaysAndGivingUpInASlidingWindow) {
  QList<int64_t> history;
  const int64_t delays[] = {250, 500, 1000, 2000, 2000, 2000};
  int64_t now = 1000000;
  for (int i = 0; i < 6; ++i) {
    history.append(now);
    const auto d = decideRetry(history, now);
    EXPECT_FALSE(d.giveUp) << i;
    EXPECT_EQ(d.delayMs, delays[i]) << i;
    EXPECT_EQ(d.count, i + 1);
    // Steps of 1.5 s put the first six retries at 1000000 to 1007500 and the seventh at 1009000,
    // all well inside the 45 s window.
    now += 1500;
  }
  history.append(now);
  EXPECT_TRUE(decideRetry(history, now).giveUp) << "the seventh within 45 s gives up";
  EXPECT_EQ(decideRetry(history, now).count, 7);
  // Later than 45 s after the oldest ones, only the recent retries count.
  const int64_t later = history.last() + 46000;
  // The newest of the seven old retries is now 46 s back, just outside the window. The list still
  // holds eight entries, but only this one counts, so the delay starts again at 250 ms.
  history.append(later);
  const auto d = decideRetry(history, later);
  EXPECT_FALSE(d.giveUp);
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(d.delayMs, 250);
}

TEST(PlaybackRules, TimeshiftUrlIsInUtcWithTheProgrammeLength) {
  catalog::XChannel channel;
  channel.streamId = 7;
  // A fixed offset of one hour makes the result independent of the machine's time zone: 21:37:45
  // becomes 20:37 in UTC, and the seconds vanish.
  const QDateTime target(QDate(2026, 3, 14), QTime(21, 37, 45), QTimeZone(3600));
  EXPECT_EQ(timeshiftUrl(panel(false), channel, target, 61),
            "http://127.0.0.1:9000/timeshift/us%20er/p%2Fw%26%3F/61/2026-03-14:20-37/7.ts");
  auto d = panel(true);
  // The trailing slash must not produce "//timeshift" in the URL.
  d.url += "/";
  EXPECT_EQ(timeshiftUrl(d, channel, target, 45),
            "http://127.0.0.1:9000/timeshift/us%20er/p%2Fw%26%3F/45/2026-03-14:20-37/7.m3u8");
  EXPECT_EQ(timeshiftDurationMinutes(std::nullopt), 61);
  EXPECT_EQ(timeshiftDurationMinutes(std::make_pair<int64_t, int64_t>(1000, 1000 + 45 * 60)), 45);
  // 44 minutes and 10 seconds count as 45, so the requested length covers the programme's last
  // seconds.
  EXPECT_EQ(timeshiftDurationMinutes(std::make_pair<int64_t, int64_t>(1000, 1000 + 44 * 60 + 10)), 45);
}

TEST(PlaybackRules, PositionTexts) {
  // 29 and 30 sit on either side of the "LIVE" limit. 120 and 125 show that the seconds are left
  // out only when they are zero.
  const struct {
    int64_t behind;
    const char* text;
  } cases[] = {{29, "LIVE"},     {30, "-30s"},      {120, "-2m"},        {125, "-2m 5s"},
               {3660, "-1h 1m"}, {93600, "-1d 2h"}, {0, "LIVE"}};
  for (const auto& c : cases) EXPECT_EQ(timeshiftPositionText(c.behind), c.text) << c.behind;
  const QDateTime t(QDate(2026, 1, 2), QTime(10, 11, 59, 500));
  // Half a second before 10:12 still gives 10:11, since the time is cut and not rounded to the
  // nearest minute.
  EXPECT_EQ(roundToMinuteBoundary(t).time(), QTime(10, 11, 0, 0));
}

TEST(PlaybackRules, ProxyVodUrlsTakeTheRunningPort) {
  EXPECT_EQ(withProxyPort("http://127.0.0.1:4000/movie/1/7", 5123), "http://127.0.0.1:5123/movie/1/7");
  EXPECT_EQ(withProxyPort("http://127.0.0.1:4000/series/1/9", 5123), "http://127.0.0.1:5123/series/1/9");
  EXPECT_EQ(withProxyPort("http://127.0.0.1:4000/live/1/9", 5123), "http://127.0.0.1:4000/live/1/9")
      << "live sessions are asked for again, not renamed";
  // The path has the proxy's form, so only the host keeps the port from being replaced.
  EXPECT_EQ(withProxyPort("http://10.0.0.1:4000/movie/1/7", 5123), "http://10.0.0.1:4000/movie/1/7");
  EXPECT_EQ(withProxyPort("http://127.0.0.1:4000/movie/user/pass/7.mp4", 5123),
            "http://127.0.0.1:4000/movie/user/pass/7.mp4")
      << "a panel on this machine is not the proxy";
  // The user name "12" would pass as a provider id, so here the number of path parts alone tells
  // the panel from the proxy.
  EXPECT_EQ(withProxyPort("http://127.0.0.1:4000/series/12/pass/9.mkv", 5123),
            "http://127.0.0.1:4000/series/12/pass/9.mkv");
}

}  // namespace
}  // namespace app::playback_rules
