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
#include "support/event_loop_wait.h"
#include "support/fake_catalog_server.h"
#include "support/ui_test_window.h"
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
    testing_support::CannedResponse broken;
    broken.content_type = "audio/x-mpegurl";
    broken.body = "#EXTM3U\nThis is no playlist\n";
    server.script("/broken.m3u", broken);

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
  // Presses a button of the form and waits for a toast that begins with `prefix`.
  QString press(const QString& label, const QString& prefix) {
    if (!form()) return "no form";
    auto* button = form()->page()->button(label);
    if (!button) return "no button " + label;
    const qsizetype before = ctx().toasts().texts().size();
    toolkit::FocusNode::nearest(button)->activate();
    QString found;
    toolkit::testing::run_until(
        [&] {
          const QStringList texts = ctx().toasts().texts();
          for (qsizetype i = before; i < texts.size(); ++i)
            if (texts[i].startsWith(prefix)) found = texts[i];
          return !found.isEmpty();
        },
        60000);
    return found.isEmpty() ? "no toast; toasts: " + ctx().toasts().texts().join(" | ") : found;
  }
  void openM3u(const QString& name, const std::string& path) {
    ASSERT_NE(ctx().navigator().pushNamed(kAddM3uRoute), nullptr);
    auto& f = *form()->fields();
    f[0].value = name;
    f[1].value = QString::fromStdString(server.url(path));
  }
  // The ends of the core's sync runs ("name:Complete"), heard on its event socket.
  void listenToSyncRuns() {
    runs_subscription = catalog::CatalogClient::instance(ctx()).events().subscribe(nullptr, [this](const QJsonValue& event) {
      const QJsonObject object = event.toObject();
      if (object.value("type").toString() != "sync_progress") return;
      const QJsonObject data = object.value("data").toObject();
      if (data.value("stage").toString() == "Complete") runs << data.value("provider").toString();
    });
  }
  bool coreSyncIdle() {
    const int port = valueOf(LocalVodProxyManager::instance(ctx()).ensureProxy());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port));
    const toolkit::RestResponse answer = valueOf(ctx().rest().send("GET", url, {}, {}, toolkit::Millis(10000)));
    return answer.status == 200 && answer.text().contains("\"is_running\":false");
  }
  std::vector<testing_support::SentBody> bodiesOf(const std::string& path) {
    std::vector<testing_support::SentBody> found;
    for (const auto& body : server.sent_bodies())
      if (body.target == path) found.push_back(body);
    return found;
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
  toolkit::Subscription runs_subscription;
  QStringList runs;
};

TEST_F(ProviderFormsCoreTest, ThePlaylistTestAsksTheCore) {
  const QString good = QString::fromStdString(server.url("/list.m3u"));
  EXPECT_EQ(valueOf(testM3UWithCore(ctx(), good, {})), "");
  EXPECT_EQ(valueOf(testM3UWithCore(ctx(), QString::fromStdString(server.url("/missing.m3u")), {})), "HTTP 404");
  // A closed port answers with the transport's error, not a success.
  EXPECT_NE(valueOf(testM3UWithCore(ctx(), "http://127.0.0.1:9/list.m3u", {})), "");
  // The core's own client reads it, as the sync will.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Orvel/1.0 (Native)");
}

// Test stops reading at the first channel: of a large playlist the server
// sends only the head before the core closes the connection.
TEST_F(ProviderFormsCoreTest, TestReadsOnlyTheHeadOfALargePlaylist) {
  testing_support::CannedResponse large;
  large.content_type = "audio/x-mpegurl";
  large.body = testing_support::m3u_playlist(120000);
  large.trickle_bytes = 64 * 1024;
  large.trickle_delay_ms = 10;
  server.script("/large.m3u", large);
  openM3u("Big", "/large.m3u");
  EXPECT_EQ(press("Test", "Test on "), "Test on Big worked!");
  ASSERT_EQ(server.wait_for_sent_bodies(1, 30000).size(), 1u);
  const auto bodies = bodiesOf("/large.m3u");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_LT(bodies[0].sent, bodies[0].size / 4) << "the test read the whole playlist";
}

TEST_F(ProviderFormsCoreTest, TestOfAPlaylistThatIsNoneSaysWhy) {
  const struct {
    const char* path;
    const char* toast;
  } cases[] = {
      {"/broken.m3u", "M3U did not parse, data length: 28"},
      {"/missing.m3u", "HTTP 404"},
  };
  openM3u("Broken", "/broken.m3u");
  for (const auto& c : cases) {
    (*form()->fields())[1].value = QString::fromStdString(server.url(c.path));
    EXPECT_EQ(press("Test", c.toast), c.toast) << c.path;
  }
}

