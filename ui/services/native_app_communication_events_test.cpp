// The channel client's inbound half, fed in the host's own wire forms.
#include <algorithm>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "services/playback_hooks.h"
#include "services/track_selection.h"
#include "state/playback_record.h"
#include "support/event_loop_wait.h"
#include "ui_support/bridge_fixture.h"

namespace app {
namespace {

using testing::BridgeFixture;
using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

struct Event {
  std::string method;
  EncodableValue arguments;
};

struct EventCase {
  const char* name;
  bool live;
  std::vector<Event> events;
  bool playing, stopped, buffering;
  IndicatorState indicator;
  bool cached;                // the cached playing state
  bool hostAskedForPlaying;   // the cached state was unset
  bool positionPolled;        // a position query within the next 15 s
  int wakeLockReleases;       // "disableNativeWakelock" calls
  bool endsSwitch;
};

class Events : public BridgeFixture {};

TEST_F(Events, TheHostsEventsDriveTheNotifiersIndicatorTimersAndWakeLocks) {
  const EncodableMap error{{"message", "Media player encountered an error"}, {"httpCode", EncodableValue()},
                           {"details", EncodableValue()}};
  const EventCase cases[] = {
      {"opening", false, {{"onOpening", {}}}, false, false, true, IndicatorState::buffering, false, false, false, 0, false},
      {"buffering at 40 %", false, {{"onOpening", {}}, {"onBuffering", EncodableMap{{"level", 40.0}}}}, false, false,
       true, IndicatorState::buffering, false, false, false, 0, true},
      {"playing", false, {{"onPlaying", {}}}, true, false, false, IndicatorState::hidden, true, false, true, 0, true},
      {"playing live polls the live timeline", true, {{"onPlaying", {}}}, true, false, false, IndicatorState::hidden,
       true, false, true, 0, true},
      {"paused", false, {{"onPlaying", {}}, {"onPaused", {}}}, false, false, false, IndicatorState::hidden, false, false,
       false, 1, true},
      {"stopped", false, {{"onPlaying", {}}, {"onStopped", {}}}, false, true, false, IndicatorState::hidden, false, false,
       false, 1, true},
      {"end reached", false, {{"onPlaying", {}}, {"onEndReached", {}}}, false, true, false, IndicatorState::hidden,
       false, false, false, 0, true},
      {"error", false, {{"onPlaying", {}}, {"onError", error}}, false, true, false, IndicatorState::hidden, false, false,
       false, 0, true},
      {"media changed", false, {{"onPlaying", {}}, {"onMediaChanged", {}}}, false, true, false,
       IndicatorState::loading, true, false, false, 0, true},
      {"an old player event", false, {{"mediaPlayerEvent", R"({"type": 259, "buffering": 40})"}}, false, true, true,
       IndicatorState::buffering, false, true, false, 0, true},
      {"an appEvent map is only logged", false,
       {{"onPlaying", {}},
        {"appEvent", EncodableMap{{"type", "nativeCrashRecovered"}, {"platform", "windows"}, {"lastAction", "play"}}}},
       true, false, false, IndicatorState::hidden, true, false, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.detach();
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    g().playbackService().isLiveStream = c.live;
    g().playbackService().url = "http://127.0.0.1:9001/media/1";
    client().setMedia(g().playbackService().url);
    advance(100);  // the loading text is up before the host answers
    host.calls.clear();
    for (const auto& e : c.events) send(e.method, e.arguments);
    advance(600);  // past the playing state's rendering check
    EXPECT_EQ(client().isPlayingNotifier.value(), c.playing);
    EXPECT_EQ(client().isStoppedNotifier.value(), c.stopped);
    EXPECT_EQ(client().isBufferingNotifier.value(), c.buffering);
    EXPECT_EQ(indicator().state(), c.indicator);
    EXPECT_EQ(client().mediaSwitchInFlight(), !c.endsSwitch);
    EXPECT_EQ(count("disableNativeWakelock"), c.wakeLockReleases);
    EXPECT_EQ(screenReleases, c.wakeLockReleases);
    screenReleases = 0;
    // The cached state answers within 2 s without asking the host.
    const int asked = count("isPlaying");
    auto answer = client().isPlaying();
    settle();
    EXPECT_EQ(count("isPlaying") > asked, c.hostAskedForPlaying);
    EXPECT_EQ(answer.value(), c.cached);
    host.calls.clear();
    host.position = 60000;
    advance(15000);
    EXPECT_EQ(count("getPosition") > 0, c.positionPolled);
  }
}

TEST_F(Events, AnErrorToastsFreesTheQueueAndBlocksTheSpinner) {
  g().playbackService().isLiveStream = false;
  client().setMedia("http://127.0.0.1:9001/movie/1.mp4");
  client().setMedia("http://127.0.0.1:9001/movie/2.mp4");
  settle();
  send("onError", EncodableMap{{"message", "Media player encountered an error"},
                               {"httpCode", EncodableValue()},
                               {"details", EncodableValue()}});
  // The player's text for every error says nothing: the movie's error is "Playback Error".
  EXPECT_EQ(context().toasts().texts(), QStringList{"Playback Error"});
  EXPECT_EQ(sentUrls().size(), 2u);
  EXPECT_EQ(g().lastErrorDetails()->value("message").toString(), "Media player encountered an error");
  // The late events of the failed stream do not bring the spinner back.
  send("onBuffering", EncodableMap{{"level", 30.0}});
  EXPECT_FALSE(indicator().isVisible());
  advance(5000);
  EXPECT_TRUE(context().toasts().texts().isEmpty()) << "a long toast lasts 5 s";

  struct Texts {
    EncodableMap details;
    QString shown;
  };
  for (const auto& t : {Texts{{{"message", ""}, {"details", "x"}, {"httpCode", "404"}}, "Stream not found (404)"},
                        Texts{{{"message", "Bad gateway"}, {"httpCode", int32_t{502}}}, "Bad gateway (HTTP 502)"},
                        Texts{{}, "Playback Error"}}) {
    send("onError", t.details);
    EXPECT_EQ(context().toasts().texts().value(0), t.shown);
    advance(5000);
  }
}

// A live channel that cannot start: the address the player got is asked
// once why (the local server's 404, a refused connection, a silent server),
// the user reads that once however often the player reports it, and only a
// cause a retry can mend is retried. A movie's failure says "Playback Error"
// once per playback.
TEST_F(Events, ADeadChannelSaysWhyOnceAndIsRetriedOnlyWhereThatHelps) {
  QTcpServer notFound;
  ASSERT_TRUE(notFound.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&notFound, &QTcpServer::newConnection, &notFound, [&notFound] {
    QTcpSocket* socket = notFound.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
      socket->readAll();
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
    });
  });
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] { held << silent.nextPendingConnection(); });
  quint16 closedPort = 0;
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    closedPort = closed.serverPort();
  }
  struct Case {
    const char* name;
    quint16 port;
    QString told;
    int retries;
  };
  const EncodableMap error{{"message", "Media player encountered an error"}, {"httpCode", EncodableValue()},
                           {"details", EncodableValue()}};
  for (const Case& c : {Case{"404", notFound.serverPort(), "Channel not available (404)", 0},
                        Case{"refused", closedPort, "The server refused the connection", 1},
                        Case{"silent", silent.serverPort(), "No answer from the server", 1}}) {
    SCOPED_TRACE(c.name);
    int retries = 0;
    context().service<PlaybackHooks>().videoRetryIfAppropriate = [&retries] { ++retries; };
    catalog::XStream channel;
    channel.name = "Dead";
    channel.streamId = "5";
    beginPlayback(g(), PlaybackLaunch::ofLiveStream("Panel", channel));
    g().setCurrentLiveStream(true);
    client().setMedia(QStringLiteral("http://127.0.0.1:%1/live/1/5").arg(c.port));
    settle();
    // The player's error and a late one: one failure.
    send("onError", error);
    send("onError", error);
    ASSERT_TRUE(toolkit::testing::run_until([&] { return !context().toasts().texts().isEmpty(); }, 15000));
    settle();
    EXPECT_EQ(context().toasts().texts(), QStringList{c.told});
    EXPECT_EQ(retries, c.retries);
    // The retry fails the same way: nothing more is said.
    send("onError", error);
    toolkit::testing::run_until([&] { return retries > c.retries; }, c.retries ? 6000 : 1500);
    settle();
    EXPECT_EQ(context().toasts().texts(), QStringList{c.told});
    advance(6000);
  }
  context().service<PlaybackHooks>().videoRetryIfAppropriate = nullptr;

  catalog::XStream movie;
  movie.name = "Dead Movie";
  movie.streamId = "9";
  movie.streamType = "movie";
  beginPlayback(g(), PlaybackLaunch::ofStream("Panel", movie));
  g().setCurrentLiveStream(false);
  client().setMedia("http://127.0.0.1:9/movie/1/9");
  settle();
  send("onError", error);
  send("onError", error);
  settle();
  EXPECT_EQ(context().toasts().texts(), QStringList{"Playback Error"});
  qDeleteAll(held);
}

