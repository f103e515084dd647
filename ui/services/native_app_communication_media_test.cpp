// The channel client's media switch and seeks against a scriptable host end.
#include <algorithm>

#include "ui_support/bridge_fixture.h"

namespace app {
namespace {

using testing::BridgeFixture;
using testing::HostAnswer;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

// Three distinct addresses, because a repeated URL and a different one follow different rules
// while a switch is in flight.
const QString kA = "http://127.0.0.1:9001/live/1.ts";
const QString kB = "http://127.0.0.1:9001/live/2.ts";
const QString kC = "http://127.0.0.1:9001/live/3.ts";

// Starts each test with a live stream and a client that has settled, so the calls a test looks at
// come from its own steps. A test for a movie turns isLiveStream off itself before it calls
// setMedia.
class SetMedia : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    g().playbackService().isLiveStream = true;
    client();
    settle();
  }
  // The arguments of the newest setMedia call. With no call recorded it gives an empty map, since
  // back() on an empty list is undefined.
  EncodableMap lastMedia() const {
    auto calls = host.callsOf("setMedia");
    return calls.empty() ? EncodableMap{} : calls.back().arguments.as<EncodableMap>();
  }
};

// One row of the table: script drives a fresh client, and sent is the whole list of URLs the host
// must have received, in order. A missing, extra or swapped switch therefore fails the row.
struct SwitchCase {
  const char* name;
  std::function<void(SetMedia&)> script;
  std::vector<std::string> sent;
};

TEST_F(SetMedia, OneSwitchInFlightAndTheNewestRequestWaits) {
  const EncodableMap error{{"message", "Media player encountered an error"}, {"httpCode", EncodableValue()},
                           {"details", EncodableValue()}};
  // Builds the script for an event that ends a switch. The second URL is asked for after 500 ms,
  // well below the 3 s that would force it, so only the event can release it. The inner lambda
  // copies method and args because it runs long after endedBy has returned.
  auto endedBy = [](std::string method, EncodableValue args) {
    return [method, args](SetMedia& t) {
      t.client().setMedia(kA);
      t.advance(500);
      t.client().setMedia(kB);
      t.settle();
      EXPECT_EQ(t.sentUrls().size(), 1u) << "queued until the first switch ends";
      t.send(method, args);
    };
  };
  const SwitchCase cases[] = {
      {"buffering ends the first switch", endedBy("onBuffering", EncodableMap{{"level", 12.5}}),
       {kA.toStdString(), kB.toStdString()}},
      {"playing ends it", endedBy("onPlaying", {}), {kA.toStdString(), kB.toStdString()}},
      {"stopped ends it", endedBy("onStopped", {}), {kA.toStdString(), kB.toStdString()}},
      {"end of media ends it", endedBy("onEndReached", {}), {kA.toStdString(), kB.toStdString()}},
      {"an error ends it", endedBy("onError", error), {kA.toStdString(), kB.toStdString()}},
      {"of three, the first and the third go",
       [](SetMedia& t) {
         // The queue holds one request: the first URL goes out, the second waits, and the third
         // takes its place. When onPlaying ends the switch the third is sent, and the second never
         // reaches the host.
         t.client().setMedia(kA);
         t.client().setMedia(kB);
         t.client().setMedia(kC);
         t.settle();
         t.send("onPlaying");
       },
       {kA.toStdString(), kC.toStdString()}},
      {"another URL after 3 s forces the switch",
       [](SetMedia& t) {
         // Exactly 3000 ms is already enough. No player event arrives here, so the age of the
         // first switch alone lets the second URL through.
         t.client().setMedia(kA);
         t.advance(3000);
         t.client().setMedia(kB);
         t.settle();
       },
       {kA.toStdString(), kB.toStdString()}},
      {"another URL after 2.9 s still waits",
       [](SetMedia& t) {
         // At 2900 ms the limit is not reached. Since no event follows either, the second URL is
         // still waiting when the row is checked.
         t.client().setMedia(kA);
         t.advance(2900);
         t.client().setMedia(kB);
         t.settle();
       },
       {kA.toStdString()}},
      {"the same URL waits however long the switch lasts",
       [](SetMedia& t) {
         // 10000 ms is over three times the limit, yet the host gets one call: age forces a switch
         // only for a different URL.
         t.client().setMedia(kA);
         t.advance(10000);
         t.client().setMedia(kA);
         t.settle();
       },
       {kA.toStdString()}},
      {"a false reply frees the queue",
       [](SetMedia& t) {
         // The refusal itself ends the first switch, without a player event or any time passing.
         // The second URL is then sent, although the host is set to refuse that one too.
         t.host.answers["setMedia"] = HostAnswer{HostAnswer::Kind::value, false};
         t.client().setMedia(kA);
         t.client().setMedia(kB);
         t.settle();
       },
       {kA.toStdString(), kB.toStdString()}},
      {"a failed call frees the queue",
       [](SetMedia& t) {
         t.host.answers["setMedia"] = HostAnswer{HostAnswer::Kind::error};
         t.client().setMedia(kA);
         t.client().setMedia(kB);
         t.settle();
       },
       {kA.toStdString(), kB.toStdString()}},
  };
  // The rows share one fixture, so each must start from nothing: a switch left in flight by one
  // row would hold back the first URL of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded calls and scripted answers live in the host, not in the window, so they are cleared
    // by hand. The host is detached before its window is replaced.
    host.detach();
    host.calls.clear();
    host.answers.clear();
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    // Set again before client() is called, in the same order as in SetUp.
    g().playbackService().isLiveStream = true;
    client();
    c.script(*this);
    settle();
    EXPECT_EQ(sentUrls(), c.sent);
  }
}

