// VideoControl on the window's channel client over a recording host, on the
// fake clock: the retry policy (delays, one pending relaunch, giving up and
// staying given up), the start of a retry by a live stream's error, the
// timeshift clock (a burst of rewinds is one seek, the minute timer does not
// seek) and the launch of a finished URL (retry history kept for the same
// URL, initial seek of a VOD 300 ms after "setMedia").
#include "playback/video_control.h"

#include <gtest/gtest.h>

#include "services/buffering_indicator_model.h"
#include "services/playback_hooks.h"
#include "state/playback_record.h"
#include "ui_support/bridge_fixture.h"

namespace app {
namespace {

using testing::BridgeFixture;
using toolkit::codec::EncodableMap;

class VideoControlTest : public BridgeFixture {
 public:
  void SetUp() override {
    BridgeFixture::SetUp();
    client();
  }
  VideoControl& vc() { return VideoControl::of(context()); }
  void playingLive(const QString& url) {
    catalog::XStream channel;
    channel.name = "Channel";
    channel.streamId = "2";
    beginPlayback(g(), PlaybackLaunch::ofLiveStream("Panel", channel));
    g().playbackService().url = url;
    g().playbackService().isLiveStream = true;
    g().setCurrentLiveStream(true);
  }
  int64_t seekTarget(size_t index) const {
    const auto calls = host.callsOf("seekToInitialPosition");
    if (index >= calls.size()) return -1;
    const auto* map = calls[index].arguments.get_if<EncodableMap>();
    const auto* position = map ? map->find("positionMs") : nullptr;
    if (!position) return -2;
    if (const auto* v = position->get_if<int64_t>()) return *v;
    if (const auto* v = position->get_if<int32_t>()) return *v;
    return -3;
  }
};

TEST_F(VideoControlTest, RetriesBackOffKeepOnePendingRelaunchAndGiveUpAtSeven) {
  playingLive("http://127.0.0.1:9/live/1/2");
  vc();
  const int64_t delays[] = {250, 500, 1000, 2000, 2000, 2000};
  for (int i = 0; i < 6; ++i) {
    const int before = count("setMedia");
    // The stream fails (again): the host's error starts the retry.
    send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
    EXPECT_EQ(indicator().state(), IndicatorState::retrying) << i;
    EXPECT_TRUE(indicator().text().contains(QStringLiteral("(%1/7)").arg(i + 1))) << indicator().text().toStdString();
    vc().videoRetryIfAppropriate();  // a second failure while one relaunch waits
    advance(static_cast<int>(delays[i]) - 50);
    EXPECT_EQ(count("setMedia"), before) << "not before its delay, retry " << i + 1;
    advance(100);
    ASSERT_EQ(count("setMedia"), before + 1) << "one relaunch, retry " << i + 1;
    EXPECT_EQ(sentUrls().back(), "http://127.0.0.1:9/live/1/2");
  }
  send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
  EXPECT_TRUE(said("7 retries within 45 s, giving up"));
  EXPECT_EQ(indicator().state(), IndicatorState::hidden) << "not an endless spinner";
  const int after = count("setMedia");
  advance(3000);
  vc().videoRetryIfAppropriate();
  advance(60000);
  send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
  advance(3000);
  EXPECT_EQ(count("setMedia"), after) << "a URL given up on waits for the user";
  EXPECT_FALSE(vc().retryPending());

  // The user picks it again: retries are allowed anew.
  vc().launchVideoURLAndPopContext("http://127.0.0.1:9/live/1/2", true, std::nullopt);
  advance(200);
  send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
  EXPECT_TRUE(vc().retryPending());
}

TEST_F(VideoControlTest, AGiveUpAfterACauseWasToldKeepsTheBackOffAndAddsNoSecondToast) {
  playingLive("http://127.0.0.1:9/live/1/2");
  vc();
  const int before = count("setMedia");
  for (int i = 0; i < 7; ++i) {
    send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
    advance(2100);
  }
  advance(3000);
  EXPECT_EQ(count("setMedia"), before + 6) << "the back-off's six retries";
  EXPECT_TRUE(said("The server refused the connection"));
  EXPECT_TRUE(said("retries within 45 s, giving up"));
  EXPECT_FALSE(said("Failed after 7 tries - giving up!")) << "the refusal was told once already";
  EXPECT_EQ(indicator().state(), IndicatorState::hidden);

  // Retries that no error's cause told of (the buffering time-out's) end with the give-up's toast.
  playingLive("http://127.0.0.1:9/live/1/4");
  g().videoRetryHistory.clear();
  for (int i = 0; i < 7; ++i) {
    vc().videoRetryIfAppropriate();
    advance(2100);
  }
  EXPECT_TRUE(said("Failed after 7 tries - giving up!"));
}

TEST_F(VideoControlTest, ARetryWhoseRelaunchNeverProgressesIsFollowedByTheNext) {
  // A channel whose server takes the connection and never answers: no
  // error, only the buffering's time-outs, the first while buffering and
  // each later one while the retry's relaunch shows.
  playingLive("http://127.0.0.1:9/live/1/5");
  vc();
  indicator().startBuffering();
  auto relaunches = [this] {
    int n = 0;
    for (const auto& line : lines) n += line.contains(QStringLiteral("relaunchLastVideoURL: Relaunching:"));
    return n;
  };
  for (int i = 1; i <= 4; ++i) {
    advance(BufferingIndicatorModel::kTimeout.count() + 2500);
    EXPECT_EQ(relaunches(), i) << "the retry shown since the last time-out did not stay on screen alone";
  }
}

TEST_F(VideoControlTest, ALiveErrorStartsARetryAndTheStopStateDoesNot) {
  playingLive("http://127.0.0.1:9/live/1/3");
  vc();  // the policy is hooked in once the window has its VideoControl
  send("onError", EncodableMap{{"message", "Connection refused"}, {"httpCode", int32_t{502}}});
  EXPECT_TRUE(vc().retryPending());
  EXPECT_EQ(indicator().state(), IndicatorState::retrying);
  advance(300);
  EXPECT_EQ(count("setMedia"), 1);

  client().appLifecycleEvent = "stop";
  vc().videoRetryIfAppropriate();
  EXPECT_FALSE(vc().retryPending());
  EXPECT_TRUE(said("videoRetryIfAppropriate: Not restarting, app is in stop state"));
}

TEST_F(VideoControlTest, SameUrlKeepsTheRetryHistoryAndVodSeeksAfterSetMedia) {
  const QString url = "http://127.0.0.1:9/movie/1/7";
  g().initialSeekPositionMs = 90000;
  vc().launchVideoURLAndPopContext(url, false, std::nullopt);
  advance(100);
  ASSERT_EQ(count("setMedia"), 1);
  EXPECT_EQ(count("seekToInitialPosition"), 0) << "the seek waits 300 ms after setMedia";
  advance(400);
  ASSERT_EQ(count("seekToInitialPosition"), 1);
  EXPECT_EQ(seekTarget(0), 90000);
  send("initialSeekComplete", int64_t{90000});
  advance(100);
  EXPECT_EQ(g().initialSeekPositionMs, 0);
  EXPECT_EQ(g().playbackService().positionMs, 90000);
  send("onPlaying");
  EXPECT_EQ(count("seekToInitialPosition"), 1) << "one seek";

  g().videoRetryHistory = {1, 2};
  vc().launchVideoURLAndPopContext(url, false, std::nullopt);
  advance(500);
  send("onPlaying");
  EXPECT_EQ(g().videoRetryHistory.size(), 2) << "the same URL keeps its retries";
  vc().launchVideoURLAndPopContext("http://127.0.0.1:9/movie/1/8", false, std::nullopt);
  advance(500);
  send("onPlaying");
  EXPECT_TRUE(g().videoRetryHistory.isEmpty());
  EXPECT_EQ(count("seekToInitialPosition"), 1) << "no position, no seek";

  vc().launchVideoURLAndPopContext("http://127.0.0.1:9/live/1/2", true, std::nullopt);
  g().initialSeekPositionMs = 5000;
  advance(1000);
  EXPECT_EQ(count("seekToInitialPosition"), 1) << "live never seeks";
}

// A channel with three days of archive on a panel, playing live from its
// own address (not through the proxy): a timeshift seek plays the URL.
struct ArchiveChannel {
  catalog::XChannel channel;
  catalog::ProviderDetails details;
};

ArchiveChannel playingAnArchiveChannel(VideoControlTest& test);

TEST_F(VideoControlTest, FiveRewindsMakeOneSeekAndTheMinuteTimerDoesNotSeek) {
  const auto [channel, details] = playingAnArchiveChannel(*this);
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(window->clock().epochMillis());
  for (int i = 0; i < 5; ++i) {
    vc().rewindTimeshift(30, channel, details);
    advance(50);
  }
  EXPECT_EQ(count("setMedia"), 0);
  advance(400);
  ASSERT_EQ(count("setMedia"), 1) << "one seek for the burst";
  EXPECT_TRUE(vc().timeshiftModeActive());
  EXPECT_EQ(count("updateTimeshiftState"), 1);
  const QDateTime aligned = start.addSecs(-150);
  const QString expected = QStringLiteral("http://127.0.0.1:9/timeshift/u/p/61/%1/11.ts")
                               .arg(aligned.toUTC().toString("yyyy-MM-dd:HH-mm"));
  EXPECT_EQ(QString::fromStdString(sentUrls().back()), expected);
  EXPECT_EQ(vc().getCurrentTimeshiftPositionString().left(3), "-2m");
  EXPECT_TRUE(vc().timeshiftUrlTimerActive());

  advance(61000);
  EXPECT_EQ(count("setMedia"), 1) << "the minute timer refreshes the saved URL only";
  EXPECT_TRUE(g().playbackService().url.contains("/timeshift/u/p/61/"));

  vc().fastForwardTimeshift(channel, details);
  for (int i = 0; i < 6; ++i) vc().fastForwardTimeshift(channel, details);
  advance(400);
  EXPECT_EQ(vc().timeshiftOffsetSeconds(), 0) << "clamped to live";
  EXPECT_TRUE(vc().timeshiftModeActive()) << "stays in timeshift at the live position";
  EXPECT_EQ(vc().getCurrentTimeshiftPositionString(), "LIVE");
}

ArchiveChannel playingAnArchiveChannel(VideoControlTest& test) {
  ArchiveChannel archive;
  archive.channel.name = "Archive";
  archive.channel.streamId = 11;
  archive.channel.tvArchive = 1;
  archive.channel.tvArchiveDuration = 3;
  archive.details.name = "P";
  archive.details.url = "http://127.0.0.1:9";
  archive.details.username = "u";
  archive.details.password = "p";
  test.playingLive("http://127.0.0.1:9/live/1/11");
  test.g().currentStream.reset();
  return archive;
}

// Rewinds pressed while the seek of an earlier one still runs each count
// once: the seek's end does not put the clock back to its own target. Each
// seek waits for the guide's answer, held here until the test gives it.
TEST_F(VideoControlTest, RewindsPressedWhileASeekRunsEachCountOnce) {
  const auto [channel, details] = playingAnArchiveChannel(*this);
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(window->clock().epochMillis());
  const auto behind = [&] {
    const auto at = vc().timeshiftPositionTime();
    return at ? at->secsTo(start) : int64_t{-1};
  };
  using Lookup = toolkit::Promise<std::optional<TimeshiftProgramme>>;
  auto lookups = std::make_shared<std::vector<Lookup>>();
  vc().setGuide({[lookups](const catalog::XChannel&, int64_t) {
                   lookups->emplace_back();
                   return lookups->back().future();
                 },
                 {}});
  const auto answer = [&](size_t seek) {
    ASSERT_EQ(lookups->size(), seek + 1) << "seek " << seek;
    (*lookups)[seek].complete(std::nullopt);
    advance(50);
  };

  vc().rewindTimeshift(30, channel, details);
  advance(400);
  ASSERT_EQ(lookups->size(), 1u) << "the first rewind's seek runs";
  vc().rewindTimeshift(30, channel, details);
  vc().rewindTimeshift(30, channel, details);
  EXPECT_EQ(behind(), 90);
  advance(400);
  EXPECT_EQ(lookups->size(), 1u) << "one seek at a time";
  answer(0);  // the first seek ends; the two later rewinds' seek starts
  EXPECT_EQ(behind(), 90) << "the first seek's end took back the later rewinds";
  vc().rewindTimeshift(30, channel, details);
  EXPECT_EQ(behind(), 120);
  answer(1);
  advance(400);
  answer(2);
  EXPECT_EQ(behind(), 120);
  // The last seek went to the four rewinds' place (the player takes the
  // queued addresses one by one).
  QString last;
  for (const QString& line : lines) {
    if (line.startsWith("seekToTimeshiftTime: Seeked to timeshift time: ")) last = line;
  }
  EXPECT_TRUE(last.endsWith(start.addSecs(-120).toString("yyyy-MM-ddTHH:mm:00"))) << last.toStdString();
  vc().setGuide({});
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Near an episode's end the sampler offers the next one with its countdown,
// and at the very end starts it without a dialog.
TEST_F(VideoControlTest, AnEpisodesLastSecondsOfferTheNextOneAndItsEndStartsIt) {
  struct Case {
    const char* name;
    int64_t position, duration;
    QStringList expected;
  };
  const Case cases[] = {
      {"half way", 30000, 60000, {}},
      {"21 s left", 39000, 60000, {}},
      {"20 s left", 40000, 60000, {"offer countdown=1 ignoreCooldown=0 manual=0"}},
      {"at the end", 60000, 60000, {"direct"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList calls;
    auto& hooks = context().service<PlaybackHooks>();
    hooks.offerNextEpisode = [&calls](bool countdown, bool ignoreCooldown, bool manual) {
      calls << QString("offer countdown=%1 ignoreCooldown=%2 manual=%3").arg(countdown).arg(ignoreCooldown).arg(manual);
    };
    hooks.playNextEpisodeDirectly = [&calls] {
      calls << "direct";
      return toolkit::Future<toolkit::Done>::ready({});
    };
    catalog::XStream episode;
    episode.streamId = "5001";
    episode.streamType = "series";
    episode.seriesId = "77";
    episode.name = "Show S01E01";
    beginPlayback(g(), PlaybackLaunch::ofStream("Panel", episode));
    g().playbackService().url = "http://127.0.0.1:9/series/1/5001";
    g().playbackService().isLiveStream = false;
    g().setCurrentLiveStream(false);
    host.duration = c.duration;
    vc().trackVideoPosition(c.position);
    settle();
    EXPECT_EQ(calls, c.expected);
    hooks.offerNextEpisode = {};
    hooks.playNextEpisodeDirectly = {};
  }
}

}  // namespace
}  // namespace app