TEST_F(Events, PositionsGiveTheDurationAndTimeConfirmsRendering) {
  g().playbackService().isLiveStream = false;
  client();
  send("onPositionChanged", EncodableMap{{"position", int64_t{30000}}, {"duration", int64_t{120000}}});
  EXPECT_EQ(g().currentStreamTotalDurationMillis, 120000);
  EXPECT_DOUBLE_EQ(client().playbackProgressNotifier.value(), 0.25);
  send("onTimeChanged", "60000");
  EXPECT_DOUBLE_EQ(client().playbackProgressNotifier.value(), 0.5);

  // Rendering is confirmed by a time more than 200 ms after playing.
  indicator().startBuffering();
  send("onPlaying");
  advance(100);
  send("onTimeChanged", "60100");
  EXPECT_TRUE(indicator().isVisible());
  advance(150);
  send("onTimeChanged", "60350");
  EXPECT_FALSE(indicator().isVisible());

  // A pending resume: the seek goes 100 ms after playing and the spinner
  // stays until a time within 3 s of the target.
  send("onStopped");
  g().initialSeekPositionMs = 90000;
  send("onPlaying");
  EXPECT_EQ(indicator().state(), IndicatorState::seeking);
  advance(150);
  EXPECT_EQ(count("seekToInitialPosition"), 1);
  send("onTimeChanged", "1000");
  EXPECT_TRUE(indicator().isVisible());
  send("onTimeChanged", "88000");
  EXPECT_FALSE(indicator().isVisible());
}

