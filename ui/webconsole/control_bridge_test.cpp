// The web console's control bridge against a scripted stand-in of the
// core's control queue on loopback, on a fake clock, with a recording player:
// polling and status pushes, every command kind and the status record.
#include "webconsole/control_bridge.h"

#include "utils/bidi_isolate.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>

#include "focus/focus_node.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "state/playback_record.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "utils/bidi_isolate.h"
#include "ui_support/catalog_stub_server.h"
#include "webconsole/control_player.h"
#include "zenthra/vod_proxy.h"

namespace app {
namespace {

using app::testing::CatalogStubServer;
// The bridge fetches commands from the first path and posts its status to the second; the stub
// counts the requests to each.
const std::string kNext = "/api/internal/control/next";
const std::string kStatus = "/api/internal/control/status";

// Notes each operation as text and answers queries from plain fields that a test sets. The
// operations do not change the state: play() leaves `playing` as it was and seekTo() does not move
// `position`, so a test decides exactly what the bridge reads next. The volume is the exception.
class RecordingPlayer : public ControlPlayer {
 public:
  QStringList calls;
  // Two separate flags, as a paused film is neither playing nor stopped.
  bool playing = false, stopped = true;
  // In milliseconds, while the commands and the status record count in seconds.
  int64_t position = 0, duration = 0;
  double volume = 1.0, fraction = 0.0;
  void play() override { calls << "play"; }
  void pause() override { calls << "pause"; }
  void stop() override { calls << "stop"; }
  void playPause() override { calls << "playPause"; }
  void seekTo(int64_t ms) override { calls << QStringLiteral("seekTo %1").arg(ms); }
  // When set, the position is answered only when the test completes it.
  std::optional<toolkit::Promise<int64_t>> heldPosition;
  // Queries are not noted in `calls`, so this counter is what shows whether the bridge went on to
  // ask for the duration.
  int durationAsks = 0;
  toolkit::Future<int64_t> getPosition() override {
    if (heldPosition) return heldPosition->future();
    return toolkit::Future<int64_t>::ready(position);
  }
  toolkit::Future<int64_t> getDuration() override {
    ++durationAsks;
    return toolkit::Future<int64_t>::ready(duration);
  }
  toolkit::Future<bool> isPlaying() override { return toolkit::Future<bool>::ready(playing); }
  bool isCurrentlyPlaying() const override { return playing; }
  bool isStopped() const override { return stopped; }
  double positionFraction() const override { return fraction; }
  toolkit::Future<double> getVolume() override { return toolkit::Future<double>::ready(volume); }
  void setVolume(double level) override {
    // Kept, unlike the other operations, so that a later mute command finds the level the earlier
    // one left.
    volume = level;
    calls << QStringLiteral("setVolume %1").arg(level);
  }
  toolkit::Future<toolkit::Done> setMedia(const QString& url) override {
    calls << "setMedia " + url;
    return toolkit::Future<toolkit::Done>::ready({});
  }
};

// Two kinds of time meet here. The bridge's timers run on the window's fake clock and move only
// through advance(), while requests to the stub are real and need the event loop to run. A test
// therefore advances first and then waits. Commands put in the queue are handed out by the stub's
// handler, one for each poll.
class ControlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first because the recording node can only take the keyboard focus in an active
    // window.
    ASSERT_TRUE(window.isActive());
    stub.on(kNext, [this](const testing_support::RecordedRequest& request) {
      // As the core: a command is taken only by a JSON POST with this process's key.
      auto key = request.headers.find("x-control-key");
      auto type = request.headers.find("content-type");
      if (request.method != "POST" || key == request.headers.end() ||
          key->second != zenthra::VodProxy::controlKey().toStdString() || type == request.headers.end() ||
          type->second != "application/json") {
        // A poll with the wrong method, key or type takes nothing from the queue, so the expected
        // calls would be missing and the test would fail.
        return testing_support::reply(403, "not the program");
      }
      std::lock_guard lock(mutex);
      // Tested before the queue is touched, so a command survives a refused poll and goes out with
      // a later one.
      if (nextStatus != 200) return testing_support::reply(nextStatus, "no");
      // With an empty queue the answer is still a success, with a null command. Such a poll counts
      // as answered and may be followed by a status push.
      QJsonValue command = QJsonValue::Null;
      if (!queue.empty()) {
        command = queue.front();
        queue.pop_front();
      }
      return testing_support::reply(
          200, QJsonDocument(QJsonObject{{"success", true}, {"command", command}}).toJson().toStdString(),
          "application/json");
    });
    stub.json(kStatus, "{\"success\":true}");
    ControlBridge::Hooks hooks;
    hooks.player = [this] { return &player; };
    // The request is noted before the answer, so `prepared` shows what the bridge asked for even
    // when no URL comes of it.
    hooks.prepareLive = [this](int64_t id, const QString& provider, const QString&) {
      prepared << QStringLiteral("live %1 %2").arg(provider).arg(id);
      return toolkit::Future<std::optional<QString>>::ready(QStringLiteral("http://127.0.0.1:1/live/%1").arg(id));
    };
    hooks.prepareVod = [this](const QString& provider, const QString& id, const QString& kind) {
      prepared << QStringLiteral("%1 %2 %3").arg(kind, provider, id);
      // An id that is not in the map gives no URL, so by default each film or episode fails to
      // start. A test that wants one to play fills the map first.
      return toolkit::Future<std::optional<QString>>::ready(vodUrls.contains(id) ? std::optional(vodUrls.value(id))
                                                                                 : std::nullopt);
    };
    hooks.resolveProviderId = [](const QString&) { return toolkit::Future<int64_t>::ready(-1); };
    bridge = std::make_unique<ControlBridge>(window.context(), hooks);
    // A focused node that records the keys the bridge presses.
    target = new QWidget(window.root());
    target->setGeometry(0, 0, 10, 10);
    target->show();
    auto* node = new toolkit::FocusNode(target, "Target");
    // Both phases are noted, so a complete press leaves two entries, such as "down 16777235" and
    // "up 16777235" for Qt::Key_Up.
    node->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
      keys << QStringLiteral("%1%2").arg(e.phase == toolkit::KeyPhase::Up ? "up " : "down ").arg(e.key);
      return toolkit::KeyResult::Handled;
    });
    node->requestFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(node->hasPrimaryFocus());
  }
  void TearDown() override { bridge.reset(); }

  // Only queues the command; it runs once a later poll has fetched it, so call drain() before
  // looking at its effects.
  void command(QJsonObject c) {
    std::lock_guard lock(mutex);
    queue.push_back(c);
  }
  // Runs polls until the queue is empty and the poll after it has ended.
  // One timer tick; waits for the poll it starts to arrive and be answered.
  void tick() {
    // Counted before the clock moves, so that a poll arriving at once is still seen as new.
    const size_t before = stub.count(kNext);
    advance(350);
    toolkit::testing::run_until([&] { return stub.count(kNext) > before; }, 2000);
    // The condition is never true, so this simply runs the event loop for 25 ms, in which the
    // answer can arrive and be acted on. The tests use the same form wherever they must show that
    // something does not happen.
    toolkit::testing::run_until([] { return false; }, 25);
  }
  // Ticks until the queue is empty, then two more polls.
  void drain() {
    // Bounded, so a bridge that stops polling ends in a failed expectation and not in an endless
    // loop.
    for (int i = 0; i < 20; ++i) {
      tick();
      // Locked only after the tick: the stub's handler takes the same mutex, and holding it during
      // the tick would keep the poll from being answered.
      std::lock_guard lock(mutex);
      if (queue.empty()) break;
    }
    // An empty queue means only that the last command was handed out. The further polls give the
    // bridge time to carry it out.
    tick();
    tick();
  }
  void advance(int ms) {
    window.clock().advance(toolkit::Millis(ms));
    QCoreApplication::processEvents();
  }
  QJsonObject lastStatus() const {
    auto posted = stub.arrived(kStatus);
    return posted.empty() ? QJsonObject{} : QJsonDocument::fromJson(QByteArray::fromStdString(posted.back().body)).object();
  }

  CatalogStubServer stub;
  std::mutex mutex;
  std::deque<QJsonObject> queue;
  int nextStatus = 200;
  toolkit::testing::UiTestWindow window;
  RecordingPlayer player;
  QStringList prepared, keys;
  QMap<QString, QString> vodUrls;  // what the local server gives a movie or an episode, by id
  QWidget* target = nullptr;
  std::unique_ptr<ControlBridge> bridge;
};