TEST_F(SetMedia, TheMediaMapInKeyOrderWithAndWithoutADescriptor) {
  // No descriptor: the setting's cache and no proxy flag.
  client().setMedia(kA);
  settle();
  std::vector<std::string> keys;
  // Kept in a named variable so that the map outlives the loop. Before C++23, looping over
  // lastMedia().entries() would destroy the temporary map before the first pass.
  EncodableMap media = lastMedia();
  for (const auto& [key, value] : media.entries()) keys.push_back(key.as<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"URL", "isLiveStream", "supportsTimeshift", "isInTimeshiftMode",
                                            "networkCacheMs", "localVodProxyEnabled", "preferHighestQuality"}));
  EXPECT_EQ(*lastMedia().find("networkCacheMs"), EncodableValue(int64_t{5000}));
  EXPECT_EQ(*lastMedia().find("localVodProxyEnabled"), EncodableValue(false));
  // Ends the first switch. Without it the next setMedia would wait in the queue, and lastMedia()
  // would still show the old map.
  send("onPlaying");

  // A descriptor: 300 ms, the proxy flag, the original URL and its metadata;
  // the resume position of a movie rides along.
  g().playbackService().isLiveStream = false;
  // A position above zero adds the initialSeekPositionMs key, which the live stream's map above
  // does not have.
  g().initialSeekPositionMs = 90000;
  LocalProxyMediaDescriptor d;
  d.mediaId = "vod1_mp4_abc";
  d.localUrl = "http://127.0.0.1:9001/vod/vod1_mp4_abc";
  d.originalUrl = "http://127.0.0.2:8080/movie/u/p/7.mp4";
  d.port = 9001;
  // The call names the original URL, but the host must be given the descriptor's localUrl. The
  // original travels under its own key and is kept as upstreamUrl.
  client().setMedia(d.originalUrl, d);
  settle();
  keys.clear();
  media = lastMedia();
  for (const auto& [key, value] : media.entries()) keys.push_back(key.as<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"URL", "isLiveStream", "supportsTimeshift", "isInTimeshiftMode",
                                            "networkCacheMs", "localVodProxyEnabled", "preferHighestQuality",
                                            "initialSeekPositionMs", "originalUrl", "playerProfile", "localProxy"}));
  EXPECT_EQ(*lastMedia().find("URL"), EncodableValue(d.localUrl.toStdString()));
  EXPECT_EQ(*lastMedia().find("networkCacheMs"), EncodableValue(int64_t{300}));
  EXPECT_EQ(*lastMedia().find("localVodProxyEnabled"), EncodableValue(true));
  EXPECT_EQ(*lastMedia().find("playerProfile"), EncodableValue("windows_fullscreen"));
  EXPECT_EQ(g().playbackService().mediaId, d.mediaId);
  EXPECT_EQ(g().playbackService().upstreamUrl, d.originalUrl);
  // The log line names the media without the panel's credentials.
  EXPECT_TRUE(said("NativeAppCommunication: Sending media data: "));
  for (const auto& line : lines) EXPECT_FALSE(line.contains("/u/p/")) << line.toStdString();
  send("onPlaying");

  // The next media releases the previous registration.
  client().setMedia(kB);
  settle();
  // Comparing the whole list also shows that the first media, which had no descriptor, released
  // nothing.
  EXPECT_EQ(released, QStringList{d.mediaId});
}

