#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "test_support.h"
#include "support/loopback_http_server.h"
#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/homerun_control.h"
#include "zenthra/http_client.h"
#include "zenthra/off_gui.h"
#include "zenthra/settings_store.h"
#include "zenthra/sync_engine.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

using zenthra_tests::settled;
using zenthra_tests::tempPath;

template <typename Call>
void expectStateError(Call call, const char* text) {
  try {
    call();
    ADD_FAILURE() << "no state error";
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), text);
  }
}

std::shared_ptr<VodProxy> startProxy(const QTemporaryDir& dir) {
  const QString cache = tempPath(dir, "proxy_cache");
  auto created = settled(VodProxy::create(
      cache, VodProxy::configuration(cache, tempPath(dir, "content.sqlite"), "Small", "")));
  EXPECT_TRUE(created.hasValue()) << (created.hasError() ? created.error().message : "");
  return created.hasValue() ? created.value() : nullptr;
}

TEST(VodProxyTest, CreatedOffTheGuiThreadServesOnLoopbackUntilDisposed) {
  QTemporaryDir dir;
  auto proxy = startProxy(dir);
  ASSERT_TRUE(proxy);
  ASSERT_GT(proxy->port(), 0);
  EXPECT_EQ(proxy->url(), QString("http://127.0.0.1:%1").arg(proxy->port()));
  const auto report = proxy->getCacheReport("never-prepared");
  if (report) {
    EXPECT_EQ(report->value("cached_bytes").toInteger(), 0);
  }

  // Priming an unknown media id fails with the proxy's code, on the GUI thread.
  auto primed = settled(proxy->primeForResume("never-prepared", 60000));
  ASSERT_TRUE(primed.hasError());
  EXPECT_TRUE(QString::fromStdString(primed.error().message).startsWith("Failed to prime for resume (rc=-1): "))
      << primed.error().message;

  // Disposing while work could still hold the proxy never waits.
  proxy->dispose();
  proxy->dispose();
  expectStateError([&] { proxy->port(); }, "VodProxy has been disposed");
  expectStateError([&] { proxy->prepareMedia(std::nullopt, "m", "http://127.0.0.1/", 0); },
                   "VodProxy has been disposed");
}

// An HLS movie whose playlist names its segments relative to itself: the
// proxy's playlist sends the player back to the proxy for each segment, and
// the segment's bytes are the upstream's.
TEST(VodProxyTest, HlsMediaIsServedWithItsSegmentsThroughTheProxy) {
  const std::string segment(4000, 's');
  testing_support::LoopbackHttpServer upstream([&](const testing_support::RecordedRequest& request) {
    if (request.target == "/vod/7/index.m3u8") {
      return testing_support::reply(
          200, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg_000.ts\n#EXT-X-ENDLIST\n",
          "application/vnd.apple.mpegurl");
    }
    if (request.target == "/vod/7/seg_000.ts") return testing_support::reply(200, segment, "video/mp2t");
    return testing_support::reply(404, "missing");
  });
  QTemporaryDir dir;
  auto proxy = startProxy(dir);
  ASSERT_TRUE(proxy);
  const QJsonObject answer = proxy->prepareHlsMedia(QJsonObject{{"User-Agent", "Test/1"}}, "vod1_hls_test",
                                                    QString::fromStdString(upstream.url("/vod/7/index.m3u8")));
  const QString local = answer.value("local_url").toString();
  EXPECT_EQ(local, proxy->url() + "/hls/vod1_hls_test/master.m3u8");

  const HttpClient client;
  const HttpResponse playlist = client.getBlocking(local, {}, false);
  ASSERT_EQ(playlist.statusCode, 200) << playlist.body.toStdString();
  QString segmentLine;
  for (const QString& line : playlist.body.split('\n')) {
    if (!line.isEmpty() && !line.startsWith('#')) segmentLine = line;
  }
  ASSERT_TRUE(segmentLine.startsWith(proxy->url() + "/seg/vod1_hls_test/")) << playlist.body.toStdString();
  const HttpResponse bytes = client.getBlocking(segmentLine, {}, false);
  EXPECT_EQ(bytes.statusCode, 200);
  EXPECT_EQ(bytes.body.toStdString(), segment);

  try {
    proxy->prepareHlsMedia(std::nullopt, "vod1_hls_bad", "file:///etc/passwd");
    ADD_FAILURE() << "a file address was accepted";
  } catch (const ZenthraException& error) {
    EXPECT_TRUE(QString(error.what()).startsWith("Failed to prepare HLS media: ")) << error.what();
  }
}

TEST(VodProxyTest, AnswersApiStatusOnceTheManagementApiIsRegistered) {
  QTemporaryDir dir;
  ContentStore content(tempPath(dir, "content.sqlite"));
  EpgStore epg(tempPath(dir, "epg.sqlite"));
  SettingsStore settings(tempPath(dir, "settings.sqlite"));
  auto engine = NativeSyncEngine::open(&content, &epg, &settings, tempPath(dir, "content.sqlite"));
  if (!engine) GTEST_SKIP() << "this core has no sync engine yet: " << Zenthra::lastError().toStdString();
  EXPECT_EQ(NativeSyncEngine::open(&content, &epg, &settings, tempPath(dir, "content.sqlite")), engine);
  auto proxy = startProxy(dir);
  ASSERT_TRUE(proxy);
  proxy->registerManagementApi(content, epg, &settings, *engine);
  if (Zenthra::lastError() == "Not implemented") GTEST_SKIP() << "this core cannot register the management API yet";
  auto answer = settled(HttpClient().get(proxy->url() + "/api/status", {}, false));
  ASSERT_TRUE(answer.hasValue()) << (answer.hasError() ? answer.error().message : "");
  EXPECT_EQ(answer.value().statusCode, 200);
  EXPECT_TRUE(answer.value().body.startsWith("{")) << answer.value().body.toStdString();
}

