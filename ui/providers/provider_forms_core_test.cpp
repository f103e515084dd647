// The provider forms over the real core: the window's worker and stores in
// a private folder, its local server on a loopback port and the core's fake
// catalogue server on another as the playlist host and the Xtream panel.
#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "providers/add_homerun.h"
#include "providers/add_m3u.h"
#include "providers/add_xstream.h"
#include "providers/provider_pages.h"
#include "providers/provider_probes.h"
#include "providers/provider_stats.h"
#include "services/http_globals.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "testing/event_loop_wait.h"
#include "testing/fake_catalog_server.h"
#include "testing/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

using testing::valueOf;

class ProviderFormsCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(app::testing::useTemporaryHome(dir));
    log_observer = addLogObserver([this](zenthra::VykLogLevel, const QString&, const QString& message, const QString&) {
      std::lock_guard<std::mutex> lock(lines_mutex);
      lines << message;
    });
    testing_support::FakeCatalogue catalogue;
    catalogue.live = 12;
    catalogue.vod = 4;
    catalogue.series = 2;
    catalogue.categories = 2;
    server.set_catalogue(catalogue);
    testing_support::CannedResponse playlist;
    playlist.content_type = "audio/x-mpegurl";
    playlist.body = testing_support::m3u_playlist(25);
    server.script("/list.m3u", playlist);
    testing_support::CannedResponse missing;
    missing.status = 404;
    missing.content_type = "text/html";
    missing.body = "<html>Not Found</html>";
    server.script("/missing.m3u", missing);

    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    Globals& g = globals(ctx);
    ASSERT_NO_FATAL_FAILURE(app::testing::openWindowStores(ctx, dir));
    layer = &catalog::CatalogWindow::of(ctx);
    valueOf(layer->service().initialize(g.prefs));
    registerProviderPages(ctx);
    ctx.navigator().push(new QWidget(), toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});  // the root
  }
  void TearDown() override {
    if (window) {
      while (window->context().navigator().canPop()) window->context().navigator().pop();
      valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    }
    window.reset();
    removeLogObserver(log_observer);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  toolkit::WindowContext& ctx() { return window->context(); }
  ProviderForm* form() {
    toolkit::Route* route = ctx().navigator().current();
    return route ? qobject_cast<ProviderForm*>(route->content()) : nullptr;
  }
  // The core's providers: name -> row.
  QMap<QString, QVariantMap> coreProviders() {
    QMap<QString, QVariantMap> rows;
    for (const QVariant& row : valueOf(NativeWorker::instance(ctx()).execute(NativeWorkerAction::contentListProviders))
                                   .toList()) {
      rows[row.toMap().value("name").toString()] = row.toMap();
    }
    return rows;
  }
  // Presses Save through the page and waits for the form to close.
  void save() {
    ASSERT_NE(form(), nullptr);
    auto* button = form()->page()->button("Save");
    ASSERT_NE(button, nullptr);
    toolkit::FocusNode::nearest(button)->activate();
    ASSERT_TRUE(toolkit::testing::run_until([&] { return form() == nullptr; }, 60000))
        << ctx().toasts().texts().join(" | ").toStdString();
  }
  QStringList logLines() {
    std::lock_guard<std::mutex> lock(lines_mutex);
    return lines;
  }

  QTemporaryDir dir;
  testing_support::FakeCatalogServer server{"user", "s3cretPass"};
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
  catalog::CatalogWindow* layer = nullptr;
  std::mutex lines_mutex;
  QStringList lines;
  std::uint64_t log_observer = 0;
};

TEST_F(ProviderFormsCoreTest, ThePlaylistTestDownloadsAndParses) {
  const QString good = QString::fromStdString(server.url("/list.m3u"));
  EXPECT_EQ(valueOf(testM3UWithCore(good, {})), "");
  EXPECT_EQ(valueOf(testM3UWithCore(QString::fromStdString(server.url("/missing.m3u")), {})), "HTTP 404");
  // A closed port answers with the transport's error, not a success.
  EXPECT_NE(valueOf(testM3UWithCore("http://127.0.0.1:9/list.m3u", {})), "");
}

// The form's Test and then its Save both test the playlist: through the
// shared cache the second is a revalidation the server answers with 304.
TEST_F(ProviderFormsCoreTest, APlaylistTestedAgainThroughTheCacheStillWorks) {
  app::openGlobalHttpCache(dir.filePath("http_cache.db"), dir.filePath("http_bodies"));
  server.set_etag("/list.m3u", "\"v1\"");
  const QString good = QString::fromStdString(server.url("/list.m3u"));
  EXPECT_EQ(valueOf(testM3UWithCore(good, {})), "");
  EXPECT_EQ(valueOf(testM3UWithCore(good, {})), "");
  const auto keys = server.keys();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "/list.m3u"), 2) << "the second test never revalidated";
}

