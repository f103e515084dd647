// The drawer's parts against the real core: the window's worker and stores
// in a private folder, its local server on a loopback port, the fixture
// catalogue's panel as the provider. Provider lines come from the core's
// summaries and coverage, the drawer's guide refresh starts a forced sync,
// and the console's passcode reaches both of the core's keys.
#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/window_port_fills.h"
#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "catalog_fixture.h"
#include "fixture_media.h"
#include "drawer/cache_files.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_menu_model.h"
#include "drawer/provider_status.h"
#include "drawer/right_drawer_view.h"
#include "images/image_disk_cache.h"
#include "services/http_globals.h"
#include "services/local_proxy_media.h"
#include "services/local_vod_proxy_manager.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "support/command_run.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "ui_support/expect_future.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "worker/native_worker.h"
#include "zenthra/http_client.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/sync_engine.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

using testing::valueOf;

class DrawerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(dir));
    window = std::make_unique<toolkit::testing::UiTestWindow>();
    toolkit::WindowContext& ctx = window->context();
    fillScreenPorts(ctx);
    Globals& g = globals(ctx);
    ASSERT_NO_FATAL_FAILURE(testing::openWindowStores(ctx, dir));
    NativeWorker& worker = NativeWorker::instance(ctx);
    AppConfigService& config = g.appConfigService();
    config.setSettingsDatabase(std::make_shared<WorkerSettingsDatabase>(worker));
    valueOf(config.initialize(g.prefs));
  }
  void TearDown() override {
    if (window) valueOf(LocalVodProxyManager::instance(window->context()).dispose());
    window.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }

  // The panel synced through the window's catalogue layer.
  catalog::CatalogWindow& synced() {
    toolkit::WindowContext& ctx = window->context();
    catalog::CatalogWindow& layer = catalog::CatalogWindow::of(ctx);
    valueOf(layer.service().initialize(globals(ctx).prefs));
    catalog::ProviderDetails d;
    d.name = "Fixture Panel";
    d.url = QString::fromStdString(fixture.panel().url);
    d.username = QString::fromStdString(fixture.panel().username);
    d.password = QString::fromStdString(fixture.panel().password);
    layer.service().putProvider(d);
    valueOf(layer.service().saveProviderDetails(globals(ctx).prefs));
    QStringList phases;
    auto sub = layer.bootstrap().catalogPhaseStream().subscribe(nullptr, [&](const QString& p) { phases << p; });
    valueOf(layer.startForProviders({{"Fixture Panel", d}}));
    EXPECT_NE(layer.client(), nullptr);
    layer.bootstrap().initCatalogEventBridge();
    EXPECT_TRUE(toolkit::testing::run_until([&] { return phases.contains("coreReady"); }, 120000))
        << phases.join(",").toStdString();
    valueOf(layer.bootstrap().preloadCatalogSummaries());
    return layer;
  }
  int port() { return valueOf(LocalVodProxyManager::instance(window->context()).ensureProxy()); }
  // The token a sign-in with `code` gets; empty when refused (a wrong code
  // is answered 200 with success false, as the console page reads it).
  QString signIn(const QString& code) {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/auth").arg(port()));
    const auto response = valueOf(window->context().rest().post(
        url, QJsonDocument(QJsonObject{{"code", code}}).toJson(), {{"Content-Type", "application/json"}}));
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    if (response.status != 200 || !body.value("success").toBool()) return {};
    return body.value("token").toString();
  }
  // The status of a protected request with `token` from 127.0.0.2, as another
  // device on the network would send it.
  int statusFromAnotherDevice(const QString& token) {
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(QStringLiteral("127.0.0.2")))) return -1;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port()));
    if (!socket.waitForConnected(10000)) return -1;
    socket.write(QStringLiteral("GET /api/v1/sync/status HTTP/1.1\r\nHost: 192.168.1.20:%1\r\n"
                                "Authorization: Bearer %2\r\nConnection: close\r\n\r\n")
                     .arg(port())
                     .arg(token)
                     .toUtf8());
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000)) answer += socket.readAll();
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    return status.size() >= 2 ? status[1].toInt() : -1;
  }

  QTemporaryDir dir;
  catalog_fixture::CatalogFixture fixture;
  std::unique_ptr<toolkit::testing::UiTestWindow> window;
};

