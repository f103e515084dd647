// The start-up's bindings to the real program: the window's globals and
// services, the host bridge, the core's key slots and the background worker.
#include <QFile>
#include <QStandardPaths>

#include "app/main.h"
#include "app/startup/startup.h"
#include "catalog/catalog_window.h"
#include "plex/plex_integration.h"
#include "services/http_globals.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/worker_settings_database.h"
#include "state/globals.h"
#include "utils/db_paths.h"
#include "utils/error_hooks.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/m3u_entry.h"
#include "zenthra/zenthra.h"

// Last: it brings app::catalog, which hides the core's catalog:: names above.
#include "playback/video_control.h"

namespace app {
namespace {

// A database file that exists and still starts with SQLite's plain header.
bool isPlainSqliteFile(const QString& path) {
  QFile file(path);
  // A missing or unreadable file counts as not plain, the same answer as for a file with another
  // header.
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(16);
  // The explicit length of 16 takes in the closing zero byte, which a plain C string conversion
  // would drop. A file shorter than 16 bytes, an empty one included, fails the size test.
  return head.size() == 16 && head == QByteArray("SQLite format 3\0", 16);
}

}  // namespace

// Fills the table of functions through which the start-up reaches the program. Most closures hold
// raw pointers to the window's context, globals and services, so the table must not be used after
// those are gone. Preferences are looked up through the globals at each call, which lets the table
// be built before they are open.
StartupPorts AppStartup::defaultPorts(AppMain& main) {
  toolkit::WindowContext* context = &main.context();
  Globals* g = &globals(*context);
  StartupPorts ports;
  ports.getPreferences = [g] {
    // Opens once: with preferences in place a further call does nothing, while after a failed
    // attempt the pointer is still null and the next call tries again.
    if (!g->prefs) g->prefs = Preferences::open(Preferences::defaultPath());
  };
  ports.prefString = [g](const QString& key) -> std::optional<QString> {
    // Before the preferences are open a read looks just like a key that was never stored.
    return g->prefs ? g->prefs->getString(key) : std::nullopt;
  };
  ports.prefBool = [g](const QString& key) -> std::optional<bool> {
    return g->prefs ? g->prefs->getBool(key) : std::nullopt;
  };
  ports.setPrefString = [g](const QString& key, const QString& value) {
    // With no preferences open there is nothing to write to, so the caller gets a finished future
    // holding false.
    return g->prefs ? g->prefs->setString(key, value) : toolkit::Future<bool>::ready(false);
  };
  ports.preferredCacheBasePath = [] { return preferredCacheBasePath(); };
  ports.setDebugFps = [g](bool on) { g->setDebugFPS(on); };
  ports.setIsWindows = [g](bool on) { g->setIsWindows(on); };
  ports.setHdhomerunMap = [g](const QVariantMap& map) { g->hdhomerunMap = QJsonObject::fromVariantMap(map); };
  ports.initPlaybackService = [g] {
    return g->playbackService().initialize(g->prefs).map(
        [g](const toolkit::Done&) { return g->playbackService().isLiveStream; });
  };
  ports.initAppConfigService = [g] {
    return g->appConfigService().initialize(g->prefs).map([g](const Done&) {
      // The error hooks forward to the core's error log only while the user allows it.
      setErrorReportingEnabled(g->errorReportingEnabled());
      // The call above covers the value at start; this listener follows later changes. The service
      // is its own guard object, which ties the listener to the service's lifetime.
      g->appConfigService().addListener(&g->appConfigService(),
                                        [g] { setErrorReportingEnabled(g->errorReportingEnabled()); });
      return Done{};
    });
  };
  ports.allowPiP = [g] { return g->allowPiP(); };
  ports.webServerPassword = [g] { return g->webServerPassword(); };

  NativeAppCommunication* host = &main.host();
  ports.databaseKey = [host] { return host->getDatabaseEncryptionKey(); };
  ports.setCoreKey = [](const std::vector<uint8_t>& key) {
    // Must come before bindings() is used. The core answers 0 for success, which the port turns
    // into true.
    zenthra::Zenthra::ensureInitialized();
    return zenthra::Zenthra::bindings()->catalog_set_encryption_key(key.data(), key.size()) == 0;
  };
  ports.isPlainDatabase = [](const QString& path) { return isPlainSqliteFile(path); };
  ports.migrateDatabase = [](const QString& path) { return zenthra::Zenthra::migrateDatabase(path); };

  // The argument is ignored: the base folder comes from the preferences. The lookup shares
  // ownership of them, so they stay alive while the paths are built.
  ports.storePaths = [g](const QString&) {
    std::shared_ptr<Preferences> prefs = g->prefs;
    const PreferenceLookup lookup = [prefs](const QString& key) -> std::optional<QString> {
      return prefs ? prefs->getString(key) : std::nullopt;
    };
    const QString base = cacheBasePathFromPrefs(lookup);
    QJsonObject paths;
    // A blank base gives an empty object rather than a partly filled one, even though the settings
    // and history paths do not depend on it.
    if (base.trimmed().isEmpty()) return paths;
    // A path that cannot be derived is stored as an empty string, so its key is still present.
    paths.insert("epgDbPath", nativeEpgDbPathFromBase(base).value_or(QString()));
    paths.insert("contentDbPath", nativeContentDbPathFromPrefs(lookup).value_or(QString()));
    paths.insert("settingsDbPath", nativeSettingsDbPathFromSupportDir(applicationSupportDir()).value_or(QString()));
    paths.insert("historyDbPath", documentsDir() + QStringLiteral("/history.sqlite"));
    paths.insert("httpCacheDbPath", nativeHttpCacheDbPathFromBase(base).value_or(QString()));
    paths.insert("httpCacheDir", nativeHttpCacheDirFromBase(base).value_or(QString()));
    return paths;
  };
  ports.prepareDatabaseFolder = [](const QString& dbPath) { return ensurePrivateDatabaseFile(dbPath); };
  ports.openHttpCache = [](const QString& dbPath, const QString& bodyDir) {
    // The body folder is prepared before the cache that will use it is opened.
    ensurePrivateFolder(bodyDir);
    openGlobalHttpCache(dbPath, bodyDir);
  };
  NativeWorker* worker = &NativeWorker::instance(*context);
  ports.initWorker = [worker] { return worker->initialize(); };
  ports.initStores = [worker](const QJsonObject& paths) {
    // Callers only need to know that the stores were opened, so the worker's reply is dropped.
    return worker->execute(NativeWorkerAction::initStores, paths.toVariantMap()).map([](const QVariant&) {
      return Done{};
    });
  };
  ports.publishStoreState = [g, worker](bool ready, const QString& error) {
    // The settings database first: readiness pushes the current settings to it.
    if (ready) g->appConfigService().setSettingsDatabase(std::make_shared<WorkerSettingsDatabase>(*worker));
    // The error is set before the ready flag, so whoever reacts to the flag already finds the
    // matching error, or none on success.
    g->nativeStoreError.setValue(ready ? std::nullopt : std::optional<QString>(error));
    g->nativeStoreReady.setValue(ready);
  };
  LocalVodProxyManager* proxy = &LocalVodProxyManager::instance(*context);
  ports.warmUpProxy = [proxy] { proxy->warmUpProxy(); };
  ports.ensureProxy = [proxy] { return proxy->ensureProxy(); };
  ports.enableIptvLogging = [proxy] { return proxy->setIptvLoggingEnabled(); };
  // Shared ownership keeps the thumbnail worker alive for as long as a copy of the port exists;
  // nothing else here holds it.
  auto thumbnails = std::make_shared<zenthra::VodThumbnailWorker>();
  ports.initThumbnailWorker = [thumbnails] {
    thumbnails->initialize();
    return toolkit::Future<Done>::ready({});
  };
  ports.restorePlayback = [context] {
    // What played may be Plex's: its playback hooks are in before the
    // restore looks for them (the home shell, which plugs them in too,
    // comes later now).
    usePlexIntegration(*context);
    return VideoControl::of(*context).restoreAtStart();
  };
  catalog::CatalogWindow& catalogWindow = catalog::CatalogWindow::of(*context);
  catalogWindow.fillPorts(ports.catalog);
  catalogWindow.setBackgroundLoading([context] {
    // The start-up is looked up when the catalogue asks, not captured, because there may be none
    // at that moment; the request then does nothing.
    if (AppStartup* startup = AppStartup::of(*context)) startup->startBackgroundLoading();
  });
  return ports;
}

}  // namespace app
