// The control bridge against the real core: the window's local server on a
// loopback port (its worker and stores in a private folder), a console's
// requests sent to it over HTTP, and the bridge carrying them out in the
// window: a remote press reaches the focused node as a key, a play request
// reaches the player as a loopback URL, and the status the bridge posts is
// what the console reads back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "app/proxy_attachments.h"
#include "downloads/download_manager.h"
#include "focus/focus_node.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/future_wait.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "webconsole/control_bridge.h"
#include "webconsole/control_player.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

class Player : public ControlPlayer {
 public:
  QStringList calls;
  bool playing = false;
  void play() override {}
  void pause() override {}
  void stop() override {}
  void playPause() override { calls << "playPause"; }
  void seekTo(int64_t ms) override { calls << QStringLiteral("seekTo %1").arg(ms); }
  toolkit::Future<int64_t> getPosition() override { return toolkit::Future<int64_t>::ready(42000); }
  toolkit::Future<int64_t> getDuration() override { return toolkit::Future<int64_t>::ready(180000); }
  toolkit::Future<bool> isPlaying() override { return toolkit::Future<bool>::ready(playing); }
  bool isCurrentlyPlaying() const override { return playing; }
  bool isStopped() const override { return !playing; }
  double positionFraction() const override { return 0; }
  toolkit::Future<double> getVolume() override { return toolkit::Future<double>::ready(1.0); }
  void setVolume(double) override {}
  toolkit::Future<toolkit::Done> setMedia(const QString& url) override {
    calls << "setMedia " + url;
    playing = true;
    return toolkit::Future<toolkit::Done>::ready({});
  }
};

class ControlBridgeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, dir));
    ctx.service<ControlPlayerLink>().player = &player;
    bridge = &attachWindowProxyServices(ctx);
    target = new QWidget(window->root());
    target->setGeometry(0, 0, 10, 10);
    target->show();
    node = new toolkit::FocusNode(target, "Target");
    node->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& e) {
      if (e.phase == toolkit::KeyPhase::Down) keys << e.key;
      return toolkit::KeyResult::Handled;
    });
    node->requestFocus();
    port = testing::awaitValue(LocalVodProxyManager::instance(ctx).ensureProxy());
  }
  void TearDown() override {
    if (window) testing::awaitValue(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  toolkit::RestResponse send(const char* path, const QByteArray& body = {}) {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    auto reply = body.isEmpty() ? window->context().rest().get(url)
                                : window->context().rest().post(url, body, {{"Content-Type", "application/json"}});
    return testing::awaitValue(reply);
  }
  // Lets the bridge poll (on the window's fake clock) until `done`.
  bool pollUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 60 && !done(); ++i) {
      window->clock().advance(toolkit::Millis(350));
      toolkit::testing::run_until(done, 60);
    }
    return done();
  }

  QTemporaryDir dir;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  Player player;
  QWidget* target = nullptr;
  toolkit::FocusNode* node = nullptr;
  QList<int> keys;
  int port = 0;
  ControlBridge* bridge = nullptr;
};

// The core's download manager queues again what a kill interrupted when it
// is made: the window makes it with its proxy, not when the Downloads page
// first asks, so an interrupted download resumes at the start by itself.
TEST_F(ControlBridgeCoreTest, TheDownloadManagerStartsWithTheWindowsProxy) {
  EXPECT_TRUE(DownloadManager::instance(window->context()).initialized());
}

TEST_F(ControlBridgeCoreTest, ConsoleRequestsActInTheWindowAndTheStatusComesBack) {
  ASSERT_GT(port, 0);
  EXPECT_EQ(bridge->port(), port)
      << "the proxy's start starts the bridge";
  auto pressed = send("/api/remote/press", R"({"action":"up"})");
  ASSERT_EQ(pressed.status, 200) << pressed.text().toStdString();
  ASSERT_TRUE(pollUntil([&] { return keys.contains(Qt::Key_Up); }));
  ASSERT_TRUE(node->hasPrimaryFocus());

  auto ff = send("/api/remote/press", R"({"action":"ff"})");
  ASSERT_EQ(ff.status, 200);
  ASSERT_TRUE(pollUntil([&] { return player.calls.contains("seekTo 72000"); }));

  // The core takes a play only for a provider it has: a playlist, whose
  // movies it does not list, so that it cannot refuse movie 7.
  auto added = send("/api/v1/providers", R"({"name":"Playlist","type":"m3u","url":"http://127.0.0.1:9/p.m3u"})");
  ASSERT_EQ(added.status, 200) << added.text().toStdString();
  auto play = send("/api/play", R"({"provider":"1","type":"movie","id":"7"})");
  ASSERT_EQ(play.status, 200) << play.text().toStdString();
  const QString expected = QStringLiteral("setMedia http://127.0.0.1:%1/movie/1/7").arg(port);
  ASSERT_TRUE(pollUntil([&] { return player.calls.contains(expected); })) << player.calls.join(" | ").toStdString();

  globals(window->context()).playbackService().listType = "vods";
  QJsonObject status;
  ASSERT_TRUE(pollUntil([&] {
    status = QJsonDocument::fromJson(send("/api/playback/status").body).object();
    return status.value("is_playing").toBool();
  })) << QJsonDocument(status).toJson().toStdString();
  EXPECT_EQ(status.value("position").toInt(), 42);
  EXPECT_EQ(status.value("duration").toInt(), 180);
  EXPECT_EQ(status.value("item_type").toString(), "movie");
}

}  // namespace
}  // namespace app