// Saving writes the provider once, through the catalogue API, whose save
// queues the one sync: the other provider is neither written nor synced
// again, also not by the catalogue's restart for the changed list, and the
// playlist is downloaded whole once (the Save's own test reads only its
// head). The provider's channels then show in the catalogue.
TEST_F(ProviderFormsCoreTest, SavingOnceStoresOneRowAndSyncsOnce) {
  server.script("/old.m3u", [] {
    testing_support::CannedResponse old;
    old.content_type = "audio/x-mpegurl";
    old.body = testing_support::m3u_playlist(3);
    return old;
  }());
  catalog::ProviderDetails old;
  old.name = "Old";
  old.m3uUrl = QString::fromStdString(server.url("/old.m3u"));
  layer->service().putProvider(old);
  ASSERT_TRUE(valueOf(layer->service().saveProviders(globals(ctx()).prefs)).saved);
  listenToSyncRuns();
  valueOf(layer->startForProviders({{"Old", old}}));
  ASSERT_NE(layer->client(), nullptr);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return runs.contains("Old") && coreSyncIdle(); }, 60000))
      << runs.join(",").toStdString();
  runs.clear();
  const size_t oldDownloads = bodiesOf("/old.m3u").size();

  // Large enough to come in many pieces, so a read that stops early shows.
  testing_support::CannedResponse films;
  films.content_type = "audio/x-mpegurl";
  films.body = testing_support::m3u_playlist(6000);
  films.trickle_bytes = 16 * 1024;
  films.trickle_delay_ms = 20;
  server.script("/films.m3u", films);
  openM3u("Films", "/films.m3u");
  save();
  // A home screen's refresh then starts the catalogue again for the longer
  // list, which posts only what the core was not given yet: nothing.
  ASSERT_NE(layer->service().provider("Films"), nullptr);
  valueOf(layer->startForProviders({{"Old", old}, {"Films", layer->service().provider("Films")->providerDetail}}));
  ASSERT_TRUE(toolkit::testing::run_until([&] { return runs.contains("Films") && coreSyncIdle(); }, 60000))
      << runs.join(",").toStdString();
  EXPECT_EQ(runs.join(",").toStdString(), "Films");
  const auto rows = coreProviders();
  EXPECT_EQ(rows.keys(), (QStringList{"Films", "Old"}));
  const auto lists = bodiesOf("/films.m3u");
  ASSERT_EQ(lists.size(), 2u);  // the Save's test, then the sync
  EXPECT_LT(lists[0].sent, lists[0].size / 2);
  EXPECT_EQ(lists[1].sent, lists[1].size);
  EXPECT_EQ(bodiesOf("/old.m3u").size(), oldDownloads);

  qint64 channels = 0;
  for (int i = 0; i < 60 && channels < 6000; ++i) {
    valueOf(layer->bootstrap().preloadCatalogSummaries());
    channels = 0;
    for (const auto& c : layer->bootstrap().globalCachedCategories)
      if (c.providerName == "Films") channels += c.channelCount;
    if (channels < 6000) QTest::qWait(500);
  }
  EXPECT_EQ(channels, 6000);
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
  layer->bootstrap().initCatalogEventBridge();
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

  // The next sync shows on the page while it runs, then its end.
  const auto syncRow = [&]() -> QString {
    const auto rows = page->rows();
    if (rows.isEmpty() || rows.front().metric != "Sync") return "none";
    return rows.front().value + " | " + rows.front().details;
  };
  server.hold("get_live_streams");
  auto refreshed = page->refreshProviderData();  // ends with the sync
  // The step's text, with the bytes read so far once its transfer reports them.
  EXPECT_TRUE(toolkit::testing::run_until(
      [&] { return syncRow().startsWith("Running | Fetching live channels..."); }, 20000))
      << syncRow().toStdString();
  server.release();
  EXPECT_TRUE(toolkit::testing::run_until([&] { return syncRow() == "Done | Sync complete"; }, 60000))
      << syncRow().toStdString();
  valueOf(refreshed);
}

// The guide came in after the bootstrap last counted its coverage: the page
// shows the core's figures of now for this provider, and Refresh Data says
// what it removed and, when the core's sync of the provider has ended, that
// it ended.
TEST_F(ProviderFormsCoreTest, StatisticsCountTheProvidersGuideOfNowAndRefreshSaysWhenItEnded) {
  catalog::ProviderDetails d;
  d.name = "Panel";
  d.url = QString::fromStdString(server.base_url());
  d.username = "user";
  d.password = "s3cretPass";
  layer->service().putProvider(d);
  ASSERT_TRUE(valueOf(layer->service().saveProviders(globals(ctx()).prefs)).saved);
  valueOf(layer->startForProviders({{"Panel", d}}));
  ASSERT_NE(layer->client(), nullptr);
  qint64 withGuide = 0, total = 0;
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        const QJsonObject own = valueOf(layer->bootstrap().fetchProviderEpgDataCoverageNative())
                                    .value("providerCoverage").toObject().value("Panel").toObject();
        withGuide = own.value("channelsWithEpgData").toInteger();
        total = own.value("totalChannels").toInteger();
        return withGuide > 0;
      },
      60000));
  // What the bootstrap held from before the guide.
  layer->bootstrap().globalCachedEpgCoverage = {{"Panel", total, 0}};

  auto* page = new ProviderStatsPage(ctx(), "Panel");
  ctx().navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kProviderStatsRoute});
  ASSERT_TRUE(toolkit::testing::run_until([&] { return page->stats().has_value(); }, 30000));
  EXPECT_EQ(page->stats()->channelsWithEpg, withGuide);
  EXPECT_EQ(page->stats()->totalChannels, total);
  EXPECT_EQ(page->stats()->channelsWithEpgId, total);  // every fixture channel names its guide id

  auto toasted = [&](const QString& prefix) {
    for (const QString& t : ctx().toasts().texts())
      if (t.startsWith(prefix)) return true;
    return false;
  };
  valueOf(page->refreshProviderData(), 90000);
  const QStringList texts = ctx().toasts().texts();
  EXPECT_TRUE(toasted("Provider cache cleared: ")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains("Provider data refreshed")) << texts.join(" | ").toStdString();
  EXPECT_FALSE(toasted("Failed to refresh data")) << texts.join(" | ").toStdString();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return page->stats().has_value(); }, 30000));
  EXPECT_EQ(page->stats()->channelsWithEpg, withGuide);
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
