/*
 * Runs the application's start-up against a fake clock and an in-process host channel. The
 * constructor sets up the environment, the host's answers and the log observer; `start` then
 * builds the app instance with the ports from `makePorts`. Those ports are lambdas over the
 * harness's own fields: they read the switches when called and write back counters and captured
 * values. Timers move only through `advance`, which pumps the event loop after each step so that
 * queued work and toasts are seen.
 */
#include "ui_support/startup_harness.h"

#include <stdexcept>

#include <QCoreApplication>

#include "services/native_app_communication.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::testing {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

StartupHarness::StartupHarness() : clock_(std::make_shared<toolkit::FakeClock>()) {
  qputenv("XDG_CACHE_HOME", folder_.path().toUtf8());
  view_.resize(1280, 720);
  host_channel_ = std::make_unique<toolkit::messaging::MethodChannel>(link_.host_end(), player_channel::kName);
  host_channel_->set_method_call_handler(
      [this](const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result) {
        if (call.method == "getWindowInfo")
          return result.success(EncodableMap{{"isMasterWindow", masterWindow}, {"windowId", 7}});
        if (call.method == "getDatabaseEncryptionKey") {
          if (!hostHasKey) return result.error("DB_KEY_ERROR", "Failed to load database encryption key");
          return result.success(std::vector<uint8_t>(32, 0x5a));
        }
        // Any other method succeeds without a value, so a call the harness doesn't script can't
        // leave the app waiting.
        result.success();
      });
  setLoggerObserverForTesting([this](char, const QString&, const QString& line) { lines << line; });
}

StartupHarness::~StartupHarness() {
  // The observer captures `this`, so it goes first. The app instance ends next, while the host
  // channel can still answer calls made during its teardown.
  setLoggerObserverForTesting(nullptr);
  main_.reset();
  host_channel_.reset();
}

StartupPorts StartupHarness::makePorts() {
  StartupPorts ports;
  ports.getPreferences = [this] {
    // Recorded before the possible throw, so failed attempts have a time too. With
    // `preferenceFailures` at 2, attempts 1 and 2 throw and attempt 3 returns.
    preferenceAttemptTimesMs.push_back(static_cast<int>(clock_->now().count()));
    if (++preferenceAttempts <= preferenceFailures) throw std::runtime_error("preferences file is locked");
  };
  ports.prefString = [this](const QString& key) -> std::optional<QString> {
    auto found = prefs.find(key);
    if (found == prefs.end()) return std::nullopt;
    return found->second;
  };
  ports.prefBool = [](const QString&) -> std::optional<bool> { return std::nullopt; };
  ports.setPrefString = [this](const QString& key, const QString& value) {
    prefs[key] = value;
    return toolkit::Future<bool>::ready(true);
  };
  ports.preferredCacheBasePath = [this] { return folder_.path() + QStringLiteral("/cache"); };
  ports.initPlaybackService = [] { return toolkit::Future<bool>::ready(true); };
  ports.initAppConfigService = [] { return done(); };
  // `main_` is read when the port runs, not when it is made, so this port needs `start` to have
  // assigned the instance.
  ports.databaseKey = [this] { return main_->host().getDatabaseEncryptionKey(); };
  ports.setCoreKey = [this](const std::vector<uint8_t>& key) {
    ++keysHanded;
    return key.size() == 32;
  };
  // Matches by path ending, so a case can list a bare file name without knowing the temporary
  // folder.
  ports.isPlainDatabase = [this](const QString& path) {
    for (const QString& plain : plainDatabases)
      if (path.endsWith(plain)) return true;
    return false;
  };
  ports.migrateDatabase = [this](const QString& path) {
    migrated.push_back(path);
    return true;
  };
  // The migration's thread is the test's: the outcome is there at once.
  ports.offGui = [](std::function<std::vector<bool>()> work) { return toolkit::Future<std::vector<bool>>::ready(work()); };
  ports.storePaths = [this](const QString& preferred) {
    const QString base = storeBase.isEmpty() ? preferred : storeBase;
    // With neither a preferred folder nor `storeBase` there is nowhere to put the stores, and the
    // answer is an empty object.
    if (base.isEmpty()) return QJsonObject();
    return QJsonObject{{"epgDbPath", base + "/native/epg_native_v2.sqlite"},
                       {"contentDbPath", base + "/native/catalog_native_v2.sqlite"},
                       {"settingsDbPath", base + "/support/native/settings_native_v2.sqlite"},
                       {"historyDbPath", base + "/documents/history.sqlite"},
                       {"httpCacheDbPath", base + "/native/http_cache_v2.sqlite"},
                       {"httpCacheDir", base + "/http_cache"}};
  };
  ports.prepareDatabaseFolder = [](const QString&) { return true; };
  ports.initWorker = [this] {
    if (workerFails) return toolkit::Future<Done>::failed({toolkit::FutureError::Kind::Failed, "NativeWorker failed to start"});
    return done();
  };
  ports.initStores = [this](const QJsonObject& paths) {
    storesOpenedWith = paths;
    // A snapshot of how many migrations had run by now, which lets a case check that they came
    // before the stores opened. It stays -1 if this port is never called.
    migrationsBeforeStoresOpened = static_cast<int>(migrated.size());
    // Failure is tested before the stall, so it wins when a case sets both.
    if (!storesFailWith.isEmpty()) return toolkit::Future<Done>::failed({toolkit::FutureError::Kind::Failed, storesFailWith.toStdString()});
    if (storesStall) {
      stalled_.emplace_back();  // kept alive: the answer never comes
      return stalled_.back().future();
    }
    return done();
  };
  ports.openHttpCache = [](const QString&, const QString&) {};
  ports.publishStoreState = [this](bool ready, const QString& error) {
    storeReady = ready;
    storeError = error;
  };
  ports.webServerPassword = [this] { return passcode; };
  ports.ensureProxy = [this] {
    ++proxyStarts;
    return toolkit::Future<int>::ready(6969);
  };
  ports.restorePlayback = [this] {
    ++restoreStarts;
    return restorePlayback ? restorePlayback() : toolkit::Future<bool>::ready(false);
  };
  // Read once, while the ports are made: `catalog.present` has to be set before `start`. When
  // false, the catalogue ports keep their default state.
  if (catalog.present) {
    CatalogPorts& c = ports.catalog;
    Catalog* k = &catalog;
    c.initializeService = [] { return done(); };
    c.providers = [k] { return k->providers; };
    c.addServiceListener = [k](std::function<void()> listener) { k->serviceListener = std::move(listener); };
    c.hasClient = [k] { return k->client; };
    // Starting also turns `client` on, so `hasClient` answers true from then on.
    c.startForProviders = [k](const QMap<QString, QJsonObject>& enabled) {
      ++k->clientStarts;
      k->startedWith.push_back(enabled);
      k->client = true;
      return done();
    };
    c.subscribePhases = [k](std::function<void(const QString&)> listener) {
      ++k->phaseSubscriptions;
      k->phaseListener = std::move(listener);
    };
    c.preloadCatalogSummaries = [] { return toolkit::Future<int>::ready(3); };
    c.preloadTvCategorySummaries = [k] {
      ++k->tvPreloads;
      return done();
    };
    c.preloadEpgCoverageSummaries = [k] {
      ++k->coveragePreloads;
      return done();
    };
    c.setVodSeriesCategoriesReady = [k] { ++k->vodCategoriesReady; };
    c.setVodSeriesReady = [k] { ++k->vodReady; };
    c.notifyCategoryUpdate = [k](const QString&) { ++k->categoryUpdates; };
    c.notifyChannelUpdate = [k](const QString&) { ++k->channelUpdates; };
    c.notifyEpgUpdate = [k] { ++k->epgUpdates; };
  }
  return ports;
}

