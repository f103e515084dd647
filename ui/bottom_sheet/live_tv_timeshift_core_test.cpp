// Timeshift moves the user picks, over the real core: the window's stores
// and local server, the fixture panel synced as the provider, its first
// channel keeping a day of catch-up, and a recording host end with a reader
// on the proxy's live route. The live sheet and the programme history run
// with their default ports, so each move goes through the window's
// VideoControl to the core's seek by time, which asks the panel for its
// timeshift URL. After a move the sheet's badge, position line, scrubber and
// action cards read the new place, and the next step starts from it.
#include <ctime>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "bottom_sheet/timeshift_slider.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "dialogs/live_tv_history_dialog.h"
#include "playback/video_control.h"
#include "services/local_vod_proxy_manager.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/shell_fakes.h"
#include "worker/native_worker.h"

namespace app {
namespace {

constexpr const char* kPanel = "Fixture Panel";

catalog_fixture::FixtureOptions catchUpOptions() {
  catalog_fixture::FixtureOptions options;
  options.catch_up_days = 1;
  return options;
}

// The minute of `secs` as the panel's timeshift URLs spell it (UTC).
std::string utcMinute(int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d:%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min);
  return text;
}

// The sheet's text for a place `secs` behind live (at least 30 s).
QString behindText(int64_t secs) {
  if (secs < 60) return QString("-%1s").arg(secs);
  if (secs < 3600) return secs % 60 ? QString("-%1m %2s").arg(secs / 60).arg(secs % 60) : QString("-%1m").arg(secs / 60);
  return QString("-%1h %2m").arg(secs / 3600).arg(secs % 3600 / 60);
}

class LiveTvTimeshiftCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    Globals& g = globals(ctx);
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, dir));
    AppConfigService& config = g.appConfigService();
    config.setSettingsDatabase(std::make_shared<WorkerSettingsDatabase>(NativeWorker::instance(ctx)));
    valueOf(config.initialize(g.prefs));
    host.bridge(ctx);
    // The window's sheet and programme history ports, as its start fills them.
    sheetPlaybackPorts(ctx).fillDefaults(ctx);
    ctx.service<LiveTvHistoryPorts>().ensureDefaults(ctx);
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_NO_FATAL_FAILURE(play());
  }
  void TearDown() override {
    player.abort();
    delete sheet;
    host.detach();
    if (window) valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  template <typename T>
  T valueOf(const toolkit::Future<T>& future, int ms = 60000) {
    EXPECT_TRUE(until([&] { return future.isReady(); }, ms));
    if (!future.hasValue()) {
      ADD_FAILURE() << (future.hasError() ? future.error().message : std::string("not ready"));
      return T{};
    }
    return future.value();
  }
  // Runs the loop, drains the reader and moves the window's clock along until `done`.
  bool until(const std::function<bool()>& done, int ms = 60000) {
    for (int waited = 0; waited < ms && !done(); waited += 50) {
      window->clock().advance(toolkit::Millis(50));
      toolkit::testing::run_until(done, 50);
      const QByteArray bytes = player.readAll();
      if (head.size() < 400) head += bytes.left(400);
      received += bytes.size();
    }
    return done();
  }

  void sync() {
    toolkit::WindowContext& ctx = window->context();
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    valueOf(layer.service().initialize(globals(ctx).prefs));
    catalog::ProviderDetails d;
    d.name = kPanel;
    d.url = QString::fromStdString(fixture.panel().url);
    d.username = QString::fromStdString(fixture.panel().username);
    d.password = QString::fromStdString(fixture.panel().password);
    layer.service().putProvider(d);
    valueOf(layer.service().saveProviderDetails(globals(ctx).prefs));
    QStringList phases;
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    valueOf(layer.startForProviders({{kPanel, d}}));
    layer.bootstrap().initCatalogEventBridge();
    ASSERT_TRUE(until([&] { return phases.contains("coreReady"); }, 120000)) << phases.join(",").toStdString();
    valueOf(layer.bootstrap().preloadCatalogSummaries());
  }

  // The catch-up channel through the proxy, a player reading it, the sheet over it.
  void play() {
    const auto& category = fixture.catalogue().providers.at(0).live.at(0);
    const auto& record = category.channels.at(0);
    ASSERT_EQ(record.archive_days, 1);
    channel.name = QString::fromStdString(record.name);
    channel.streamId = record.stream_id;
    channel.categoryId = QString::fromStdString(category.id);
    channel.epgChannelId = QString::fromStdString(record.guide_id);
    channel.tvArchive = 1;
    channel.tvArchiveDuration = record.archive_days;
    valueOf(vc().launchVideo(kPanel, channel, channel.categoryId));
    ASSERT_TRUE(until([&] { return !host.callsOf("setMedia").empty(); }, 30000));
    host.send("onPlaying");
    const QUrl live(lastSentUrl());
    ASSERT_TRUE(live.path().startsWith("/live/")) << live.toString().toStdString();
    player.connectToHost("127.0.0.1", static_cast<quint16>(live.port()));
    ASSERT_TRUE(player.waitForConnected(5000));
    player.write("GET " + live.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(live.port()) +
                 "\r\n\r\n");
    ASSERT_TRUE(until([&] { return received > 100000; }, 30000))
        << "the live channel's bytes reach the player: " << received << " " << player.errorString().toStdString()
        << " state " << int(player.state()) << " head " << head.toStdString();

    SheetBuild build;
    build.fullSize = true;
    sheet = new LiveTVBottomSheet(window->context(), build);
    sheet->setParent(window->root());
    sheet->resize(1280, 400);
    sheet->show();
    toolkit::testing::run_until([] { return false; }, 20);
    ASSERT_TRUE(sheet->channel().has_value());
    ASSERT_TRUE(sheet->channel()->hasCatchUp());
  }

  // The address the host was last told to play.
  QString lastSentUrl() const { return host.lastMediaUrl(); }
  VideoControl& vc() { return VideoControl::of(window->context()); }
  int64_t nowSecs() const { return window->clock().epochMillis() / 1000; }
  // The panel's timeshift requests for the channel, as "<minutes>/<start>".
  std::vector<std::string> timeshiftAsked() const {
    const std::string prefix = "/timeshift/" + fixture.panel().username + "/" + fixture.panel().password + "/";
    std::vector<std::string> asked;
    for (const auto& request : fixture.requests(kPanel)) {
      if (request.key.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = request.key.substr(prefix.size());
      const std::string file = "/" + std::to_string(channel.streamId) + ".ts";
      EXPECT_EQ(rest.substr(rest.size() - file.size()), file) << rest;
      asked.push_back(rest.substr(0, rest.size() - file.size()));
    }
    return asked;
  }
  QString shown(const char* name) const {
    auto* label = sheet->findChild<QLabel*>(name);
    return label && label->isVisibleTo(sheet) ? label->text() : QString();
  }
  // The sheet redraws after each move; the checks read it as the user would.
  // `offset` is the distance behind live the move recorded; the place shown
  // is the recorded time, read at the window's clock now.
  void expectPlace(int64_t offset) {
    sheet->refresh();
    EXPECT_TRUE(vc().timeshiftModeActive());
    EXPECT_EQ(vc().timeshiftOffsetSeconds(), offset);
    ASSERT_TRUE(vc().timeshiftPositionTime().has_value());
    const int64_t behind = nowSecs() - vc().timeshiftPositionTime()->toSecsSinceEpoch();
    EXPECT_EQ(vc().getCurrentTimeshiftPositionSeconds(), behind);
    EXPECT_EQ(shown("LiveTVTimeshiftBadge"), "TIMESHIFT: " + behindText(behind));
    EXPECT_EQ(shown("LiveTVTimeshiftPosition"), "Position: " + behindText(behind));
    EXPECT_NEAR(sheet->scrubberFraction(), 1.0 - double(behind) / 86400.0, 1e-6);
    EXPECT_TRUE(sheet->actionLabels().contains("Go Live")) << sheet->actionLabels().join(", ").toStdString();
    EXPECT_TRUE(vc().timeshiftUrlTimerActive()) << "the per-minute update keeps the distance";
  }
  // The recorded distance of a move that ended by now to `at`.
  int64_t offsetOf(int64_t at, int64_t notBefore) {
    const int64_t offset = vc().timeshiftOffsetSeconds();
    EXPECT_GE(offset, notBefore - at);
    EXPECT_LE(offset, nowSecs() - at);
    return offset;
  }

  QTemporaryDir dir;
  catalog_fixture::CatalogFixture fixture{catchUpOptions()};
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  testing::RecordingHost host;
  catalog::XChannel channel;
  QTcpSocket player;
  qint64 received = 0;
  QByteArray head;
  LiveTVBottomSheet* sheet = nullptr;
};

TEST_F(LiveTvTimeshiftCoreTest, AScrubBackHalfAnHourHoldsItsPlaceAndTheNextStepStartsThere) {
  sheet::TimeshiftSlider* slider = nullptr;
  for (QWidget* child : sheet->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<sheet::TimeshiftSlider*>(child)) slider = found;
  }
  ASSERT_NE(slider, nullptr);
  EXPECT_DOUBLE_EQ(sheet->scrubberFraction(), 1.0) << "live: the thumb at the end";
  EXPECT_FALSE(sheet->actionLabels().contains("Go Live"));

  // A click on the track half an hour before its live end.
  const int64_t clicked = nowSecs();
  const int64_t target = clicked - 1800;
  slider->onRelease(1.0 - 1800.0 / 86400.0);
  ASSERT_TRUE(until([&] { return timeshiftAsked().size() == 1; }, 30000));
  // The panel sees the request while the move is still under way; the move
  // ends when the per-minute update starts.
  ASSERT_TRUE(until([&] { return vc().timeshiftUrlTimerActive(); }, 30000));
  EXPECT_EQ(timeshiftAsked().front(), "61/" + utcMinute(target)) << "the core's seek by time, at the target's minute";
  ASSERT_TRUE(vc().timeshiftPositionTime().has_value());
  EXPECT_EQ(vc().timeshiftPositionTime()->toSecsSinceEpoch(), target);
  ASSERT_NO_FATAL_FAILURE(expectPlace(offsetOf(target, clicked)));

  // The next arrow step on the scrubber starts from there: 1% of the day (864 s) further back.
  slider->node()->requestFocus();
  const int64_t pressed = nowSecs();
  window->tap(Qt::Key_Left);
  ASSERT_TRUE(until([&] { return timeshiftAsked().size() == 2; }, 30000));
  const int64_t stepped = target - 864;
  EXPECT_EQ(vc().timeshiftPositionTime()->toSecsSinceEpoch(), stepped);
  EXPECT_EQ(timeshiftAsked().back(), "61/" + utcMinute(stepped));
  const int64_t offset = offsetOf(stepped, pressed);
  ASSERT_NO_FATAL_FAILURE(expectPlace(offset));

  // A minute later the update has kept the same distance behind live.
  window->clock().advance(toolkit::Millis(61000));
  toolkit::testing::run_until([] { return false; }, 100);
  EXPECT_EQ(vc().timeshiftOffsetSeconds(), offset);
  // The update ran inside the advanced minute: the clock may have moved on past it by a second or two.
  EXPECT_GE(vc().getCurrentTimeshiftPositionSeconds(), offset);
  EXPECT_LE(vc().getCurrentTimeshiftPositionSeconds(), offset + 2);

  // The player's connection stayed open through the moves and carries the archive.
  const qint64 before = received;
  ASSERT_TRUE(until([&] { return received > before + 100000; }, 30000));
}