// A movie that reaches its end without its clock ever moving never played:
// its resume position stays, nothing says it was finished, and the user sees
// the playback error. One that played is finished as before.
TEST_F(Events, AMovieThatEndsBeforeItsFirstFrameFailedAndWasNotWatched) {
  struct Case {
    const char* name;
    bool played;
  };
  for (const Case& c : {Case{"never played", false}, Case{"played to its end", true}}) {
    SCOPED_TRACE(c.name);
    g().playbackService().isLiveStream = false;
    g().setCurrentLiveStream(false);
    client().setMedia("http://127.0.0.1:9001/hls/item/master.m3u8");
    settle();
    g().playbackService().positionMs = 42000;
    send("onPlaying");
    if (c.played) send("onTimeChanged", "1200");
    send("onEndReached");
    settle();
    EXPECT_EQ(g().playbackService().positionMs, c.played ? 0 : 42000);
    EXPECT_EQ(context().toasts().texts().contains("Playback Error"), !c.played);
    advance(6000);
  }
}

TEST_F(Events, TracksAreAskedForAtTheFirstPlayingAndChosenOncePerMedia) {
  g().setDefaultAudioLanguage("English");
  g().setDefaultSubtitleLanguage(QString::fromUtf8("Español (Latino)"));
  g().playbackService().isLiveStream = true;
  client().setMedia("http://127.0.0.1:9001/live/1.ts");
  settle();
  send("onPlaying");
  EXPECT_EQ(count("getTracksInfo"), 1);
  send("onPaused");
  send("onPlaying");
  EXPECT_EQ(count("getTracksInfo"), 1) << "only the first Playing of a media asks";

  // The host's answer: subtitles, then audio, as lists of maps.
  auto track = [](int id, const char* type, const char* language, const char* name) {
    return EncodableValue(EncodableMap{{"id", int32_t{id}}, {"type", type}, {"language", language},
                                       {"description", ""}, {"name", name}});
  };
  const EncodableList subtitles{track(3, "subtitle", "eng", "English"), track(4, "subtitle", "spa", "Spanish Forced"),
                                track(5, "subtitle", "spa", "Spanish")};
  EncodableList audio{track(1, "audio", "spa", "Spanish"), track(2, "audio", "English 5.1", "English")};
  send("spuTracks", subtitles);
  send("audioTracks", audio);
  ASSERT_EQ(g().tracksInfo().size(), 5);
  EXPECT_EQ(g().tracksInfo().at(0).toMap().value("type").toString(), "audio");
  EXPECT_EQ(g().tracksInfo().at(2).toMap().value("type").toString(), "subtitle");
  ASSERT_EQ(count("setAudioTrack"), 1);
  EXPECT_EQ(host.callsOf("setAudioTrack")[0].arguments, EncodableValue(EncodableMap{{"index", int32_t{2}}}));
  ASSERT_EQ(count("setSpu"), 1);
  EXPECT_EQ(host.callsOf("setSpu")[0].arguments, EncodableValue(EncodableMap{{"index", int32_t{5}}}));
  const auto methods = host.methods();
  EXPECT_LT(std::find(methods.begin(), methods.end(), "setFontSize") - methods.begin(),
            std::find(methods.begin(), methods.end(), "setSpu") - methods.begin());

  // The user's pick stands against later reports of the same media.
  client().setAudioTrack(1);
  send("audioTracks", audio);
  send("spuTracks", subtitles);
  EXPECT_EQ(count("setAudioTrack"), 2);
  EXPECT_EQ(count("setSpu"), 1);

  // New media chooses again.
  client().setMedia("http://127.0.0.1:9001/live/2.ts");
  settle();
  send("onPlaying");
  EXPECT_EQ(count("getTracksInfo"), 2);
  send("audioTracks", audio);
  EXPECT_EQ(count("setAudioTrack"), 3);
}