TEST_F(DrawerCoreTest, ProviderLinesComeFromTheCoresSummariesAndCoverage) {
  synced();
  toolkit::WindowContext& ctx = window->context();
  LV& lv = ctx.service<LV>();
  const std::vector<MenuItemData> items = lv.getRightMenuItems();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[1].label, "Fixture Panel\n   Channels:300\n   Movies:60\n   Series:12\n   Guide:300")
      << qPrintable(items[1].label);

  ProviderStatusSources sources;
  sources.bootstrap = [&lv] { return lv.sources().bootstrap(); };
  sources.hasClient = [&lv] { return lv.sources().hasClient(); };
  sources.hasProvider = [&lv](const QString& name) { return lv.hasProvider(name); };
  ProviderStatusModel status(ctx.clock(), sources, [] {});
  status.start();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return status.coverage().contains("Fixture Panel"); }, 30000));
  EXPECT_EQ(status.coverage().value("Fixture Panel").value("totalChannels"), 300);
  EXPECT_TRUE(status._buildProviderStatus("Fixture Panel").startsWith("EPG: "))
      << status._buildProviderStatus("Fixture Panel").toStdString();
}

// Run after another test of this process: the second window's sync runs on
// an engine over its own stores, not the closed window's.
TEST_F(DrawerCoreTest, TheGuideRefreshStartsAForcedSync) {
  synced();
  toolkit::WindowContext& ctx = window->context();
  const QUrl status(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port()));
  auto running = [&] {
    return QJsonDocument::fromJson(valueOf(ctx.rest().get(status)).body).object().value("is_running").toBool();
  };
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !running(); }, 120000));
  const size_t before = fixture.count("Fixture Panel", "get_live_streams");
  DrawerEnvironment& env = ctx.service<DrawerEnvironment>();
  EXPECT_EQ(valueOf(env.startForcedSync()), SyncStart::started);
  // A forced sync fetches the panel again.
  EXPECT_TRUE(toolkit::testing::run_until(
      [&] { return fixture.count("Fixture Panel", "get_live_streams") > before; }, 120000));
}

// "Clear All Caches" while the sync of a provider just saved runs: the
// core used to refuse the forced sync (409) and the toast still said the
// providers reload, so only the running one was fetched again. Now every
// enabled provider is asked for its lists again once that sync ends, the
// disabled one is not, and the toast says so. The running sync's list, half
// written, is left to it (deleting it failed that sync).
TEST_F(DrawerCoreTest, ClearAllCachesDuringASyncReloadsEveryEnabledProviderAfterIt) {
  synced();
  toolkit::WindowContext& ctx = window->context();
  const QString api = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port());
  auto idle = [&] {
    return !QJsonDocument::fromJson(valueOf(ctx.rest().get(QUrl(api + "/sync/status"))).body)
                .object()
                .value("is_running")
                .toBool();
  };
  ASSERT_TRUE(toolkit::testing::run_until(idle, 120000));
  auto save = [&](const QJsonObject& provider) {
    const auto answer = valueOf(ctx.rest().post(QUrl(api + "/providers"), QJsonDocument(provider).toJson(),
                                                {{"Content-Type", "application/json"}}));
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
  };
  const auto& second = fixture.second_panel();
  save({{"name", "Second Off"}, {"type", "xtream"}, {"url", QString::fromStdString(second.url)},
        {"username", QString::fromStdString(second.username)},
        {"password", QString::fromStdString(second.password)}, {"enabled", false}});
  // The playlist's own sync (the save starts it) waits at its list.
  testing_support::FakeCatalogServer& playlist = fixture.server("Fixture Playlist");
  playlist.hold("/playlist.m3u");
  save({{"name", "Playlist"}, {"type", "m3u"}, {"m3u_url", QString::fromStdString(fixture.playlist().m3u_url)}});
  ASSERT_TRUE(playlist.wait_until_held(60000));
  const size_t panelLists = fixture.count("Fixture Panel", "get_live_streams");
  const size_t secondLists = fixture.count("Fixture Second Panel", "get_live_streams");

  RightDrawerView drawer(ctx, [] {}, [] {});
  for (const MenuItemData& item : drawer._buildCacheManagementSubmenu()) {
    if (item.label == "Clear All Caches") item.onTap();
  }
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] { return ctx.toasts().texts().contains("All caches cleared. Reloading providers and guide..."); }, 30000))
      << ctx.toasts().texts().join("|").toStdString();
  EXPECT_FALSE(idle()) << "the playlist's sync ended before it was released";
  playlist.release();
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] { return fixture.count("Fixture Panel", "get_live_streams") > panelLists; }, 120000))
      << "the panel was not reloaded";
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] { return fixture.count("Fixture Playlist", "/playlist.m3u") >= 2; }, 120000))
      << "the playlist was fetched once: only the running sync ran";
  ASSERT_TRUE(toolkit::testing::run_until(idle, 120000));
  EXPECT_EQ(fixture.count("Fixture Second Panel", "get_live_streams"), secondLists) << "the disabled one was synced";
  // The running sync's list, still being written, was not deleted under it.
  EXPECT_TRUE(ctx.toasts().texts().filter("download failed").isEmpty()) << ctx.toasts().texts().join("|").toStdString();
  // The next tool still works.
  for (const MenuItemData& item : drawer._buildCacheManagementSubmenu()) {
    if (item.label == "Clear Image Cache") item.onTap();
  }
  EXPECT_TRUE(toolkit::testing::run_until([&] { return ctx.toasts().texts().contains("Image Cache Cleared."); }, 30000));
}

