/*
 * Runs a window's start-up as a chain of futures, showing progress on the loading screen and in a
 * numbered, timed log. runBackgroundInitialization() settles the window type and then runs
 * initializeApp(), whose steps go from preferences through playback and config state, the database
 * key, the stores and the catalogue to host and platform work. The order matters: the key and
 * store steps read the cache_base_path that the preferences step fills in, and the core must have
 * the key before the stores open. Many entries of ports_ are optional and tested before use.
 * Callbacks that may run after the window has gone share the alive_ flag.
 */
#include "app/startup/startup.h"
#include "app/window_app_state.h"

#include "app/startup/startup_support.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>

#include "app/main.h"
#include "app/startup/startup_loading_screen.h"
#include "app/startup/store_folders.h"
#include "services/native_app_communication.h"
#include "services/window_communication.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/error_handler.h"
#include "utils/error_hooks.h"
#include "utils/logger.h"
#include "utils/process_start.h"
#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/off_gui.h"

namespace app {
using namespace startup_support;
namespace {

const QString kInit = QStringLiteral("INIT");
// The log line in initializeApp() spells these limits out as 50 images / 15MB, so it has to change
// together with them. In bytes the second one is 15 * 1024 * 1024 = 15728640.
constexpr int kImageCacheCount = 50;
constexpr qint64 kImageCacheBytes = 15 * 1024 * 1024;

}  // namespace

namespace {
// Where a window's screens find its start-up.
struct StartupHandle {
  AppStartup* startup = nullptr;
};
}  // namespace

// Registering in the window's service lets of() find the start-up from the context alone. The
// handle is null before this constructor runs and again after the destructor, so callers of of()
// have to expect null.
AppStartup::AppStartup(AppMain& main, StartupPorts ports) : main_(main), ports_(std::move(ports)) {
  main_.context().service<StartupHandle>().startup = this;
}
AppStartup::AppStartup(AppMain& main) : AppStartup(main, defaultPorts(main)) {}
// Pending callbacks hold their own copy of the shared flag, which therefore outlives this object.
// Once it reads false they must not touch `this`; those that own a promise still settle it.
AppStartup::~AppStartup() {
  *alive_ = false;
  main_.context().service<StartupHandle>().startup = nullptr;
}

AppStartup* AppStartup::of(toolkit::WindowContext& context) { return context.service<StartupHandle>().startup; }

// Numbers each line and stamps it with T, the time since the first call, and D, the time since the
// previous call. Calls at 0, 120 and 150 ms after the first give D of 0, 120 and 30. Every call
// moves the counter and the time mark, even when the caller drops the text.
QString AppStartup::logPrefix() {
  ++log_counter_;
  if (!log_stopwatch_.isValid()) {
    log_stopwatch_.start();
    last_log_ms_ = 0;
  }
  const std::int64_t t = log_stopwatch_.elapsed();
  const std::int64_t d = t - last_log_ms_;
  last_log_ms_ = t;
  return QStringLiteral("STARTUP: %1 - (T+%2ms, D+%3ms) - ").arg(log_counter_).arg(t).arg(d);
}

void AppStartup::info(const QString& line) { logI(logPrefix() + line); }
void AppStartup::error(const QString& line) { logE(logPrefix() + line); }

// Nothing is returned, so the failure handler here is the one place where an error of such work
// shows up. The name in `what` is put in front of the text to tell the jobs apart: a failure
// "timed out" in the job "desktop" is reported as "desktop: timed out".
void AppStartup::startUnawaited(const QString& what, const std::function<toolkit::Future<Done>()>& work) {
  // Work started without waiting still belongs to the start-up's zone.
  guarded(work).then(nullptr, nullptr, [what](const toolkit::FutureError& failure) {
    AppError reported = AppError::fromFutureError(failure);
    reported.text = what + QStringLiteral(": ") + reported.text;
    reportStartupZoneError(reported);
  });
}

// The window type has to be known first, because the second step reads isMasterWindow. The steps
// hold `loading` by reference, so the loading state must live as long as the chain does.
toolkit::Future<Done> AppStartup::runBackgroundInitialization() {
  StartupLoadingState& loading = main_.loadingState();
  auto alive = alive_;
  std::vector<Step> steps;
  steps.push_back([this, &loading] {
    loading.updateMessage(QStringLiteral("Detecting window type..."));
    return main_.windowCommunication().initialize(main_.host());
  });
  steps.push_back([this, &loading] {
    // The branch changes the log and, for a client window, a message that is replaced right after
    // it. Both kinds of window go on to the same initializeApp().
    if (!main_.windowCommunication().isMasterWindow) {
      logI(QStringLiteral("main: Client window detected - using standard startup"), kInit);
      loading.updateMessage(QStringLiteral("Loading..."));
    } else {
      logI(QStringLiteral("main: Master window detected - using full startup"), kInit);
    }
    loading.updateMessage(QStringLiteral("Initializing core systems..."));
    return initializeApp();
  });
  steps.push_back([this, &loading] {
    logI(QStringLiteral("main: Initializing IPTV logging (enabled)"), kInit);
    // The future is not returned to the chain, so start-up goes on without waiting for the host's
    // answer, and a failure ends in the log. The handlers capture nothing and can run after this
    // object has gone.
    if (ports_.enableIptvLogging) {
      guarded(ports_.enableIptvLogging)
          .then(
              nullptr, [](const Done&) { logI(QStringLiteral("NativeAppCommunication: IPTV logging enabled (via proxy)")); },
              [](const toolkit::FutureError& e) {
                logE(QStringLiteral("NativeAppCommunication: Error setting IPTV logging: ") + text(e));
              });
    }
    loading.updateMessage(QStringLiteral("Setting up global listeners..."));
    loading.updateMessage(QStringLiteral("Initializing UI models..."));
    logI(QStringLiteral("Background initialization: Models already initialized"), kInit);
    loading.updateMessage(QStringLiteral("Starting monitoring systems..."));
    loading.updateMessage(QStringLiteral("Loading main application..."));
    return done();
  });
  // The steps capture `this`, so each one is tied to the alive flag before it is queued. A step
  // added after this loop would miss that.
  for (Step& step : steps) step = whileAlive(alive_, std::move(step));
  return runSequentially(std::move(steps));
}

// The code up to the step list runs at once, in the caller's turn; the steps run later, one after
// another. A new step belongs after those whose results it reads, such as cache_base_path from the
// preferences or the open stores.
toolkit::Future<Done> AppStartup::initializeApp() {
  auto total = startedTimer();
  info(QStringLiteral("initializeApp() started"));
  info(QStringLiteral("Initializing Vexel binding..."));
  zenthra::NativeCatalogParser::instance().initialize();
  info(QStringLiteral("Vexel binding initialized"));

  info(QStringLiteral("Initializing NativeAppCommunication..."));
  info(QStringLiteral("NativeAppCommunication already initialized in main()"));
  info(QStringLiteral("NativeAppCommunication initialization took 0ms"));

  main_.context().images().memory().setLimits(kImageCacheCount, kImageCacheBytes);
  info(QStringLiteral("Set aggressive image cache limits: 50 images / 15MB for TV navigation"));
  info(QStringLiteral("Setting up UI jank monitoring"));
  info(QStringLiteral("UI jank monitoring set up"));
  // Performance snapshots are developer output: composed, written nowhere.
  for (const char* line : {"PERFORMANCE SNAPSHOT (App Initialization Start) -----", "Running on main thread",
                           "PERFORMANCE SNAPSHOT END -----"})
    (void)(logPrefix() + QLatin1String(line));

  std::vector<Step> steps;
  // The timer is shared because this function returns before the steps run, and one step starts it
  // while a later one reads it. The time it gives covers the preferences with any retry waits, the
  // playback and config states and the decoding of the map.
  auto prefsTimer = std::make_shared<QElapsedTimer>();
  steps.push_back([this, prefsTimer] {
    prefsTimer->start();
    info(QStringLiteral("Loading SharedPreferences..."));
    return loadSharedPreferences();
  });
  steps.push_back([this] { return loadPlaybackState(); });
  steps.push_back([this] { return loadAppConfigState(); });
  steps.push_back([this, prefsTimer] {
    decodeHdhomerunMap();
    info(QStringLiteral("SharedPreferences and state loading took %1ms").arg(msOf(*prefsTimer)));
    return done();
  });
  // Measures the key step and the store step together, so converting plain databases counts
  // towards the figure logged as FFI initialization.
  auto nativeTimer = std::make_shared<QElapsedTimer>();
  steps.push_back([this, nativeTimer] {
    nativeTimer->start();
    return applyDatabaseKey();
  });
  steps.push_back([this] { return initNativeStores(); });
  steps.push_back([this, nativeTimer] {
    info(QStringLiteral("Native FFI initialization took %1ms").arg(msOf(*nativeTimer)));
    return loadCatalogState();
  });
  steps.push_back([this] {
    startPlaybackRestore();
    return done();
  });
  steps.push_back([this] {
    // The text is dropped, but composing it still uses up three log numbers. If the last line
    // written before it was 20, the next one is 24, so a gap of three here does not mean lost
    // output.
    for (const char* line : {"PERFORMANCE SNAPSHOT (After SharedPreferences Load) -----", "Running on main thread",
                             "PERFORMANCE SNAPSHOT END -----"})
      (void)(logPrefix() + QLatin1String(line));
    info(QStringLiteral("Scheduling _setImmersiveMode() (unawaited)"));
    startUnawaited(QStringLiteral("immersive mode"), [this] {
      auto timer = startedTimer();
      info(QStringLiteral("_setImmersiveMode() starting"));
      // The host's window owns full screen; the desktop has no system bars.
      info(QStringLiteral("_setImmersiveMode() finished: SystemUiMode.immersiveSticky. Took %1ms")
               .arg(msOf(*timer)));
      return done();
    });
    // Without a port to ask, picture in picture counts as allowed, and the host is told so
    // explicitly.
    const bool allow = ports_.allowPiP ? ports_.allowPiP() : true;
    return settle<Done>(alive_, 
        main_.host().setAllowPiP(allow),
        [this, allow](const Done&) {
          info(QStringLiteral("Sent allowPiP=%1 to native side").arg(allow ? "true" : "false"));
        },
        [this](const toolkit::FutureError& e) {
          error(QStringLiteral("Failed to send allowPiP to native side: ") + text(e));
        });
  });
  steps.push_back([this] {
    info(QStringLiteral("Scheduling _initializeDesktop() (unawaited)"));
    startUnawaited(QStringLiteral("desktop"), [this] {
      auto timer = startedTimer();
      info(QStringLiteral("sizeDesktop() starting"));
      info(QStringLiteral("Applying desktop window sizing (currently no specific implementation)"));
      info(QStringLiteral("sizeDesktop() finished. Took %1ms").arg(msOf(*timer)));
      return done();
    });
    info(QStringLiteral("Scheduling LocalVodProxyManager warm-up (unawaited)"));
    if (ports_.warmUpProxy) ports_.warmUpProxy();
    info(QStringLiteral("Scheduling _initializePlatformSpecificsAsync() (unawaited)"));
    startUnawaited(QStringLiteral("platform specifics"), [this] { return initializePlatformSpecificsAsync(); });
    info(QStringLiteral("Initializing VOD thumbnail worker..."));
    // A missing thumbnail worker is not an error: the step ends here as done and the chain goes
    // on.
    if (!ports_.initThumbnailWorker) return done();
    return settle<Done>(alive_, 
        guarded(ports_.initThumbnailWorker),
        [this](const Done&) { info(QStringLiteral("VOD thumbnail worker initialized successfully")); },
        [this](const toolkit::FutureError& e) {
          error(QStringLiteral("Failed to initialize VOD thumbnail worker: ") + text(e));
        });
  });
  steps.push_back([this] {
    info(QStringLiteral("Initializing UI notification service..."));
    info(QStringLiteral("UI notification service initialized"));
    info(QStringLiteral("Local web server will start on demand"));
    return done();
  });

  // The separate promise lets the total time be logged on success and on failure before the
  // outcome is passed on. It is settled even when the window has gone, so whoever waits is not
  // left hanging; just the log lines, which need `this`, depend on the flag.
  toolkit::Promise<Done> result;
  auto alive = alive_;
  for (Step& step : steps) step = whileAlive(alive_, std::move(step));
  runSequentially(std::move(steps))
      .then(
          nullptr,
          [this, alive, total, result](const Done&) {
            if (*alive) info(QStringLiteral("initializeApp() finished. Total time: %1ms").arg(msOf(*total)));
            result.complete({});
          },
          [this, alive, total, result](const toolkit::FutureError& failure) {
            if (*alive) {
              error(QStringLiteral("Error during app initialization: ") + text(failure) + QStringLiteral("\n"));
              info(QStringLiteral("initializeApp() finished. Total time: %1ms").arg(msOf(*total)));
            }
            result.fail(failure);
          });
  return result.future();
}

toolkit::Future<Done> AppStartup::loadSharedPreferences() {
  info(QStringLiteral("loadSharedPreferences() starting"));
  return preferencesAttempt(1, startedTimer());
}

// One attempt covers everything in the try block, so an exception from writing the path or from
// the debug setting also leads to a full retry. `total` is handed from attempt to attempt and
// therefore includes the waits between them.
toolkit::Future<Done> AppStartup::preferencesAttempt(int attempt, std::shared_ptr<QElapsedTimer> total) {
  try {
    QElapsedTimer obtain;
    obtain.start();
    ports_.getPreferences();
    const QString preferred = ports_.preferredCacheBasePath();
    // A missing value and one made of blanks both count as unset and are replaced by the preferred
    // path; any other stored path is kept, even if it differs from the preferred one. The key and
    // store steps read this entry again later, so it has to be written before they run.
    const QString stored = ports_.prefString(QStringLiteral("cache_base_path")).value_or(QString());
    if (stored.trimmed().isEmpty()) {
      ports_.setPrefString(QStringLiteral("cache_base_path"), preferred);
      info(QStringLiteral("Persisted cache_base_path: %1 (previous: %2)").arg(preferred, stored));
    }
    info(QStringLiteral("SharedPreferences.getInstance() attempt %1 took %2ms").arg(attempt).arg(obtain.elapsed()));
    if (ports_.setDebugFps) ports_.setDebugFps(ports_.prefBool(QStringLiteral("debugFPS")).value_or(false));
    info(QStringLiteral("loadSharedPreferences() finished in %1ms (successful on attempt %2)")
             .arg(total->elapsed())
             .arg(attempt));
    return done();
  } catch (...) {
    const AppError failure = AppError::fromException(std::current_exception());
    error(QStringLiteral("SharedPreferences attempt %1 failed: %2").arg(attempt).arg(failure.text));
    if (attempt < kPreferenceAttempts) {
      // The wait doubles with each attempt: 100 << 1 is 200 ms after the first failure, and 100 <<
      // 2 would be 400 ms after the second.
      const toolkit::Millis wait{100 << attempt};
      error(QStringLiteral("Retrying SharedPreferences in %1ms (attempt %2)").arg(wait.count()).arg(attempt + 1));
      // The caller keeps the future of the first attempt. Each retry forwards its outcome into the
      // promise of the attempt before it, so that future settles once the last attempt has. If the
      // window closes during the wait, no further attempt is made and the promise fails.
      toolkit::Promise<Done> next;
      auto alive = alive_;
      delay(main_.context().clock(), wait).then(nullptr, [this, alive, attempt, total, next](const Done&) {
        if (!*alive) return next.fail("the window closed during start-up");
        preferencesAttempt(attempt + 1, total).then(
            nullptr, [next](const Done&) { next.complete({}); },
            [next](const toolkit::FutureError& e) { next.fail(e); });
      });
      return next.future();
    }
    error(QStringLiteral("loadSharedPreferences() failed after %1 attempts. Total time: %2ms")
              .arg(attempt)
              .arg(total->elapsed()));
    error(QStringLiteral("loadSharedPreferences() ERROR: %1 Stack: %2").arg(failure.text, failure.stack));
    error(QStringLiteral("loadSharedPreferences() exited with error. Total time: %1ms").arg(total->elapsed()));
    // Giving up is passed on as a failed future. The key and store steps differ: they complete
    // normally when the key or the stores are not available.
    return toolkit::Future<Done>::failed(
        {toolkit::FutureError::Kind::Failed,
         ("Failed to initialize SharedPreferences after multiple attempts: " + failure.text).toStdString()});
  }
}

toolkit::Future<Done> AppStartup::loadPlaybackState() {
  auto timer = startedTimer();
  info(QStringLiteral("loadPlaybackState() starting"));
  // With no service to initialize, the step is done at once and does not count as a failure.
  // loadAppConfigState() treats its port the same way.
  if (!ports_.initPlaybackService) return done();
  return settle<bool>(alive_, 
      ports_.initPlaybackService(),
      [this, timer](const bool& live) {
        info(QStringLiteral("PlaybackService initialized successfully. isLive: %1").arg(live ? "true" : "false"));
        info(QStringLiteral("loadPlaybackState() finished in %1ms").arg(msOf(*timer)));
      },
      [this, timer](const toolkit::FutureError& e) {
        error(QStringLiteral("Error initializing PlaybackService: ") + text(e) + QStringLiteral("\n"));
        info(QStringLiteral("loadPlaybackState() finished in %1ms").arg(msOf(*timer)));
      });
}

toolkit::Future<Done> AppStartup::loadAppConfigState() {
  auto timer = startedTimer();
  info(QStringLiteral("loadAppConfigState() starting"));
  if (!ports_.initAppConfigService) return done();
  return settle<Done>(alive_, 
      guarded(ports_.initAppConfigService),
      [this, timer](const Done&) {
        info(QStringLiteral("AppConfigService initialized successfully."));
        info(QStringLiteral("loadAppConfigState() finished in %1ms").arg(msOf(*timer)));
      },
      [this, timer](const toolkit::FutureError& e) {
        error(QStringLiteral("Error initializing AppConfigService: ") + text(e) + QStringLiteral("\n"));
        info(QStringLiteral("loadAppConfigState() finished in %1ms").arg(msOf(*timer)));
      });
}

// Has no way to fail the chain: bad input ends as an empty map with a logged warning, and the port
// receives the map in either case. A missing entry reads as {} and gives an empty map without a
// warning. A stored [1,2] parses without error but is not an object, so it is refused too; {"a":1}
// gives one entry.
void AppStartup::decodeHdhomerunMap() {
  const QString stored = ports_.prefString ? ports_.prefString(QStringLiteral("hdhomerunMap")).value_or("{}")
                                           : QStringLiteral("{}");
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    hdhomerun_map_.clear();
    const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                      : QStringLiteral("not a JSON object");
    error(QStringLiteral("WARNING: Failed to decode stored hdhomerunMap: %1 \u2013 starting with empty map").arg(why));
  } else {
    hdhomerun_map_ = document.object().toVariantMap();
  }
  if (ports_.setHdhomerunMap) ports_.setHdhomerunMap(hdhomerun_map_);
  info(QStringLiteral("Loaded %1 entries into hdhomerunMap from SharedPreferences").arg(hdhomerun_map_.size()));
}

