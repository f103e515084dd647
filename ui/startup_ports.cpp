// The start-up's bindings to the real program: the window's globals and
// services, the host bridge, the core's key slots and the background worker.
#include <QFile>
#include <QStandardPaths>

#include "globals.h"
#include "main.h"
#include "native_app_communication.h"
#include "startup.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

// A database file that exists and still starts with SQLite's plain header.
bool isPlainSqliteFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(16);
  // The header is 15 characters and a NUL byte. The explicit length keeps that NUL in the
  // comparison, and a file shorter than 16 bytes is not taken for a database.
  return head.size() == 16 && head == QByteArray("SQLite format 3\0", 16);
}

}  // namespace

// The returned functions hold plain pointers to the window's globals and host, so they must not be
// called after `main` or its context is gone.
StartupPorts AppStartup::defaultPorts(AppMain& main) {
  toolkit::WindowContext* context = &main.context();
  Globals* g = &globals(*context);
  StartupPorts ports;
  // Opens the preferences once and keeps an already opened set. Until this has run, the reading
  // ports below answer std::nullopt and setPrefString answers false.
  ports.getPreferences = [g] {
    if (!g->prefs) g->prefs = Preferences::open(Preferences::defaultPath());
  };
  ports.prefString = [g](const QString& key) -> std::optional<QString> {
    return g->prefs ? g->prefs->getString(key) : std::nullopt;
  };
  ports.prefBool = [g](const QString& key) -> std::optional<bool> {
    return g->prefs ? g->prefs->getBool(key) : std::nullopt;
  };
  ports.setPrefString = [g](const QString& key, const QString& value) {
    return g->prefs ? g->prefs->setString(key, value) : toolkit::Future<bool>::ready(false);
  };
  ports.preferredCacheBasePath = [] {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Orvel");
  };
  ports.setDebugFps = [g](bool on) { g->setDebugFPS(on); };
  ports.initPlaybackService = [g] {
    // isLiveStream is read only after initialize() has completed, so the caller gets the value as
    // it stands after loading.
    return g->playbackService().initialize(g->prefs).map(
        [g](const toolkit::Done&) { return g->playbackService().isLiveStream; });
  };
  ports.initAppConfigService = [g] { return g->appConfigService().initialize(g->prefs); };
  ports.allowPiP = [g] { return g->allowPiP(); };
  ports.webServerPassword = [g] { return g->webServerPassword(); };

  NativeAppCommunication* host = &main.host();
  ports.databaseKey = [host] { return host->getDatabaseEncryptionKey(); };
  ports.setCoreKey = [](const std::vector<uint8_t>& key) {
    zenthra::Zenthra::ensureInitialized();
    // The core answers 0 for success, which becomes true here. ensureInitialized() comes first
    // because the call goes through the bindings.
    return zenthra::Zenthra::bindings()->catalog_set_encryption_key(key.data(), key.size()) == 0;
  };
  ports.isPlainDatabase = [](const QString& path) { return isPlainSqliteFile(path); };
  ports.migrateDatabase = [](const QString& path) { return zenthra::Zenthra::migrateDatabase(path); };

  ports.publishStoreState = [g](bool ready, const QString& error) {
    // The error is set before the ready flag, so a listener woken by the flag reads the error that
    // belongs to the same state; success clears an older error.
    g->nativeStoreError.setValue(ready ? std::nullopt : std::optional<QString>(error));
    g->nativeStoreReady.setValue(ready);
  };
  return ports;
}

}  // namespace app