// Here setMedia gets no descriptor and has to pick the route itself, from the URL and
// isLiveStream. Each step ends with onPlaying, so the next URL is sent at once and
// sentUrls().back() belongs to the step being checked.
TEST_F(SetMedia, TheProxyStepsForLiveAndVodAndTheirFallbacks) {
  g().currentStreamId = 42;
  g().setCurrentProviderName("Provider A");
  // A live loopback URL goes unchanged, without a live session.
  client().setMedia(kA);
  settle();
  EXPECT_TRUE(liveRequests.empty());
  EXPECT_EQ(sentUrls().back(), kA.toStdString());
  send("onPlaying");

  // A live upstream goes through the session the proxy answers.
  liveAnswer = "http://127.0.0.1:9001/live/7/42";
  client().setMedia("http://127.0.0.2:8080/live/u/p/42.ts");
  settle();
  ASSERT_EQ(liveRequests.size(), 1u);
  EXPECT_EQ(liveRequests[0].id, 42);
  EXPECT_EQ(liveRequests[0].provider, "Provider A");
  EXPECT_EQ(sentUrls().back(), "http://127.0.0.1:9001/live/7/42");
  send("onPlaying");

  // No session: the unproxied URL.
  liveAnswer.reset();
  client().setMedia("http://127.0.0.2:8080/live/u/p/43.ts");
  settle();
  EXPECT_EQ(sentUrls().back(), "http://127.0.0.2:8080/live/u/p/43.ts");
  send("onPlaying");

  // A movie: registered with the overrides, its type and the resume point.
  g().playbackService().isLiveStream = false;
  g().playbackService().playbackHeaderOverrides = {{"User-Agent", "Orvel"}};
  g().initialSeekPositionMs = 5000;
  LocalProxyMediaDescriptor d;
  d.mediaId = "vod1_hls_x";
  d.localUrl = "http://127.0.0.1:9001/vod/vod1_hls_x";
  d.originalUrl = "http://127.0.0.2:8080/movie/x/index.m3u8";
  vodAnswer = d;
  client().setMedia(d.originalUrl);
  settle();
  ASSERT_EQ(vodRequests.size(), 1u);
  // The type follows from the address, which ends in .m3u8.
  EXPECT_EQ(vodRequests[0].type, MediaType::hls);
  EXPECT_EQ(vodRequests[0].seek, 5000);
  ASSERT_TRUE(vodRequests[0].headers);
  EXPECT_EQ(vodRequests[0].headers->value("User-Agent"), "Orvel");
  // A descriptor answered by the proxy has the same effect as one passed in by the caller: the
  // local URL is sent and the proxy flag is set.
  EXPECT_EQ(sentUrls().back(), d.localUrl.toStdString());
  EXPECT_EQ(*lastMedia().find("localVodProxyEnabled"), EncodableValue(true));
  send("onPlaying");

  // An empty URL clears the player unchanged.
  client().setMedia(QString());
  settle();
  EXPECT_EQ(sentUrls().back(), "");
  // Still the one request of the movie step, so the empty URL was not registered although
  // isLiveStream is false.
  EXPECT_EQ(vodRequests.size(), 1u);
}

TEST_F(SetMedia, SeeksAreDebouncedAndLargeOnesPause) {
  g().playbackService().isLiveStream = false;
  g().playbackService().url = "http://127.0.0.1:9001/movie/7.mp4";
  g().currentStreamTotalDurationMillis = 600000;
  // A negative position is refused at once and leaves no seek waiting.
  EXPECT_FALSE(client().seekTo(-1));
  // True means accepted, not sent: all five return it before the host has heard anything. Each
  // replaces the one before, so only 5000 is left.
  for (int64_t p : {1000, 2000, 3000, 4000, 5000}) EXPECT_TRUE(client().seekTo(p));
  settle();
  EXPECT_EQ(indicator().state(), IndicatorState::seeking);
  // Nothing has gone out at 99 ms, and the one seek is there by 150 ms.
  advance(99);
  EXPECT_EQ(count("seekTo"), 0);
  advance(1);
  advance(50);
  ASSERT_EQ(count("seekTo"), 1);
  EXPECT_EQ(host.callsOf("seekTo")[0].arguments, EncodableValue(EncodableMap{{"positionMs", int64_t{5000}}}));
  EXPECT_EQ(g().playbackService().positionMs, 5000);
  // The progress is position over total duration, 5000 / 600000 or about 0.0083, and it is set
  // without a position report from the host.
  EXPECT_DOUBLE_EQ(client().playbackProgressNotifier.value(), 5000.0 / 600000.0);
  EXPECT_FALSE(indicator().isVisible());

  struct Case {
    int64_t from, to;
    bool pauses;
  };
  // The limit is exclusive: a jump of 30000 ms goes straight through, and one of 31000 ms is
  // wrapped in pause and play.
  for (const Case& c : {Case{0, 31000, true}, Case{0, 30000, false}}) {
    SCOPED_TRACE(c.to);
    host.calls.clear();
    host.playing = true;
    host.position = c.from;
    advance(2100);  // the cached playing state goes stale, so the host is asked
    client().seekTo(c.to);
    advance(400);
    auto methods = host.methods();
    auto has = [&](const char* m) { return std::find(methods.begin(), methods.end(), m) != methods.end(); };
    EXPECT_EQ(count("seekTo"), 1);
    EXPECT_EQ(has("pause"), c.pauses);
    EXPECT_EQ(has("play"), c.pauses);
    if (c.pauses) {
      // Index of the first call of that name. Comparing indexes proves the order pause, seekTo,
      // play, which the counts alone do not.
      auto at = [&](const char* m) { return std::find(methods.begin(), methods.end(), m) - methods.begin(); };
      EXPECT_LT(at("pause"), at("seekTo"));
      EXPECT_LT(at("seekTo"), at("play"));
    }
  }
}