// The returned future completes on each path through the handlers, whether the key is missing,
// refused or accepted and whether the conversion works, so none of these outcomes stops the
// start-up. The chain does wait for it, which keeps the stores closed until the key is set and the
// conversion has ended.
toolkit::Future<Done> AppStartup::applyDatabaseKey() {
  info(QStringLiteral("Requesting database encryption key from the host..."));
  if (!ports_.databaseKey) {
    info(QStringLiteral("No database encryption key available; databases stay unencrypted"));
    return done();
  }
  const QString base = ports_.prefString(QStringLiteral("cache_base_path")).value_or(QString());
  const QJsonObject paths = ports_.storePaths ? ports_.storePaths(base) : QJsonObject();
  toolkit::Promise<Done> finished;
  auto alive = alive_;
  ports_.databaseKey().then(
      nullptr,
      [this, alive, paths, finished](const std::vector<uint8_t>& keyBytes) {
        if (!*alive) return finished.complete({});
        // The handler gets the bytes as const, so it needs a copy of its own that it can
        // overwrite. The copy is zeroed right after the core has seen it, before the result is
        // looked at, so that a refusal clears it as well.
        std::vector<uint8_t> key = keyBytes;
        const bool taken = ports_.setCoreKey(key);
        std::fill(key.begin(), key.end(), uint8_t{0});
        if (!taken) {
          error(QStringLiteral("The core refused the database encryption key; databases stay unencrypted"));
          return finished.complete({});
        }
        info(QStringLiteral("Database encryption key handed to the core"));
        // An empty path is skipped, which also covers a missing storePaths port, since paths is
        // then an empty object. When no plain file is found, the step completes without starting
        // any work off the GUI thread.
        QStringList plain;
        for (const char* name : {"contentDbPath", "epgDbPath", "historyDbPath"}) {
          const QString path = paths.value(QLatin1String(name)).toString();
          if (!path.isEmpty() && ports_.isPlainDatabase(path)) plain << path;
        }
        if (plain.isEmpty()) return finished.complete({});
        // Files left plain by earlier runs are converted before any store
        // holds them open, off the GUI thread: a large catalogue takes a while.
        main_.loadingState().updateMessage(QStringLiteral("Encrypting stored data..."));
        // The function is copied out of ports_ so that the work does not need `this`, which may be
        // destroyed while the conversion is still running.
        auto migrate = ports_.migrateDatabase;
        std::function<std::vector<bool>()> work = [migrate, plain] {
          std::vector<bool> results;
          for (const QString& path : plain) results.push_back(migrate(path));
          return results;
        };
        (ports_.offGui ? ports_.offGui(work) : zenthra::runOffGui(work)).then(nullptr, [this, alive, plain, finished](const std::vector<bool>& results) {
          if (*alive) {
            // The work pushes one result per path in the order of `plain`, so results[i] belongs
            // to plain[i]. One file that fails does not keep the others from being tried.
            for (int i = 0; i < plain.size(); ++i) {
              const QString file = QFileInfo(plain[i]).fileName();
              if (results[i])
                info(QStringLiteral("Encrypted existing plain database ") + file);
              else
                error(QStringLiteral("Failed to encrypt existing plain database ") + file);
            }
            // Puts back the message that stood there before the conversion, as the store step that
            // follows sets none.
            main_.loadingState().updateMessage(QStringLiteral("Initializing core systems..."));
          }
          finished.complete({});
        }, [this, alive, finished](const toolkit::FutureError& e) {
          if (*alive) error(QStringLiteral("Failed to encrypt existing plain databases: ") + text(e));
          finished.complete({});
        });
      },
      [this, alive, finished](const toolkit::FutureError& e) {
        if (*alive)
          info(QStringLiteral("No database encryption key from the host (%1); databases stay unencrypted")
                   .arg(text(e)));
        finished.complete({});
      });
  return finished.future();
}