// Two windows over one database share its engine; the one that opened it
// may close first, and a window over another database gets its own.
TEST(NativeSyncEngineTest, KeepsTheStoresItWasMadeOverAndIsOnePerDatabase) {
  QTemporaryDir dir;
  QTemporaryDir other;
  const QString path = tempPath(dir, "content.sqlite");
  std::weak_ptr<ContentStore> firstContent;
  std::shared_ptr<SyncEngine> engine;
  {
    auto content = std::make_shared<ContentStore>(path);
    auto epg = std::make_shared<EpgStore>(tempPath(dir, "epg.sqlite"));
    auto settings = std::make_shared<SettingsStore>(tempPath(dir, "settings.sqlite"));
    firstContent = content;
    engine = NativeSyncEngine::open(content, epg, settings, path);
    ASSERT_TRUE(engine) << Zenthra::lastError().toStdString();
  }
  // The first window's stores are gone from it, not from the engine.
  ASSERT_FALSE(firstContent.expired());
  EXPECT_FALSE(firstContent.lock()->isClosed());
  auto content = std::make_shared<ContentStore>(path);
  auto epg = std::make_shared<EpgStore>(tempPath(dir, "epg.sqlite"));
  auto settings = std::make_shared<SettingsStore>(tempPath(dir, "settings.sqlite"));
  EXPECT_EQ(NativeSyncEngine::open(content, epg, settings, path), engine);

  auto elsewhere = std::make_shared<ContentStore>(tempPath(other, "content.sqlite"));
  auto elsewhereEpg = std::make_shared<EpgStore>(tempPath(other, "epg.sqlite"));
  auto elsewhereSettings = std::make_shared<SettingsStore>(tempPath(other, "settings.sqlite"));
  auto second = NativeSyncEngine::open(elsewhere, elsewhereEpg, elsewhereSettings, tempPath(other, "content.sqlite"));
  ASSERT_TRUE(second);
  EXPECT_NE(second, engine);
}

TEST(HttpClientTest, GetsOffTheGuiThreadAndReportsFailures) {
  QTemporaryDir dir;
  testing_support::LoopbackHttpServer server(
      [](const testing_support::RecordedRequest& request) {
        return testing_support::reply(200, "hello " + request.headers.at("x-probe"));
      });
  auto cache = std::make_shared<HttpCache>(tempPath(dir, "http_cache_v2.sqlite"), tempPath(dir, "http_cache"));
  HttpClient client(cache);
  const QString url = QString("http://127.0.0.1:%1/basics").arg(server.port());
  auto answer = settled(client.get(url, {{"X-Probe", "one"}}));
  ASSERT_TRUE(answer.hasValue()) << (answer.hasError() ? answer.error().message : "");
  EXPECT_EQ(answer.value().statusCode, 200);
  EXPECT_EQ(answer.value().body, "hello one");
  EXPECT_FALSE(answer.value().error.has_value());

  auto refused = settled(client.get("notaurl://", {}, false));
  if (refused.hasError()) {
    EXPECT_TRUE(QString::fromStdString(refused.error().message).startsWith("HTTP GET failed: "));
  } else {
    EXPECT_TRUE(refused.value().error.has_value());  // the core may answer with an error record instead
  }
  cache->clear();

  const HttpResponse bare = HttpResponse::fromJson(QJsonObject{{"statusCode", 204}, {"error", ""}});
  EXPECT_EQ(bare.body, "");
  EXPECT_FALSE(bare.error.has_value());
  EXPECT_THROW(HttpResponse::fromJson(QJsonObject{{"statusCode", "200"}}), TypeError);
}

TEST(OffGuiTest, ProviderProbeRunsOnAWorkerAndAnswersOnTheGuiThread) {
  testing_support::LoopbackHttpServer panel([](const testing_support::RecordedRequest& request) {
    return testing_support::reply(200, request.target.find("player_api.php") != std::string::npos
                                           ? "{\"user_info\":{\"auth\":1}}"
                                           : "{}",
                                  "application/json");
  });
  const QString server = QString("http://127.0.0.1:%1").arg(panel.port());
  auto basics = settled(runOffGui([server] { return Zenthra::xstreamGetProviderBasics(server, "user", "secret"); }));
  ASSERT_TRUE(basics.hasValue());
  EXPECT_TRUE(basics.value().contains("user_info")) << basics.value().toStdString();

  // A failure on the worker reaches the GUI thread as the future's error.
  auto failed = settled(runOffGui([]() -> int { throw ZenthraException("Failed to fetch provider basics"); }));
  ASSERT_TRUE(failed.hasError());
  EXPECT_EQ(failed.error().message, "Failed to fetch provider basics");
}

TEST(HomerunControlTest, ConnectRunsOffTheGuiThreadAndDisposeIsFinal) {
  EXPECT_NE(HomerunControl::generateLockKey("127.0.0.1"), HomerunControl::generateLockKey("127.0.0.2"));
  HomerunControl control;
  // Nothing listens on the control port of this loopback address.
  auto connected = settled(control.connect("127.0.0.1"));
  ASSERT_TRUE(connected.hasValue());
  EXPECT_FALSE(connected.value());
  EXPECT_EQ(control.findAvailableTuner(2), -1);
  control.dispose();
  control.dispose();
  expectStateError([&] { control.acquireLock(0, 1); }, "HomerunControl has been disposed");
  expectStateError([&] { control.connect("127.0.0.1"); }, "HomerunControl has been disposed");
}

}  // namespace
}  // namespace zenthra