TEST_F(ControlBridgeTest, PollsOneAtATimeAndPushesTheStatusAtMostOnceASecondAfterAnAnswer) {
  bridge->start(stub.port());
  ASSERT_TRUE(toolkit::testing::run_until([&] { return stub.count(kStatus) == 1; }, 5000))
      << "the first answered poll pushes the status";
  advance(350);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return stub.count(kNext) == 2; }, 5000));
  toolkit::testing::run_until([] { return false; }, 50);
  EXPECT_EQ(stub.count(kStatus), 1u) << "within the second";
  // 350 ms and 700 ms make 1050 ms since the first push, just past the second, so the next
  // answered poll may push again.
  advance(700);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return stub.count(kStatus) == 2; }, 5000));
  const auto body = stub.arrived(kStatus).back();
  EXPECT_EQ(body.headers.count("content-length"), 1u);
  EXPECT_EQ(body.headers.count("transfer-encoding"), 0u);


  nextStatus = 500;
  const size_t pushed = stub.count(kStatus);
  // Longer than a second, so the missing push is due to the refused poll and not to the limit on
  // pushes.
  advance(1400);
  toolkit::testing::run_until([] { return false; }, 100);
  EXPECT_EQ(stub.count(kStatus), pushed) << "a refused poll pushes nothing";

  nextStatus = 200;
  stub.hold(kNext);
  const size_t asked = stub.count(kNext);
  // Five periods, 1750 ms in all, pass while the answer is held back. A bridge that did not wait
  // for its poll to end would send several more.
  for (int i = 0; i < 5; ++i) advance(350);
  toolkit::testing::run_until([] { return false; }, 100);
  EXPECT_LE(stub.count(kNext), asked + 1) << "never two polls at once";
  stub.release();
  bridge->start(stub.port());
  EXPECT_EQ(bridge->port(), stub.port()) << "a second start on the same port changes nothing";
}