TEST_F(LiveTvTimeshiftCoreTest, AJumpFromTheProgrammeHistoryMakesTheProgrammesStartTheTimeshiftTime) {
  // The location, the provider and the seek are the window's own.
  LiveTVHistoryDialog dialog(window->context(), channel, kPanel, [] {});
  catalog::EpgProg programme;
  programme.t = "Evening News";
  const int64_t jumped = nowSecs();
  programme.s = jumped - 2 * 3600 - 17 * 60;
  programme.e = programme.s + 3600;
  valueOf(dialog.jumpToProgram(programme));
  ASSERT_TRUE(until([&] { return timeshiftAsked().size() == 1; }, 30000));
  EXPECT_EQ(timeshiftAsked().front(), "61/" + utcMinute(programme.s));
  ASSERT_TRUE(vc().timeshiftPositionTime().has_value());
  EXPECT_EQ(vc().timeshiftPositionTime()->toSecsSinceEpoch(), programme.s);
  ASSERT_NO_FATAL_FAILURE(expectPlace(offsetOf(programme.s, jumped)));

  // A rewind after the jump goes on from the programme's start, not from live.
  valueOf(sheetPlaybackPorts(window->context()).rewindTimeshift(30, channel));
  ASSERT_TRUE(until([&] { return timeshiftAsked().size() == 2; }, 30000));
  EXPECT_EQ(vc().timeshiftPositionTime()->toSecsSinceEpoch(), programme.s - 30);
  EXPECT_EQ(timeshiftAsked().back(), "61/" + utcMinute(programme.s - 30));
}