// Completes normally even when the stores cannot be opened: the trouble goes out through
// publishStoreState() and the log, and the start-up carries on. The order inside is the worker,
// the HTTP cache, the database folders and then the stores.
toolkit::Future<Done> AppStartup::initNativeStores() {
  // Copies of this lambda go into the later handlers. It uses `this`, so they have to test the
  // alive flag before calling it.
  auto fail = [this](const QString& why) {
    // A folder that cannot be written is said once, in words, on the banner:
    // the stores' own texts name each store that it failed to open.
    const QString base = ports_.prefString(QStringLiteral("cache_base_path")).value_or(QString());
    QStringList databases;
    if (ports_.storePaths) {
      const QJsonObject paths = ports_.storePaths(base);
      for (const char* key : {"contentDbPath", "epgDbPath", "settingsDbPath", "historyDbPath", "httpCacheDbPath"})
        databases << paths.value(QLatin1String(key)).toString();
    }
    // This path returns early: the banner gets the folder text, the log gets a warning instead of
    // an error, and no toast is shown. Any other cause goes on to the formatted message, which is
    // both published and shown as a toast.
    if (const auto folder = unwritableStoreFolder(databases)) {
      logW(logPrefix() + QStringLiteral("Failed to initialize native stores via worker: ") + why);
      if (ports_.publishStoreState) ports_.publishStoreState(false, *folder);
      return;
    }
    error(QStringLiteral("Failed to initialize native stores via worker: ") + why);
    const QString shown = QStringLiteral("Native store unavailable: ") + ErrorHandler::formatErrorMessage(why);
    if (ports_.publishStoreState) ports_.publishStoreState(false, shown);
    ErrorHandler::showLongToast(shown);
  };
  info(QStringLiteral("Initializing NativeWorker..."));
  if (!ports_.initWorker || !ports_.initStores) {
    fail(QStringLiteral("the background worker is not available"));
    return done();
  }
  toolkit::Promise<Done> finished;
  auto alive = alive_;
  guarded(ports_.initWorker)
      .then(
          nullptr,
          [this, alive, fail, finished](const Done&) {
            if (!*alive) return finished.complete({});
            // An exception from the preparation must not leave this handler, because `finished`
            // would then stay open and the chain would wait for it. The catch block reports it
            // through fail() and completes the promise.
            try {
              const QString base = ports_.prefString(QStringLiteral("cache_base_path")).value_or(QString());
              const QJsonObject paths = ports_.storePaths(base);
              const QString cacheDb = paths.value(QStringLiteral("httpCacheDbPath")).toString();
              const QString cacheDir = paths.value(QStringLiteral("httpCacheDir")).toString();
              if (base.trimmed().isEmpty() || cacheDb.isEmpty())
                throw std::runtime_error("Cache base path not set; cannot initialize HttpCache");
              ports_.prepareDatabaseFolder(cacheDb);
              ports_.openHttpCache(cacheDb, cacheDir);
              info(QStringLiteral("Global HttpCache and HttpClient initialized"));
              QJsonObject stores;
              // All four paths go to initStores(), but just the three checked in the next loop are
              // required. An empty history path is passed on as it is, while an empty content path
              // throws. By then the HTTP cache is already open.
              for (const char* key : {"epgDbPath", "contentDbPath", "historyDbPath", "settingsDbPath"})
                stores.insert(QLatin1String(key), paths.value(QLatin1String(key)));
              for (const char* key : {"epgDbPath", "contentDbPath", "settingsDbPath"}) {
                if (stores.value(QLatin1String(key)).toString().isEmpty())
                  throw std::runtime_error("Cache base path not set; cannot initialize native stores");
                ports_.prepareDatabaseFolder(stores.value(QLatin1String(key)).toString());
              }
              guarded([this, stores] { return ports_.initStores(stores); })
                  .then(
                      nullptr,
                      [this, alive, finished](const Done&) {
                        if (*alive) {
                          info(QStringLiteral("NativeWorker initialized and stores synced"));
                          if (ports_.publishStoreState) ports_.publishStoreState(true, QString());
                        }
                        finished.complete({});
                      },
                      [alive, fail, finished](const toolkit::FutureError& e) {
                        if (*alive) fail(text(e));
                        finished.complete({});
                      });
            } catch (...) {
              fail(QString::fromStdString(currentExceptionText()));
              finished.complete({});
            }
          },
          [alive, fail, finished](const toolkit::FutureError& e) {
            if (*alive) fail(text(e));
            finished.complete({});
          });
  return finished.future();
}