TEST_F(ProviderFormsCoreTest, AnXtreamPanelWithHlsStaysXtreamAndARenameLeavesOneProvider) {
  ASSERT_NE(ctx().navigator().pushNamed(kAddXstreamRoute), nullptr);
  auto& f = *form()->fields();
  f[0].value = "Panel";
  f[1].value = QString::fromStdString(server.base_url());
  f[2].value = "user";
  f[3].value = "s3cretPass";
  f[4].value = "true";  // HLS/M3U8
  save();
  auto rows = coreProviders();
  ASSERT_TRUE(rows.contains("Panel")) << QStringList(rows.keys()).join(",").toStdString();
  EXPECT_EQ(rows["Panel"].value("type").toString(), "xtream");

  // Read back from the core, it reopens in the Xtream form with its credentials.
  valueOf(layer->service().loadProviderDetails(globals(ctx()).prefs));
  ASSERT_NE(openProviderEditor(ctx(), "Panel"), nullptr);
  auto* xtream = qobject_cast<AddXstream*>(form());
  ASSERT_NE(xtream, nullptr);
  EXPECT_EQ((*xtream->fields())[2].value, "user");
  EXPECT_EQ((*xtream->fields())[3].value, "s3cretPass");
  EXPECT_EQ((*xtream->fields())[4].value, "true");

  (*xtream->fields())[0].value = "Renamed";
  save();
  rows = coreProviders();
  EXPECT_EQ(rows.keys(), QStringList{"Renamed"});
  EXPECT_EQ(rows["Renamed"].value("type").toString(), "xtream");
  for (const QString& line : logLines()) EXPECT_FALSE(line.contains("s3cretPass")) << line.toStdString();
}

TEST_F(ProviderFormsCoreTest, AnM3UProviderIsSavedAsAPlaylist) {
  ASSERT_NE(ctx().navigator().pushNamed(kAddM3uRoute), nullptr);
  auto& f = *form()->fields();
  f[0].value = "Films";
  f[1].value = QString::fromStdString(server.url("/list.m3u"));
  save();
  const auto rows = coreProviders();
  ASSERT_TRUE(rows.contains("Films"));
  EXPECT_EQ(rows["Films"].value("type").toString(), "m3u");
  EXPECT_EQ(rows["Films"].value("m3u_url").toString(), QString::fromStdString(server.url("/list.m3u")));
}

// The statistics page over a synced panel: the cached figures, the guide's
// meta read in the worker, Clear Cache's count, and a refresh that the core
// refuses because a sync is running.
TEST_F(ProviderFormsCoreTest, StatisticsOfASyncedPanel) {
  catalog::ProviderDetails d;
  d.name = "Panel";
  d.url = QString::fromStdString(server.base_url());
  d.username = "user";
  d.password = "s3cretPass";
  layer->service().putProvider(d);
  ASSERT_TRUE(valueOf(layer->service().saveProviders(globals(ctx()).prefs)).saved);
  // The first sync waits at the panel's live streams.
  server.hold("get_live_streams");
  valueOf(layer->startForProviders({{"Panel", d}}));
  ASSERT_NE(layer->client(), nullptr);
  ASSERT_TRUE(server.wait_until_held(30000));

  auto* page = new ProviderStatsPage(ctx(), "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kProviderStatsRoute});
  ASSERT_TRUE(toolkit::testing::run_until([&] { return page->stats().has_value(); }, 30000));
  // While that sync runs, the core does not take another trigger.
  valueOf(page->refreshProviderData());
  auto toasted = [&](const QString& prefix) {
    for (const QString& t : ctx().toasts().texts())
      if (t.startsWith(prefix)) return true;
    return false;
  };
  EXPECT_TRUE(toasted("Failed to refresh data: ")) << ctx().toasts().texts().join(" | ").toStdString();
  EXPECT_FALSE(toasted("Provider data refreshed"));
  server.release();

  // The sync runs on the core's own threads; its summaries show once it is done.
  for (int i = 0; i < 120 && layer->bootstrap().globalCachedCategories.size() < 2; ++i) {
    QTest::qWait(500);
    valueOf(layer->bootstrap().preloadCatalogSummaries());
  }
  ASSERT_EQ(layer->bootstrap().globalCachedCategories.size(), 2);
  // A programme that ended three days ago: the retention policy removes it.
  const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
  valueOf(NativeWorker::instance(ctx()).execute(
      NativeWorkerAction::epgInsertEvent,
      {{"channelId", "old.channel"}, {"start", old}, {"end", old.addSecs(3600)}, {"title", "Old news"}}));

  valueOf(page->clearProviderCache());
  ASSERT_TRUE(toolkit::testing::run_until([&] { return toasted("Provider cache cleared: "); }, 30000));
  EXPECT_TRUE(ctx().toasts().texts().contains("Provider cache cleared: 1 programmes removed"))
      << ctx().toasts().texts().join(" | ").toStdString();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return page->stats() && page->stats()->liveCategories == 2; }, 30000));
  EXPECT_EQ(page->stats()->liveChannels, 12);
  EXPECT_EQ(page->stats()->vodStreams, 4);
  EXPECT_GE(page->stats()->epgPrograms, 1);  // the guide store's own count
}