TEST_F(SetMedia, TheResumeSeekEndsByTheHostsConfirmationOrAfterFiveSeconds) {
  // Position 0 gives false without asking the host; the count of 1 further down includes only the
  // next seek.
  EXPECT_FALSE([&] {
    auto r = client().seekToInitialPosition(0);
    settle();
    return r.value();
  }());
  auto confirmed = client().seekToInitialPosition(90500);
  settle();
  // 90500 ms is 90 whole seconds, shown as 1:30; the half second is dropped.
  EXPECT_EQ(indicator().text(), "Resuming at 1:30...");
  EXPECT_EQ(count("seekToInitialPosition"), 1);
  send("initialSeekComplete", int64_t{90500});
  ASSERT_TRUE(confirmed.isReady());
  EXPECT_TRUE(confirmed.value());

  advance(2000);
  auto timedOut = client().seekToInitialPosition(90000);
  // Still open at 4900 ms and given up by 5050 ms, which brackets the five-second limit.
  advance(4900);
  EXPECT_FALSE(timedOut.isReady());
  advance(150);
  ASSERT_TRUE(timedOut.isReady());
  EXPECT_FALSE(timedOut.value());
  EXPECT_EQ(count("seekToInitialPosition"), 2) << "a sent seek is not sent again";
  // Not playing: the loading text comes back.
  EXPECT_EQ(indicator().state(), IndicatorState::loading);

  // Refused twice: false without waiting for the time-out.
  host.answers["seekToInitialPosition"] = HostAnswer{HostAnswer::Kind::value, false};
  advance(2000);
  auto refused = client().seekToInitialPosition(1000);
  advance(600);
  ASSERT_TRUE(refused.isReady());
  EXPECT_FALSE(refused.value());
  // Two calls from the earlier seeks plus two here: the first try and a single retry, both over
  // within 600 ms.
  EXPECT_EQ(count("seekToInitialPosition"), 4);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Uses the plain fixture, so a test sets its own playback state before or between its calls.
class Commands : public testing::BridgeFixture {};

TEST_F(Commands, PlayRulesAndTheQueriesFallbacks) {
  // No current URL: play sends nothing, play/pause only when not stopped.
  client().play();
  client().playPause();
  settle();
  EXPECT_EQ(count("play") + count("playPause"), 0);
  // The event alone lifts the stopped state; there is still no current URL, and playPause is now
  // sent.
  send("onPlaying");
  client().playPause();
  settle();
  EXPECT_EQ(count("playPause"), 1);

  // A stopped movie with a saved position resumes there.
  send("onStopped");
  g().playbackService().url = "http://127.0.0.1:9001/movie/7.mp4";
  g().playbackService().isLiveStream = false;
  g().playbackService().listType = "vods";
  g().playbackService().positionMs = 42000;
  client().play();
  settle();
  EXPECT_EQ(count("play"), 1);
  // play() hands the saved position over as the initial seek. The count of 1 includes the whole
  // test, so the play() without a URL sent nothing.
  EXPECT_EQ(g().initialSeekPositionMs, 42000);
  EXPECT_FALSE(client().isStoppedNotifier.value());

  // Fallbacks: no handler, a null answer, a failure.
  host.answers["getVolume"] = testing::HostAnswer{testing::HostAnswer::Kind::notImplemented};
  host.answers["getPosition"] = testing::HostAnswer{testing::HostAnswer::Kind::value, EncodableValue()};
  host.answers["enableNativeWakelock"] = testing::HostAnswer{testing::HostAnswer::Kind::error};
  auto volume = client().getVolume();
  auto position = client().getPosition();
  auto lock = client().enableNativeWakelock();
  settle();
  EXPECT_DOUBLE_EQ(volume.value(), 1.0);
  EXPECT_EQ(position.value(), 0);
  EXPECT_FALSE(lock.value());
  client().setVolume(0.37);
  settle();
  // The level goes out as a whole percentage: 0.37 becomes 37.
  EXPECT_EQ(host.callsOf("setVolume").back().arguments, EncodableValue(EncodableMap{{"level", int32_t{37}}}));
}

}  // namespace
}  // namespace app