// Started without waiting, so the delay at its beginning does not hold up the other steps. The
// three timers overlap: with a delay of 500 ms and a host answer after 20 ms, `probe` and `inner`
// show about 20 and `timer` about 520.
toolkit::Future<Done> AppStartup::initializePlatformSpecificsAsync() {
  auto timer = startedTimer();
  info(QStringLiteral("_initializePlatformSpecificsAsync() starting"));
  toolkit::Promise<Done> finished;
  auto alive = alive_;
  delay(main_.context().clock(), kPlatformDelay).then(nullptr, [this, alive, timer, finished](const Done&) {
    if (!*alive) return finished.complete({});
    info(QStringLiteral("Initial delay in _initializePlatformSpecificsAsync took %1ms").arg(msOf(*timer)));
    auto inner = startedTimer();
    info(QStringLiteral("initializePlatformSpecifics() starting"));
    if (ports_.setIsWindows) ports_.setIsWindows(true);
    info(QStringLiteral("Running on the Linux desktop - setting desktop mode"));
    auto probe = startedTimer();
    main_.host().isWindowsDesktop().then(nullptr, [this, alive, timer, inner, probe, finished](const bool& desktop) {
      if (*alive) {
        info(QStringLiteral("Desktop check took %1ms. desktop: %2")
                 .arg(msOf(*probe))
                 .arg(desktop ? "true" : "false"));
        info(QStringLiteral("initializePlatformSpecifics() finished. Took %1ms").arg(msOf(*inner)));
        info(QStringLiteral("initializePlatformSpecifics() call took %1ms").arg(msOf(*inner)));
        info(QStringLiteral("_initializePlatformSpecificsAsync() finished. Took %1ms").arg(msOf(*timer)));
      }
      finished.complete({});
    });
  });
  return finished.future();
}