TEST_F(ControlBridgeTest, CommandsActAsTheConsoleAsks) {
  // The relative seeks start from 10 s and step by 30 s: rewind would reach -20 s and stops at 0,
  // fast forward gives 40000 ms.
  player.position = 10000;
  bridge->start(stub.port());
  // An empty list means the command must have no such effect. The cases cover letter case ("uP"),
  // different spellings of one action, and both forms of seek: `seconds` is relative, `position`
  // absolute. A huge position is capped at 2^30 seconds, and one sent as a string is ignored.
  struct Case {
    QJsonObject command;
    QStringList calls;
    QStringList keys;
  } cases[] = {
      {{{"kind", "remote_action"}, {"action", "uP"}}, {}, {"down 16777235", "up 16777235"}},
      {{{"kind", "remote_action"}, {"action", "home"}}, {}, {}},
      {{{"kind", "remote_action"}, {"action", "menu"}}, {}, {}},
      {{{"kind", "remote_action"}, {"action", "select"}}, {}, {"down 16777220", "up 16777220"}},
      {{{"kind", "remote_action"}, {"action", "rewind"}}, {"seekTo 0"}, {}},
      {{{"kind", "remote_action"}, {"action", "fast_forward"}}, {"seekTo 40000"}, {}},
      {{{"kind", "remote_action"}, {"action", "ff"}}, {"seekTo 40000"}, {}},
      {{{"kind", "remote_action"}, {"action", "playPause"}}, {"playPause"}, {}},
      {{{"kind", "remote_action"}, {"action", "play-pause"}}, {"playPause"}, {}},
      {{{"kind", "playback_control"}, {"action", "seek"}, {"seconds", -30}}, {"seekTo 0"}, {}},
      {{{"kind", "playback_control"}, {"action", "seek"}, {"position", 120}}, {"seekTo 120000"}, {}},
      {{{"kind", "playback_control"}, {"action", "seek"}, {"position", 1e15}}, {"seekTo 1073741824000"}, {}},
      {{{"kind", "playback_control"}, {"action", "seek"}, {"position", "120"}}, {}, {}},
      {{{"kind", "playback_control"}, {"action", "pause"}}, {"pause"}, {}},
      {{{"kind", ""}, {"action", "pause"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QJsonDocument(c.command).toJson(QJsonDocument::Compact).toStdString());
    player.calls.clear();
    keys.clear();
    command(c.command);
    drain();
    EXPECT_EQ(player.calls, c.calls);
    EXPECT_EQ(keys, c.keys);
  }

  // One step down from 0.05 ends at 0, not below, and reaching 0 counts as muted. No earlier level
  // was kept on this way, so the mute command that follows goes to full volume.
  player.volume = 0.05;
  player.calls.clear();
  command({{"kind", "remote_action"}, {"action", "volume_down"}});
  drain();
  EXPECT_EQ(player.calls, (QStringList{"setVolume 0"}));
  EXPECT_TRUE(bridge->isMuted());
  command({{"kind", "remote_action"}, {"action", "mute"}});
  drain();
  EXPECT_EQ(player.calls.last(), "setVolume 1") << "the volume before muting, 1.0 when none was kept";
  EXPECT_FALSE(bridge->isMuted());
}

TEST_F(ControlBridgeTest, PlayContentResolvesTheProviderAndTheKind) {
  // The first command names its provider "LIVE", and the expected "live Panel 101" shows that the
  // current provider's name takes its place.
  globals(window.context()).navigationService().setCurrentProviderName("Panel");
  bridge->start(stub.port());
  command({{"kind", "play_content"}, {"provider", "LIVE"}, {"content_type", "Channel"}, {"content_id", "101"},
           {"name", "News One"}, {"category_id", "7"}});
  // The id is a number here and a string elsewhere, and both are accepted. "VOD" is prepared as a
  // movie, just as "episode" below becomes a series.
  command({{"kind", "play_content"}, {"provider", "Panel"}, {"content_type", "VOD"}, {"content_id", 7}});
  command({{"kind", "play_content"}, {"provider", "Panel"}, {"content_type", "episode"}, {"content_id", "8"}});
  // An id that is not a number reaches no prepare hook and shows no toast, so five commands leave
  // four entries in `prepared`.
  command({{"kind", "play_content"}, {"provider", "Panel"}, {"content_type", "movie"}, {"content_id", "x"}});
  command({{"kind", "play_episode"}, {"provider", "Panel"}, {"episode_id", "55"}});
  drain();
  EXPECT_EQ(prepared, (QStringList{"live Panel 101", "movie Panel 7", "series Panel 8", "series Panel 55"}));
  // The films and episodes have no URL in the map, so only the channel reaches the player.
  EXPECT_EQ(player.calls, (QStringList{"setMedia http://127.0.0.1:1/live/101"}));
  EXPECT_TRUE(globals(window.context()).currentLiveStream());
  EXPECT_EQ(globals(window.context()).currentStreamId, 101);
  // The name the core put in the command is the playing channel's: the
  // console's "Now Playing", a favourite and the history row take it.
  EXPECT_EQ(globals(window.context()).currentChannelName, "News One");
  EXPECT_EQ(globals(window.context()).playbackService().streamName, "News One");
  // Its category is the one the core found it in: its history record is filed there.
  EXPECT_EQ(globals(window.context()).playbackService().categoryIndex, "7");
  // The starts that found no address are told on the TV, each once.
  const QStringList toasts = window.context().toasts().texts();
  const QString unknown = QStringLiteral(": provider ") + isolatedText("Panel") + QStringLiteral(" is not known here");
  EXPECT_EQ(toasts, (QStringList{"Cannot play " + isolatedText("movie 7") + unknown,
                                 "Cannot play " + isolatedText("episode 8") + unknown,
                                 "Cannot play " + isolatedText("episode 55") + unknown}))
      << toasts.join(" | ").toStdString();
}

// An episode the catalogue cannot name (no client here) is recorded by what
// the phone sent of it, so that its positions are saved as an episode's.
TEST_F(ControlBridgeTest, AnEpisodeFromThePhoneKeepsItsSeriesSeasonAndNumber) {
  // Without this entry the start would end with no address, and there would be no launch to look
  // at.
  vodUrls["302"] = "http://127.0.0.1:1/series/1/302";
  bridge->start(stub.port());
  command({{"kind", "play_episode"}, {"provider", "Panel"}, {"series_id", "30"}, {"episode_id", "302"},
           {"name", "Space Show"}, {"season_num", 2}, {"episode_num", 4}});
  drain();
  const std::optional<PlaybackLaunch>& launch = currentLaunch(globals(window.context()));
  // Stops the test here when nothing was launched, since the lines below dereference the optional.
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->episodeKnown());
  EXPECT_EQ(launch->seriesName, "Space Show");
  EXPECT_EQ(launch->season, 2);
  EXPECT_EQ(launch->episode, 4);
  EXPECT_EQ(player.calls, (QStringList{"setMedia http://127.0.0.1:1/series/1/302"}));
}

// The snapshot is asked for directly, so the bridge is never started and no poll takes part. The
// cases vary the playing, stopped and live flags one against another.
TEST_F(ControlBridgeTest, TheStatusRecordReportsTheHostsPlayingFlag) {
  Globals& g = globals(window.context());
  struct Case {
    const char* name;
    bool playing, stopped, live;
    QString url;
    bool expected;
  } cases[] = {
      {"playing film", true, false, false, "http://127.0.0.1:1/movie/1/2", true},
      {"paused film", false, false, false, "http://127.0.0.1:1/movie/1/2", false},
      {"stopped film", false, true, false, "http://127.0.0.1:1/movie/1/2", false},
      {"stopped live channel", false, true, true, "http://127.0.0.1:1/live/1/2", false},
      {"live channel", true, false, true, "http://127.0.0.1:1/live/1/2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.playing = c.playing;
    player.stopped = c.stopped;
    g.setCurrentLiveStream(c.live);
    g.setCurrentUrl(c.url);
    auto status = bridge->statusSnapshot();
    ASSERT_TRUE(toolkit::testing::run_until([&] { return status.isReady(); }, 2000));
    // The record carries the flag under two spellings, and both must agree.
    EXPECT_EQ(status.value().value("is_playing").toBool(), c.expected);
    EXPECT_EQ(status.value().value("isPlaying").toBool(), c.expected);
    EXPECT_EQ(status.value().value("item_type").toString(), c.live ? "live" : "movie");
  }
  // With a reported position of 0 the record falls back on the fraction: 0.25 of 600000 ms is
  // 150000 ms, given as 150 seconds.
  player.position = 0;
  player.duration = 600000;
  player.fraction = 0.25;
  auto status = bridge->statusSnapshot();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return status.isReady(); }, 2000));
  EXPECT_EQ(status.value().value("position").toInt(), 150);
  EXPECT_EQ(status.value().value("duration").toInt(), 600);
  // Pins the number of fields, so adding or dropping one must be matched here.
  EXPECT_EQ(status.value().keys().size(), 7);
}

