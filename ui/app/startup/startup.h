#pragma once
// The start-up of one window (`AppStartup`): the steps the entry runs while
// the loading screen shows, and the catalogue's background loading that
// keeps running after it.
//
// Every line of the start-up begins with the numbered prefix
// "STARTUP: <n> - (T+<ms>ms, D+<ms>ms) - " (T since the first prefixed line,
// D since the previous one). Each step catches its own failures and lets the
// sequence go on; only the preferences (three attempts, 200 ms and 400 ms
// apart) can stop it. Before any store opens, the database key is fetched
// from the host and handed to the core, and plain databases left by earlier
// runs are migrated to encrypted ones; without a key the stores stay plain
// and the log says so.
//
// The outside world is reached through `StartupPorts`, so tests can fail,
// stall or count each dependency; `AppStartup::defaultPorts` binds the real
// services of the window. Owned by the window's AppMain, which must outlive
// it; GUI-thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "future/future.h"
#include "notify/change_notifier.h"
#include "ports/catalog_ports.h"
#include "utils/async_steps.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class AppMain;

// What the start-up needs of the rest of the program.
struct StartupPorts {
  CatalogPorts catalog;
  // The process's preferences store (raises when it cannot be had).
  std::function<void()> getPreferences;
  std::function<std::optional<QString>(const QString& key)> prefString;
  std::function<std::optional<bool>(const QString& key)> prefBool;
  std::function<toolkit::Future<bool>(const QString& key, const QString& value)> setPrefString;
  // Where caches go on a first start ("cache_base_path").
  std::function<QString()> preferredCacheBasePath;
  std::function<void(bool)> setDebugFps;
  std::function<void(bool)> setIsWindows;
  std::function<void(const QVariantMap&)> setHdhomerunMap;

  std::function<toolkit::Future<bool>()> initPlaybackService;  // value: the restored live flag
  std::function<toolkit::Future<Done>()> initAppConfigService;

  // The host's database key (raw bytes) and the core's key slots.
  std::function<toolkit::Future<std::vector<uint8_t>>()> databaseKey;
  std::function<bool(const std::vector<uint8_t>&)> setCoreKey;           // true when the core took it
  std::function<bool(const QString& path)> isPlainDatabase;               // exists and is plain SQLite
  std::function<bool(const QString& path)> migrateDatabase;               // to encrypted, with the key
  // Runs blocking work off the GUI thread (null: on the binding's pool).
  std::function<toolkit::Future<std::vector<bool>>(std::function<std::vector<bool>()>)> offGui;

  // The store paths from the stored base path (any may be empty).
  std::function<QJsonObject(const QString& base)> storePaths;
  std::function<bool(const QString& dbPath)> prepareDatabaseFolder;
  std::function<toolkit::Future<Done>()> initWorker;
  std::function<toolkit::Future<Done>(const QJsonObject& paths)> initStores;
  std::function<void(const QString& dbPath, const QString& bodyDir)> openHttpCache;  // raises on failure
  std::function<void(bool ready, const QString& error)> publishStoreState;

  std::function<void()> warmUpProxy;
  std::function<toolkit::Future<Done>()> initThumbnailWorker;
  std::function<QString()> webServerPassword;
  std::function<toolkit::Future<int>()> ensureProxy;  // value: the local server's port
  std::function<bool()> allowPiP;
  std::function<toolkit::Future<Done>()> enableIptvLogging;
  // Begins the restore of what played when the program was last closed
  // (value: whether a playback started); null: there is nothing to restore.
  std::function<toolkit::Future<bool>()> restorePlayback;
};

class AppStartup {
 public:
  static constexpr int kPreferenceAttempts = 3;
  static constexpr toolkit::Millis kPlatformDelay{100};
  static constexpr toolkit::Millis kWebServerAutoStartDelay{3000};

  AppStartup(AppMain& main, StartupPorts ports);
  explicit AppStartup(AppMain& main);
  ~AppStartup();

  // The entry's background body: window role, `initializeApp`, the
  // loading messages. Fails when `initializeApp` fails.
  toolkit::Future<Done> runBackgroundInitialization();
  toolkit::Future<Done> initializeApp();
  toolkit::Future<Done> loadSharedPreferences();
  toolkit::Future<Done> loadPlaybackState();
  toolkit::Future<Done> loadAppConfigState();
  toolkit::Future<Done> applyDatabaseKey();
  toolkit::Future<Done> initNativeStores();
  toolkit::Future<Done> loadCatalogState();
  // Begins the playback restore without waiting for it.
  void startPlaybackRestore();
  // Starts (or, when the enabled providers changed by value, restarts) the
  // catalogue client and wires its phases; the home shell calls it again
  // when providers were loaded or edited.
  toolkit::Future<Done> startBackgroundLoading();
  void ensureWebServerAutoStartScheduled();
  // Emits a channel update with the scope "all".
  void notifyChannelUpdate();

  // Makes the root services exist in the window's context, in the order the
  // root application's screens expect them.
  void provideRootServices();
  // Writes the start-up line of the home shell's first painted frame.
  void logHomeShellFirstFrame();

  QString logPrefix();
  const QVariantMap& hdhomerunMap() const { return hdhomerun_map_; }
  bool webServerAutoStartScheduled() const { return web_auto_start_scheduled_; }

  // The defaults of the program, bound to `main`'s window.
  static StartupPorts defaultPorts(AppMain& main);
  // The start-up of the window that `context` belongs to (null before its
  // entry made one); the home shell asks it for the web console auto-start.
  static AppStartup* of(toolkit::WindowContext& context);

 private:
  void info(const QString& text);
  void error(const QString& text);
  toolkit::Future<Done> preferencesAttempt(int attempt, std::shared_ptr<QElapsedTimer> total);
  void decodeHdhomerunMap();
  void startUnawaited(const QString& what, const std::function<toolkit::Future<Done>()>& work);
  toolkit::Future<Done> initializePlatformSpecificsAsync();
  QMap<QString, QJsonObject> enabledProviders() const;
  toolkit::Future<Done> restartCatalogClient(const QMap<QString, QJsonObject>& enabled, bool changed);
  void handlePhase(const QString& phase);
  void notifyCategories();

  AppMain& main_;
  StartupPorts ports_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int log_counter_ = 0;
  QElapsedTimer log_stopwatch_;
  std::int64_t last_log_ms_ = 0;
  QVariantMap hdhomerun_map_;
  bool provider_ready_listener_added_ = false;
  bool phase_subscribed_ = false;
  std::optional<QMap<QString, QJsonObject>> last_started_providers_;
  bool web_auto_start_scheduled_ = false;
  bool web_auto_start_checked_ = false;
  bool web_skip_logged_ = false;
  bool home_frame_logged_ = false;
};

}  // namespace app