TEST(TrackLanguages, MatchingTable) {
  auto t = [](int id, const char* type, const char* language, const char* name = "") {
    return QVariant(QVariantMap{{"id", id}, {"type", type}, {"language", language}, {"name", name}});
  };
  EXPECT_EQ(normalizeTrackText(QString::fromUtf8("Español (Latino)")), "espanol latino");
  EXPECT_EQ(languageCodeOf(normalizeTrackText("pt-BR")), "pt");
  struct Case {
    const char* name;
    const char* preference;
    QVariantList tracks;
    std::optional<int> id;
    bool forced;
  };
  const Case cases[] = {
      {"an alias of the code matches", "Español (Latino)", {t(1, "text", "spa")}, 1, false},
      {"a forced track only without a regular one", "Spanish", {t(1, "subtitle", "spa", "Spanish Forced")}, 1, true},
      {"a regular track wins over a forced one", "Spanish",
       {t(1, "subtitle", "spa", "Spanish Forced"), t(2, "subtitle", "es", "")}, 2, false},
      {"pt-BR resolves to Portuguese", "pt-BR", {t(1, "text", "por")}, 1, false},
      {"id -1 is never chosen", "English", {t(-1, "text", "eng")}, std::nullopt, false},
      {"audio is never a subtitle", "English", {t(1, "audio", "eng")}, std::nullopt, false},
      {"an empty preference chooses nothing", "", {t(1, "text", "eng")}, std::nullopt, false},
      {"another language", "French", {t(1, "text", "eng")}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = chooseSubtitleTrack(c.tracks, c.preference);
    ASSERT_EQ(choice.has_value(), c.id.has_value());
    if (choice) {
      EXPECT_EQ(choice->id, *c.id);
      EXPECT_EQ(choice->forced, c.forced);
    }
  }
  EXPECT_EQ(chooseAudioTrack({t(1, "audio", "spa"), t(2, "audio", "English 5.1")}, "English"), 2);
  EXPECT_EQ(chooseAudioTrack({t(1, "audio", "eng")}, ""), std::nullopt);
  EXPECT_EQ(audioTrackLabel(QVariantMap{{"id", 4}, {"name", "Audio Track 1"}}), "Track 4");
  EXPECT_EQ(audioTrackLabel(QVariantMap{{"id", 4}, {"name", "Audio Track 1"}, {"channelsNumber", 2}}), "2ch");
  EXPECT_EQ(audioTrackLabel(QVariantMap{{"id", 4}, {"name", "Commentary"}}), "Commentary");
}

}  // namespace
}  // namespace app