// The step that calls this comes after the catalogue state has loaded and reports done at once, so
// a slow restore does not delay the steps behind it.
void AppStartup::startPlaybackRestore() {
  if (!ports_.restorePlayback) return;
  // The saved state, the providers and the stores are there: what played
  // last starts now, beside the rest of the start-up and the home shell.
  // Playback that begins dismisses the loading screen.
  info(QStringLiteral("Starting the playback restore (unawaited)"));
  // The restore answers with a bool, but startUnawaited() takes work that yields Done. The map
  // drops the answer, and a failure still reaches the report.
  startUnawaited(QStringLiteral("playback restore"),
                 [this] { return ports_.restorePlayback().map([](const bool&) { return Done{}; }); });
}

void AppStartup::provideRootServices() {
  // Screens find these by type; made here in the order they depend on.
  toolkit::WindowContext& context = main_.context();
  windowAppState(context);
  context.service<DeviceState>();
  main_.themeState();
}

// The flag is set before anything is logged, so later calls return at once and the figure stays
// that of the first frame. When the time since process start is not known, a question mark takes
// its place, as in "painted ?ms after process start".
void AppStartup::logHomeShellFirstFrame() {
  if (home_frame_logged_) return;
  home_frame_logged_ = true;
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::optional<std::int64_t> sinceStart = msSinceProcessStart();
  info(QStringLiteral("Home shell first frame painted %1ms after process start (epoch %2ms)")
           .arg(sinceStart ? QString::number(*sinceStart) : QStringLiteral("?"))
           .arg(now));
}


}  // namespace app