// A tuner's documents served on its own loopback address, port 80, by a
// static file server: the form reads "discover.json" through the core's HTTP
// client, gives the provider the device's id and URL, and the core's sync
// reads the line-up from that URL. The broadcast itself is the worker's and
// is scripted here: it cannot reach a device on loopback.
TEST_F(ProviderFormsCoreTest, ATunerBecomesOneProviderWithItsLineUp) {
  const QString address = QStringLiteral("127.0.%1.%2")
                              .arg(QRandomGenerator::global()->bounded(1, 250))
                              .arg(QRandomGenerator::global()->bounded(2, 250));
  QDir docs(dir.filePath("tuner"));
  ASSERT_TRUE(docs.mkpath("."));
  auto write = [&](const QString& name, const QByteArray& body) {
    QFile file(docs.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
  };
  write("discover.json", QJsonDocument(QJsonObject{{"FriendlyName", "HDHomeRun FLEX"},
                                                   {"DeviceID", "10ABCDEF"},
                                                   {"LocalIP", address},
                                                   {"TunerCount", 2}})
                             .toJson());
  write("lineup.json", QStringLiteral(R"([{"GuideNumber":"5.1","GuideName":"Five","URL":"http://%1:5004/auto/v5.1"},)"
                                      R"({"GuideNumber":"7.1","GuideName":"Seven","URL":"http://%1:5004/auto/v7.1"}])")
                           .arg(address)
                           .toUtf8());
  QProcess files;
  files.setProgram("python3");
  files.setArguments({"-m", "http.server", "80", "--bind", address, "--directory", docs.path()});
  files.start();
  ASSERT_TRUE(files.waitForStarted(10000));
  const bool listening = toolkit::testing::run_until(
      [&] {
        QTcpSocket probe;
        probe.connectToHost(address, 80);
        return probe.waitForConnected(200);
      },
      10000);
  if (!listening) {
    files.kill();
    files.waitForFinished(5000);
    GTEST_SKIP() << "no static file server on " << address.toStdString() << ":80 (needs root)";
  }
  ctx().service<ProviderProbes>().discoverHomeRun = [address](int) {
    return toolkit::Future<QStringList>::ready(QStringList{address});
  };

  ASSERT_NE(ctx().navigator().pushNamed(kAddHomerunRoute), nullptr);
  (*form()->fields())[0].value = "Tuner";
  save();
  auto rows = coreProviders();
  ASSERT_EQ(rows.keys(), QStringList{"Tuner"});
  EXPECT_EQ(rows["Tuner"].value("type").toString(), "hdhomerun");
  EXPECT_EQ(rows["Tuner"].value("homerun_device_id").toString(), "10ABCDEF");
  EXPECT_EQ(rows["Tuner"].value("url").toString().chopped(rows["Tuner"].value("url").toString().endsWith('/') ? 1 : 0),
            "http://" + address);
  EXPECT_TRUE(ctx().toasts().texts().contains("HDHomeRun provider \"Tuner\" saved Device ID: 10ABCDEF."));

  // The core's sync reads the line-up from the provider's URL.
  valueOf(layer->startForProviders({{"Tuner", layer->service().provider("Tuner")->providerDetail}}));
  qint64 channels = 0;
  for (int i = 0; i < 60 && channels < 2; ++i) {
    QTest::qWait(500);
    valueOf(layer->bootstrap().preloadCatalogSummaries());
    channels = 0;
    for (const auto& c : layer->bootstrap().globalCachedCategories)
      if (c.providerName == "Tuner") channels += c.channelCount;
  }
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(coreProviders().size(), 1);  // one provider for the one device
  files.kill();
  files.waitForFinished(5000);
}

}  // namespace
}  // namespace app