// Bytes `range` ("first-last") of `url` as a player asks for them; empty on
// failure.
std::string ranged(const QString& url, const char* range) {
  const auto run = testing_support::run_command(std::string("curl -sf --max-time 20 -r ") + range + " '" +
                                                url.toStdString() + "'");
  return run.status == 0 ? run.output : std::string();
}

// The files below `folder`, links not followed.
QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

TEST_F(DrawerCoreTest, ClearingTheImageOrAllCachesDeletesWhatTheCachesKeepOnDisk) {
  toolkit::WindowContext& ctx = window->context();
  std::shared_ptr<Preferences> prefs = globals(ctx).prefs;
  const QString base = cacheBasePathFromPrefs([prefs](const QString& key) { return prefs->getString(key); });
  const QString bodies = nativeHttpCacheDirFromBase(base).value_or(QString());
  ASSERT_FALSE(bodies.isEmpty());
  openGlobalHttpCache(nativeHttpCacheDbPathFromBase(base).value_or(QString()), bodies);
  const std::shared_ptr<toolkit::ImageDiskCache> images = toolkit::WindowContext::sharedImageDisk();
  ASSERT_TRUE(images->directory().startsWith(dir.path())) << images->directory().toStdString();
  RightDrawerView drawer(ctx, [] {}, [] {});

  const struct {
    const char* entry;
    const char* toast;
  } cases[] = {
      {"Clear Image Cache", "Image Cache Cleared."},
      // No catalogue client runs here, so nothing is reloaded and the toast
      // does not say so.
      {"Clear All Caches", "All caches cleared."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // A real answer through the core's cache: its row and its body file.
    const auto answer = globalHttpClient()->getBlocking(QString::fromStdString(fixture.playlist().m3u_url));
    ASSERT_TRUE(answer.succeeded()) << answer.statusCode;
    ASSERT_FALSE(filesBelow(bodies).isEmpty()) << "the playlist's body was not kept";
    images->write("http://127.0.0.1:9/logo.png", QByteArray("png bytes"));
    ASSERT_TRUE(images->read("http://127.0.0.1:9/logo.png"));

    for (const MenuItemData& item : drawer._buildCacheManagementSubmenu()) {
      if (item.label == c.entry) item.onTap();
    }
    ASSERT_TRUE(toolkit::testing::run_until([&] { return ctx.toasts().texts().contains(c.toast); }, 30000))
        << ctx.toasts().texts().join("|").toStdString();
    EXPECT_EQ(filesBelow(bodies), QStringList()) << "the HTTP cache's body files stay";
    EXPECT_EQ(filesBelow(images->directory()), QStringList()) << "the image store's files stay";
    EXPECT_FALSE(images->read("http://127.0.0.1:9/logo.png"));
  }
}

// A movie played through the running local proxy leaves its chunks below
// "vod_cache" and in the proxy's index. Both tools that clear everything take
// them, the message counts them, and the proxy serves the movie again from
// upstream (a chunk it still believed it held would be read from a deleted
// file).
TEST_F(DrawerCoreTest, TheAllCacheToolsEmptyTheRunningProxysMovieCache) {
  toolkit::WindowContext& ctx = window->context();
  LocalVodProxyManager& local = LocalVodProxyManager::instance(ctx);
  port();
  std::shared_ptr<Preferences> prefs = globals(ctx).prefs;
  const QString movies =
      vodProxyCacheDirFromBase(cacheBasePathFromPrefs([prefs](const QString& key) { return prefs->getString(key); }))
          .value_or(QString());
  ASSERT_TRUE(movies.startsWith(dir.path())) << movies.toStdString();
  const QString origin = QString::fromStdString(fixture.media_url(catalog_fixture::FixtureMedia::movie_name()));
  const std::string expected = ranged(origin, "2000-2999");
  ASSERT_EQ(expected.size(), 1000u);
  RightDrawerView drawer(ctx, [] {}, [] {});

  const struct {
    const char* entry;
    bool countsFiles;  // else the toast of a sync that could not start
  } cases[] = {{"Clear All Cache Files", true}, {"Clear All Caches", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto media = valueOf(local.prepareForPlayback(std::nullopt, MediaType::mp4, origin));
    ASSERT_TRUE(media.has_value());
    ASSERT_EQ(ranged(media->localUrl, "2000-2999"), expected);
    valueOf(local.primeInitialSeek(media->mediaId, 1000));  // the resume area is kept as chunks
    const auto before = valueOf(local.cacheSnapshotFor(media->mediaId));
    ASSERT_TRUE(before.has_value() && before->totalCachedBytes() > 0);
    const CacheFilesFreed held = countFilesBelow({movies});
    ASSERT_GT(held.files, 0) << "no chunk file was kept";

    const QString toast = c.countsFiles ? cacheFilesFreedText(held) : QString("All caches cleared.");
    for (const MenuItemData& item : drawer._buildCacheManagementSubmenu()) {
      if (item.label == c.entry) item.onTap();
    }
    ASSERT_TRUE(toolkit::testing::run_until([&] { return ctx.toasts().texts().contains(toast); }, 30000))
        << toast.toStdString() << " not in " << ctx.toasts().texts().join("|").toStdString();
    EXPECT_EQ(filesBelow(movies), QStringList()) << "the movie cache's files stay";
    const auto after = valueOf(local.cacheSnapshotFor(media->mediaId));
    EXPECT_TRUE(!after.has_value() || after->totalCachedBytes() == 0) << "the proxy's index still names them";
    EXPECT_EQ(ranged(media->localUrl, "2000-2999"), expected) << "served again after the clearing";
  }
}

// Every tool of Cache Management as a user meets it, with the catalogue
// synced: each cache filled (an HTTP answer's body, an image, a movie's
// chunks through the running proxy, the sync's own answers), the tool
// chosen, its message, and the bytes on disk of each cache before and after,
// printed for the record.
TEST_F(DrawerCoreTest, EachCacheToolRemovesWhatItsNameSaysAndItsMessageSaysIt) {
  synced();
  toolkit::WindowContext& ctx = window->context();
  LocalVodProxyManager& local = LocalVodProxyManager::instance(ctx);
  std::shared_ptr<Preferences> prefs = globals(ctx).prefs;
  const QString base = cacheBasePathFromPrefs([prefs](const QString& key) { return prefs->getString(key); });
  openGlobalHttpCache(nativeHttpCacheDbPathFromBase(base).value_or(QString()),
                      nativeHttpCacheDirFromBase(base).value_or(QString()));
  const std::shared_ptr<toolkit::ImageDiskCache> images = toolkit::WindowContext::sharedImageDisk();
  const QString content =
      nativeContentDbPathFromPrefs([prefs](const QString& key) { return prefs->getString(key); }).value_or(QString());
  const QStringList folders{nativeHttpCacheDirFromBase(base).value_or(QString()), images->directory(),
                            vodProxyCacheDirFromBase(base).value_or(QString()),
                            zenthra::NativeSyncEngine::httpCacheBodyFolderOf(content)};
  for (const QString& folder : folders) ASSERT_TRUE(folder.startsWith(dir.path())) << folder.toStdString();
  const QUrl status(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port()));
  auto idle = [&] {
    return !QJsonDocument::fromJson(valueOf(ctx.rest().get(status)).body).object().value("is_running").toBool();
  };
  const QString origin = QString::fromStdString(fixture.media_url(catalog_fixture::FixtureMedia::movie_name()));
  RightDrawerView drawer(ctx, [] {}, [] {});

  // Which caches each tool empties: the window's HTTP bodies, images, movie
  // chunks, the sync engine's HTTP bodies (a tool that starts a sync fills
  // that one again at once, so it is checked only where none starts).
  const struct {
    const char* entry;
    bool http, images, movies, sync;
  } cases[] = {{"Clear EPG Cache", false, false, false, false},
               {"Clear Image Cache", true, true, false, false},
               {"Clear All Caches", true, true, true, false},
               {"Clear All Cache Files", true, true, true, true},
               {"Refresh Cache (Force Redownload)", false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(toolkit::testing::run_until(idle, 120000)) << "a sync still runs";
    ASSERT_TRUE(globalHttpClient()->getBlocking(QString::fromStdString(fixture.playlist().m3u_url)).succeeded());
    images->write("http://127.0.0.1:9/logo.png", QByteArray(2048, 'p'));
    const auto media = valueOf(local.prepareForPlayback(std::nullopt, MediaType::mp4, origin));
    ASSERT_TRUE(media.has_value());
    ASSERT_EQ(ranged(media->localUrl, "0-99999").size(), 100000u);
    valueOf(local.primeInitialSeek(media->mediaId, 1000));
    std::vector<CacheFilesFreed> before;
    for (const QString& folder : folders) before.push_back(countFilesBelow({folder}));
    ASSERT_GT(before[2].files, 0) << "no movie chunk was kept";
    if (c.sync) {
      ASSERT_GT(before[3].files, 0) << "the sync kept none of the panel's answers";
    }

    const QStringList toastsBefore = ctx.toasts().texts();
    for (const MenuItemData& item : drawer._buildCacheManagementSubmenu()) {
      if (item.label == c.entry) item.onTap();
    }
    // Its last message: the first toast of two-step tools says it starts.
    QString message;
    ASSERT_TRUE(toolkit::testing::run_until([&] {
      const QStringList now = ctx.toasts().texts();
      for (const QString& text : now) {
        if (!toastsBefore.contains(text) && text != "Force refreshing all data...") message = text;
      }
      return !message.isEmpty();
    }, 30000)) << ctx.toasts().texts().join("|").toStdString();
    std::vector<CacheFilesFreed> after;
    for (const QString& folder : folders) after.push_back(countFilesBelow({folder}));
    std::cout << "[cache tool] " << c.entry << ": \"" << message.toStdString() << "\"";
    const char* names[] = {"http_cache", "images", "vod_cache", "sync http_cache"};
    for (size_t i = 0; i < 4; ++i) {
      std::cout << "; " << names[i] << " " << before[i].bytes << " B (" << before[i].files << " files) -> "
                << after[i].bytes << " B (" << after[i].files << " files)";
    }
    std::cout << std::endl;
    const bool empties[] = {c.http, c.images, c.movies, c.sync};
    for (size_t i = 0; i < 4; ++i) {
      if (empties[i]) {
        EXPECT_EQ(after[i].files, 0) << names[i];
      } else if (i == 1 || i == 2) {
        // A tool that does not name a cache leaves it as it was.
        EXPECT_EQ(after[i].bytes, before[i].bytes) << names[i];
      }
    }
    if (QString(c.entry) == "Clear All Cache Files") {
      CacheFilesFreed all;
      for (const auto& held : before) all = {all.files + held.files, all.bytes + held.bytes};
      EXPECT_EQ(message, cacheFilesFreedText(all));
    }
    window->clock().advance(toolkit::Millis(6000));  // the toasts go, so the next message is told apart
    ASSERT_TRUE(toolkit::testing::run_until([&] { return ctx.toasts().texts().isEmpty(); }, 10000));
  }
}

TEST_F(DrawerCoreTest, ThePasscodeReachesBothCoreKeysAndAChangeEndsTheOldOne) {
  toolkit::WindowContext& ctx = window->context();
  AppConfigService& config = globals(ctx).appConfigService();
  WorkerSettingsDatabase core(NativeWorker::instance(ctx));
  // Waits on the core's settings, so that no failed sign-in is spent (the
  // core limits them per peer).
  auto held = [&](const QString& code) {
    return toolkit::testing::run_until([&] {
      return valueOf(core.get("web_server_password", "")) == code && valueOf(core.get("webServerPassword", "")) == code;
    }, 30000);
  };
  config.setWebServerPassword("ab12");
  ASSERT_TRUE(held("ab12"));
  const QString first = signIn("ab12");
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(statusFromAnotherDevice(first), 200);
  EXPECT_EQ(statusFromAnotherDevice("wrongtoken123456"), 401);

  config.setWebServerPassword("cd34");
  ASSERT_TRUE(held("cd34"));
  EXPECT_EQ(signIn("ab12"), QString());
  // The token of the old code ends with it.
  EXPECT_EQ(statusFromAnotherDevice(first), 401);
  const QString second = signIn("cd34");
  ASSERT_FALSE(second.isEmpty());
  EXPECT_EQ(statusFromAnotherDevice(second), 200);
}

}  // namespace
}  // namespace app
