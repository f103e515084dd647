// The window's start-up as a table of cases: each case scripts the
// dependencies, runs the entry on a fake clock and checks when and how the
// main application replaces the loading screen, what the user was told and
// what reached the stores.
#include <gtest/gtest.h>

#include <functional>

#include "app/shell_mount.h"
#include "app/startup/my_app.h"
#include "app/startup/startup_loading_screen.h"
#include "browse/browse_environment.h"
#include "details/details_services.h"
#include "drawer/drawer_environment.h"
#include "ports/screen_hooks.h"
#include "services/native_app_communication.h"
#include "utils/app_exit.h"
#include "window_context/window_context.h"
#include "ui_support/startup_harness.h"

namespace app {
namespace {

using testing::StartupHarness;

// One row of the table. The times are all counted from the start, not from each other, and must
// not decrease from notSwitchedAtMs over switchedBeforeMs to runMs, because the test advances the
// clock by their differences.
struct StartupCase {
  const char* name;
  // Runs before the window starts, so it can set up failures that the very first step meets.
  std::function<void(StartupHarness&)> script;
  int runMs;                 // fake time after the start
  int switchedBeforeMs;      // the main application must be up by then ...
  int notSwitchedAtMs;       // ... and not yet at this time (-1: no check)
  // Runs last, with the main application up and the clock at runMs.
  std::function<void(StartupHarness&)> check;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures, instead of the
// raw bytes of the struct.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

// Matches part of a text, so a check need not repeat the whole toast.
bool anyContains(const QStringList& texts, const QString& needle) {
  for (const QString& t : texts)
    if (t.contains(needle)) return true;
  return false;
}

class StartupCases : public ::testing::TestWithParam<StartupCase> {};

// Runs one row: script, start, an optional look just before the switch, a look just after it, then
// the rest of the time and the row's own check. The two looks bracket the moment of the switch;
// for PreferencesFailOnce it must fall after 500 ms and by 800 ms.
TEST_P(StartupCases, ReachesTheMainApplication) {
  const StartupCase& c = GetParam();
  StartupHarness h;
  c.script(h);
  h.start();
  // Checked before the clock moves, so the screen has to exist as soon as start returns.
  EXPECT_NE(h.main().loadingScreen(), nullptr) << "the loading screen shows from the first frame";
  int elapsed = 0;
  if (c.notSwitchedAtMs >= 0) {
    h.advance(c.notSwitchedAtMs);
    elapsed = c.notSwitchedAtMs;
    EXPECT_FALSE(h.main().mainAppRunning()) << "switched too early";
  }
  // Takes off what has already passed: with 800 and 500 the clock moves by 300. Without the early
  // look, elapsed is 0 and the full time is used.
  h.advance(c.switchedBeforeMs - elapsed);
  EXPECT_TRUE(h.main().mainAppRunning());
  EXPECT_TRUE(h.main().loadingState().isComplete());
  EXPECT_EQ(h.main().loadingScreen(), nullptr);
  // An assertion that ends the test here, since the next line dereferences the pointer.
  ASSERT_NE(h.main().mainApp(), nullptr);
  EXPECT_NE(h.main().mainApp()->homePage(), nullptr);
  h.advance(c.runMs - c.switchedBeforeMs);
  // Counted after the remaining time has run, so a second switch by a later path would show up as
  // 2.
  EXPECT_EQ(h.countLines("_switchToMainApp: Switching to main application"), 1);
  c.check(h);
}

// The ordinary cases switch between 400 and 600 ms. Failing preferences push that window back, and
// a stalled store leaves the switch to the emergency timeout.
const StartupCase kCases[] = {
    {"PreferencesFailOnce",
     [](StartupHarness& h) { h.preferenceFailures = 1; }, 1500, 800, 500,
     [](StartupHarness& h) {
       EXPECT_EQ(h.preferenceAttempts, 2);
       // The harness records when each attempt was made, so the pause is measured on the fake
       // clock and not inferred from the log.
       EXPECT_EQ(h.preferenceAttemptTimesMs.at(1) - h.preferenceAttemptTimesMs.at(0), 200);
       EXPECT_EQ(h.countLines("SharedPreferences attempt 1 failed: preferences file is locked"), 1);
       EXPECT_EQ(h.countLines("Retrying SharedPreferences in 200ms (attempt 2)"), 1);
       EXPECT_TRUE(h.linesContain("loadSharedPreferences() finished in"));
       EXPECT_TRUE(h.linesContain("(successful on attempt 2)"));
       EXPECT_TRUE(anyContains(h.shownToasts, "attempt 1 failed"));
       EXPECT_TRUE(anyContains(h.shownToasts, "Retrying SharedPreferences in 200ms"));
       // An unset value counts as false here, so this fails both when the stores failed and when
       // that step was never reached.
       EXPECT_TRUE(h.storeReady.value_or(false)) << "the rest of the start-up ran";
     }},
    {"PreferencesFailThreeTimes",
     [](StartupHarness& h) { h.preferenceFailures = 3; }, 4000, 2700, 2500,
     [](StartupHarness& h) {
       EXPECT_EQ(h.preferenceAttempts, 3);
       EXPECT_EQ(h.preferenceAttemptTimesMs.at(1) - h.preferenceAttemptTimesMs.at(0), 200);
       // The pause doubles from 200 to 400, which puts the attempts at 0, 200 and 600 ms after the
       // first. No fourth attempt follows.
       EXPECT_EQ(h.preferenceAttemptTimesMs.at(2) - h.preferenceAttemptTimesMs.at(1), 400);
       EXPECT_TRUE(h.linesContain("loadSharedPreferences() failed after 3 attempts"));
       EXPECT_TRUE(h.linesContain("Error during app initialization: Failed to initialize SharedPreferences after "
                                  "multiple attempts: preferences file is locked"));
       EXPECT_TRUE(h.linesContain("initializeApp() finished. Total time:"));
       // Unset differs from false: unset means that no store state was published at all, while
       // false would mean that opening the stores was tried and failed.
       EXPECT_FALSE(h.storeReady.has_value()) << "nothing after the preferences ran";
       EXPECT_EQ(h.keysHanded, 0);
     }},
    {"WorkerFailsBannerAndToast",
     [](StartupHarness& h) { h.workerFails = true; }, 1500, 600, 400,
     [](StartupHarness& h) {
       // Compared with an optional holding false, so an unset state fails as well: the failure
       // must really have been published, and the main application still comes up.
       EXPECT_EQ(h.storeReady, std::optional<bool>(false));
       EXPECT_EQ(h.storeError, QStringLiteral("Native store unavailable: NativeWorker failed to start"));
       EXPECT_TRUE(h.shownToasts.contains(QStringLiteral("Native store unavailable: NativeWorker failed to start")));
       EXPECT_TRUE(h.linesContain("Failed to initialize native stores via worker: NativeWorker failed to start"));
       EXPECT_TRUE(h.linesContain("initializeApp() finished. Total time:"));
     }},
    {"EmergencySwitchWithStalledStores",
     [](StartupHarness& h) { h.storesStall = true; }, 12000, 10000, 9950,
     [](StartupHarness& h) {
       // The switch has to fall between 9950 and 10000 ms, and the timeout must not fire again in
       // the 2000 ms that follow.
       EXPECT_EQ(h.countLines("main: Emergency timeout - forcing switch to main app"), 1);
       EXPECT_FALSE(h.storeReady.has_value()) << "the stalled step is still waiting";
       // The main application is up by now, but the switch alone must not start the restore.
       EXPECT_EQ(h.restoreStarts, 0) << "no restore before the stores and the providers are there";
       EXPECT_FALSE(h.linesContain("Vexel switching to main app"));
     }},
    {"KeyHandedToTheCoreAndPlainStoresMigratedFirst",
     [](StartupHarness& h) { h.plainDatabases = {"catalog_native_v2.sqlite", "history.sqlite"}; }, 1500, 600, 400,
     [](StartupHarness& h) {
       EXPECT_EQ(h.keysHanded, 1);
       // Stops here on a wrong count, because the next lines index both entries. They also fix the
       // order: content first, then history.
       ASSERT_EQ(h.migrated.size(), 2u);
       EXPECT_TRUE(h.migrated[0].endsWith("/native/catalog_native_v2.sqlite"));
       EXPECT_TRUE(h.migrated[1].endsWith("/documents/history.sqlite"));
       EXPECT_EQ(h.migrationsBeforeStoresOpened, 2) << "migration must finish before the stores open";
       EXPECT_TRUE(h.linesContain("Database encryption key handed to the core"));
       ASSERT_TRUE(h.storesOpenedWith.has_value());
       // The object returns its keys sorted, hence the alphabetical list. The two HTTP cache paths
       // must not be among those passed to the stores.
       EXPECT_EQ(h.storesOpenedWith->keys(),
                 (QStringList{"contentDbPath", "epgDbPath", "historyDbPath", "settingsDbPath"}));
     }},
    {"NoKeyLogsAndGoesOn",
     [](StartupHarness& h) {
       h.hostHasKey = false;
       h.plainDatabases = {"catalog_native_v2.sqlite"};
     },
     1500, 600, 400,
     [](StartupHarness& h) {
       EXPECT_EQ(h.keysHanded, 0);
       // The content database was scripted as plain, yet without a key it must be left as it is.
       EXPECT_TRUE(h.migrated.empty());
       EXPECT_TRUE(h.linesContain("No database encryption key from the host (DB_KEY_ERROR: Failed to load database "
                                  "encryption key); databases stay unencrypted"));
       EXPECT_TRUE(h.storeReady.value_or(false));
     }},
};

// GoogleTest builds the test names from these, so each row needs a unique name made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, StartupCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

// Three requests to leave the loading screen arrive in a row, and only the first may switch. The
// stalled stores keep the start-up from ending by itself, so the switch seen here can come only
// from playback.
TEST(Startup, PlaybackDismissesTheLoadingScreenOnceAndLaterPathsOnlyLog) {
  StartupHarness h;
  h.storesStall = true;
  h.start();
  ASSERT_FALSE(h.main().mainAppRunning());
  h.main().dismissStartupScreenOnPlayback();
  EXPECT_TRUE(h.main().mainAppRunning());
  EXPECT_EQ(h.countLines("Playback detected, immediately switching to main app"), 1);
  h.main().dismissStartupScreenOnPlayback();
  h.main().switchToMainApp();
  // Two calls came after the switch, but just one of them writes this line.
  EXPECT_EQ(h.countLines("Main app is already running, skipping switch"), 1);
  // Goes past the 10-second emergency timeout, which must stay silent now that the state is
  // complete.
  h.advance(11000);
  EXPECT_FALSE(h.linesContain("Emergency timeout")) << "the state was complete";
  EXPECT_EQ(h.countLines("_switchToMainApp: Switching to main application"), 1);
}

// The restore port takes a snapshot of the start-up at the moment it is called; the test then lets
// playback arrive before the start-up has ended.
TEST(Startup, TheRestoreBeginsWithTheCatalogueAndItsPlaybackBringsTheHomeShellAtOnce) {
  StartupHarness h;
  // Each flag starts at the opposite of what is expected, so a restore that never ran cannot pass
  // the checks below.
  bool storesReady = false, catalogueReady = false, sequenceDone = true, switched = true;
  h.restorePlayback = [&] {
    storesReady = h.storeReady.value_or(false);
    catalogueReady = h.linesContain("loadCatalogState() finished");
    sequenceDone = h.linesContain("initializeApp() finished");
    switched = h.main().mainAppRunning();
    return toolkit::Future<bool>::ready(true);
  };
  h.start();
  // 50 ms is enough to reach the restore but well short of the switch.
  h.advance(50);
  ASSERT_EQ(h.restoreStarts, 1);
  EXPECT_TRUE(storesReady);
  EXPECT_TRUE(catalogueReady);
  EXPECT_FALSE(sequenceDone) << "the restore runs beside the rest of the start-up, not after it";
  EXPECT_FALSE(switched);
  EXPECT_FALSE(h.main().mainAppRunning()) << "the start-up's own end comes later";

  // The restored media opening is playback: the home shell comes at once.
  h.hostSends("onOpening");
  // No time passes between the host's message and this check, so the switch must happen while the
  // message is handled.
  EXPECT_TRUE(h.main().mainAppRunning());
  ASSERT_NE(h.main().mainApp(), nullptr);
  EXPECT_NE(h.main().mainApp()->homePage(), nullptr);
  EXPECT_EQ(h.countLines("Playback detected, immediately switching to main app"), 1);
  h.advance(1000);
  // The start-up's own end asks for the switch too and finds it already made; one skip line and
  // one switch line prove that both paths ran.
  EXPECT_EQ(h.countLines("_switchToMainApp: Main app is already running, skipping switch"), 1);
  EXPECT_EQ(h.countLines("_switchToMainApp: Switching to main application"), 1);
  EXPECT_EQ(h.restoreStarts, 1);
}

// A screen that asks for a port first must find it already made and wired
// by the window: made on demand, it would be the port's neutral default.
TEST(Startup, EveryPortIsMadeAndWiredBeforeTheHomeShellMounts) {
  StartupHarness h;
  h.storesStall = true;  // the loading screen stays until the switch below
  h.start();
  ASSERT_FALSE(h.main().mainAppRunning());
  toolkit::WindowContext& context = h.main().context();
  // Asks whether the service exists before fetching it, since fetching would make it and hide a
  // port the window forgot.
  ASSERT_TRUE(context.hasService<browse::BrowseEnvironment>());
  ASSERT_TRUE(context.hasService<details::DetailsServices>());
  ASSERT_TRUE(context.hasService<DrawerEnvironment>());
  // The addresses are kept to show after the switch that the home shell received these same
  // objects and not replacements.
  browse::BrowseEnvironment* browse = &context.service<browse::BrowseEnvironment>();
  details::DetailsServices* detailsPorts = &details::DetailsServices::of(context);
  DrawerEnvironment* drawer = &context.service<DrawerEnvironment>();
  EXPECT_TRUE(browse->launchVideo);
  EXPECT_TRUE(browse->makeGuide) << "the real guide, not the stand-in";
  EXPECT_TRUE(detailsPorts->catalogClient && detailsPorts->launchVideoStream && detailsPorts->history &&
              detailsPorts->downloads.enqueueVodDownload && detailsPorts->showWatchOptionsMenu);
  EXPECT_TRUE(drawer->openPage && drawer->startForcedSync && drawer->deleteCacheFiles && drawer->exitApp);
  EXPECT_EQ(context.service<ShellHostLink>().host, &h.main().host());
  EXPECT_EQ(naCommModel(context), &h.main().host());
  EXPECT_NE(context.service<AppExitService>().exit, nullptr);
  EXPECT_TRUE(context.service<ScreenHooks>().launchChannel && context.service<ScreenHooks>().guideFollowsChannel);

  h.main().switchToMainApp();
  ASSERT_NE(h.main().mainApp(), nullptr);
  EXPECT_NE(h.main().mainApp()->homePage(), nullptr);
  EXPECT_EQ(&context.service<browse::BrowseEnvironment>(), browse) << "the shell uses the ports made first";
  EXPECT_EQ(&details::DetailsServices::of(context), detailsPorts);
  EXPECT_EQ(&context.service<DrawerEnvironment>(), drawer);
}

// The steps fall where t times 3 crosses a half: at about 333, 1000 and 1667 ms. So 990 gives
// 1.485, step 1 and two dots, while 1010 gives 1.515, step 2 and three dots. 2000 wraps back to
// one dot.
TEST(LoadingScreen, WaitLineDotsOverTheTwoSecondCycle) {
  struct Case {
    int ms;
    int dots;
  } cases[] = {{0, 1}, {300, 1}, {400, 2}, {990, 2}, {1010, 3}, {1600, 3}, {1700, 4}, {1999, 4}, {2000, 1}, {4400, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(AnimatedLoadingText::textAt("Wait", toolkit::Millis(c.ms)), "Wait" + QString(c.dots, '.')) << c.ms;
}

// The stalled step is released only after the window has closed, so its completion arrives late
// and must be ignored. Running 12 seconds also passes the emergency timeout, which must have gone
// with the window.
TEST(Startup, AWindowClosedDuringTheStartupLeavesNothingRunning) {
  StartupHarness h;
  h.storesStall = true;
  h.start();
  h.closeWindow();
  h.releaseStalledSteps();
  h.advance(12000);
  EXPECT_FALSE(h.linesContain("NativeWorker initialized and stores synced"));
  EXPECT_FALSE(h.linesContain("Emergency timeout"));
}

TEST(Startup, LoadingScreenFollowsTheMessagesAndShowsAnErrorToast) {
  StartupHarness h;
  h.preferenceFailures = 1;
  h.start();
  StartupLoadingScreen* screen = h.main().loadingScreen();
  ASSERT_NE(screen, nullptr);
  // Compared with the state's own message, since the failed attempt may already have replaced the
  // initial text.
  EXPECT_EQ(screen->message(), h.main().loadingState().message());
  h.main().loadingState().updateMessage("first");
  h.main().loadingState().updateMessage("second");
  // Both updates are made without moving the clock; the screen must hold the later one at once,
  // before a repaint.
  EXPECT_EQ(screen->message(), QStringLiteral("second"));
  EXPECT_FALSE(h.toastTexts().isEmpty()) << "the failed attempt's toast shows over the loading screen";
  // One failure delays the switch to 800 ms at the latest, so after 1000 ms the screen is gone.
  h.advance(1000);
  ASSERT_EQ(h.main().loadingScreen(), nullptr);
  h.main().loadingState().updateMessage("after the switch");  // nothing to show it, nothing breaks
}

// Two stored values are met at start: a base path that must be kept and used, and a tuner map that
// is not valid JSON, which must cost one warning and leave the rest of the start-up running.
TEST(Startup, StoredBasePathStaysAndABrokenTunerMapGivesAnEmptyOne) {
  StartupHarness h;
  h.prefs["cache_base_path"] = "/home/user/.cache/Orvel-first";
  h.prefs["hdhomerunMap"] = "{not json";
  h.start();
  h.advance(100);
  EXPECT_EQ(h.prefs["cache_base_path"], "/home/user/.cache/Orvel-first");
  EXPECT_FALSE(h.linesContain("Persisted cache_base_path"));
  EXPECT_TRUE(h.main().startup()->hdhomerunMap().isEmpty());
  EXPECT_EQ(h.countLines("WARNING: Failed to decode stored hdhomerunMap:"), 1);
  ASSERT_TRUE(h.storesOpenedWith.has_value());
  // Shows that the kept path is really used: the content database handed to the stores lies under
  // it.
  EXPECT_TRUE(h.storesOpenedWith->value("contentDbPath").toString().startsWith("/home/user/.cache/Orvel-first/"));
}

// The first window has a passcode, the second has none. Both ask for the auto-start twice, and the
// second request must never add a second start.
TEST(Startup, WebConsoleAutoStartOnlyWithAPasscodeAndOnce) {
  StartupHarness h;
  h.passcode = "1234";
  h.start();
  AppStartup* startup = h.main().startup();
  ASSERT_NE(startup, nullptr);
  startup->ensureWebServerAutoStartScheduled();
  startup->ensureWebServerAutoStartScheduled();
  EXPECT_EQ(h.countLines("Web server auto-start already scheduled; skipping duplicate ensure call."), 1);
  // Brackets the delay: nothing has started at 2900 ms, and exactly one start is seen by 3100 ms.
  h.advance(2900);
  EXPECT_EQ(h.proxyStarts, 0);
  h.advance(200);
  EXPECT_EQ(h.proxyStarts, 1);
  EXPECT_TRUE(h.linesContain("Web server auto-started successfully on port 6969"));
  // Searches the whole log, because the passcode must not show up in a line written by any step.
  for (const QString& line : h.lines) EXPECT_FALSE(line.contains("1234")) << line.toStdString();

  StartupHarness without;
  without.start();
  without.main().startup()->ensureWebServerAutoStartScheduled();
  without.main().startup()->ensureWebServerAutoStartScheduled();
  without.advance(4000);
  EXPECT_EQ(without.proxyStarts, 0);
  // The first request logs the full reason and the repeat a shorter line, so each text is expected
  // once even after 4 seconds.
  EXPECT_EQ(without.countLines("No web server password configured (empty string) - skipping auto-start"), 1);
  EXPECT_EQ(without.countLines("Web server auto-start still skipped; password not configured."), 1);
}

}  // namespace
}  // namespace app