// A retry's relaunch hands the player the channel's own address, off the
// proxy's live session: a rewind then gives the player the archive's
// address, since a seek of that session would leave the live picture on.
TEST_F(LiveTvTimeshiftCoreTest, ARewindAfterARelaunchOffTheProxyHandsThePlayerTheArchive) {
  valueOf(vc().relaunchLastVideoURL(1));
  host.send("onPlaying");
  const QString relaunched = lastSentUrl();
  ASSERT_FALSE(relaunched.contains("/live/1/")) << relaunched.toStdString();
  ASSERT_TRUE(relaunched.startsWith(QString::fromStdString(fixture.panel().url))) << relaunched.toStdString();

  const int64_t pressed = nowSecs();
  valueOf(sheetPlaybackPorts(window->context()).rewindTimeshift(120, channel));
  ASSERT_TRUE(until([&] { return lastSentUrl().contains("/timeshift/"); }, 30000)) << lastSentUrl().toStdString();
  const QString expected = QStringLiteral("/timeshift/%1/%2/61/%3/%4.ts")
                               .arg(QString::fromStdString(fixture.panel().username),
                                    QString::fromStdString(fixture.panel().password),
                                    QString::fromStdString(utcMinute(pressed - 120)))
                               .arg(channel.streamId);
  EXPECT_TRUE(lastSentUrl().endsWith(expected)) << lastSentUrl().toStdString();
  EXPECT_EQ(vc().timeshiftPositionTime()->toSecsSinceEpoch(), pressed - 120);
}

}  // namespace
}  // namespace app