void StartupHarness::start() {
  AppMain::Options options;
  options.clock = clock_;
  options.animations = false;
  options.startupPorts = [this](AppMain&) { return makePorts(); };
  main_ = std::make_unique<AppMain>(&view_, link_.app_end(), options);
  main_->start();
  pump();
}

void StartupHarness::pump() {
  // Handling one event can post others, so several rounds are run to let such chains finish.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
  // The instance is null after `closeWindow`, and pumping must still work then. Toasts are
  // gathered on each pump because they may be gone later; a repeated text is kept once.
  if (main_) {
    for (const QString& text : main_->context().toasts().texts())
      if (!shownToasts.contains(text)) shownToasts << text;
  }
}

void StartupHarness::advance(int ms) {
  // In small steps, so work queued by one timer runs before the next is due.
  for (int done = 0; done < ms; done += 50) {
    // The last step is cut to what remains: `advance(120)` moves 50, 50 and 20 ms. Zero moves
    // nothing and doesn't pump.
    clock_->advance(toolkit::Millis(std::min(50, ms - done)));
    pump();
  }
}

void StartupHarness::releaseStalledSteps() {
  // The promises belong to the harness, so they can be completed even after the app instance has
  // ended.
  for (auto& promise : stalled_) promise.complete({});
  pump();
}

void StartupHarness::hostSends(const std::string& method) {
  host_channel_->invoke_method(method, EncodableValue());
  pump();
}

bool StartupHarness::linesContain(const QString& text) const { return countLines(text) > 0; }

// Counts matching lines, not occurrences: a line holding the text twice adds one.
int StartupHarness::countLines(const QString& text) const {
  int n = 0;
  for (const QString& line : lines)
    if (line.contains(text)) ++n;
  return n;
}

// Gives just the toasts present now, and needs a live app instance; `shownToasts` keeps the
// earlier ones.
QStringList StartupHarness::toastTexts() const { return main_->context().toasts().texts(); }

}  // namespace app::testing