// The player answers in later turns: a bridge that ended with its window in
// between no longer asks its player anything, and the record still completes.
TEST_F(ControlBridgeTest, AStatusAnsweredAfterTheBridgeEndedAsksItsPlayerNothingMore) {
  // From here the player's position stays pending until the promise is completed by hand.
  player.heldPosition.emplace();
  auto status = bridge->statusSnapshot();
  toolkit::testing::run_until([] { return false; }, 50);
  ASSERT_FALSE(status.isReady()) << "the position is still to come";
  // The order is the point: the bridge ends while its question is open, and the answer comes only
  // afterwards.
  bridge.reset();
  player.heldPosition->complete(42000);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return status.isReady(); }, 2000));
  // Zero also shows that the duration is not asked for until the position has arrived.
  EXPECT_EQ(player.durationAsks, 0);
}

// A relative seek from the console's remote waits for the position; a bridge
// that ended with its window meanwhile seeks nothing with it.
TEST_F(ControlBridgeTest, APositionAnsweredAfterTheBridgeEndedSeeksNothing) {
  player.heldPosition.emplace();
  bridge->start(stub.port());
  command({{"kind", "remote_action"}, {"action", "rewind"}});
  // The rewind must have been fetched and be waiting for the position before the bridge ends, or
  // the test would prove nothing.
  drain();
  ASSERT_TRUE(player.calls.filter("seekTo").isEmpty()) << "the position is still to come";
  bridge.reset();
  // A living bridge would answer this with a seek to 12000, 30 s before 42000.
  player.heldPosition->complete(42000);
  toolkit::testing::run_until([] { return false; }, 50);
  EXPECT_TRUE(player.calls.filter("seekTo").isEmpty()) << player.calls.join(", ").toStdString();
}

}  // namespace
}  // namespace app
