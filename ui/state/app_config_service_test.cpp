/*
 * Exercises the application settings service against a real preferences file and a settings
 * database in a temporary directory. Tests switch the database's `usable` flag to play the moment
 * the worker's stores open, so one service can be seen before and after it. Setters return nothing
 * to wait for, so tests flush the preferences or run the loop until the stored value appears. The
 * passcode has tests of its own, because it lives under two database keys and stays out of the
 * preferences file.
 */
#include "state/app_config_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "state/globals.h"
#include "ui_support/core_settings_database.h"
#include "ui_support/future_wait.h"
#include "ui_support/service_log_capture.h"

namespace app {
namespace {

using testing::CoreSettingsDatabase;
using testing::awaitValue;
using testing::awaitReady;

// Both stores start empty for each test, and the database starts unusable, so a test that needs it
// must set `usable` itself.
class AppConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = Preferences::open(dir.filePath("prefs.json"));
    database = std::make_shared<CoreSettingsDatabase>(dir.filePath("settings.sqlite"));
  }
  // A restart: a fresh service over the same preferences file, read again.
  std::unique_ptr<AppConfigService> restarted() {
    // The new store sees only what is in the file, so pending writes must be flushed before it is
    // opened.
    ASSERT_FLUSHED();
    prefs.reset();
    prefs = Preferences::open(dir.filePath("prefs.json"));
    auto service = std::make_unique<AppConfigService>();
    awaitValue(service->initialize(prefs));
    return service;
  }
  void ASSERT_FLUSHED() { EXPECT_TRUE(awaitValue(prefs->flush())); }
  QJsonObject databaseContents() {
    return QJsonDocument::fromJson(database->store().getAllJson().toUtf8()).object();
  }

  // Declared first and so destroyed last: the directory must outlive the two stores whose files
  // lie in it.
  QTemporaryDir dir;
  std::shared_ptr<Preferences> prefs;
  std::shared_ptr<CoreSettingsDatabase> database;
};

TEST_F(AppConfigServiceTest, FirstStartGivesEveryDefaultAndNotifiesOnce) {
  AppConfigService service;
  int notified = 0;
  // Added before `initialize`, so the count covers the whole start-up: twenty settings read, one
  // notification.
  service.addListener(nullptr, [&] { ++notified; });
  awaitValue(service.initialize(prefs));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(service.videoPlayerChoice(), "");
  EXPECT_EQ(service.aspectRatio(), 16.0 / 9.0);
  EXPECT_EQ(service.currentThemeName(), "Orvel Blue");
  EXPECT_FALSE(service.experimental());
  EXPECT_TRUE(service.allowPiP());
  EXPECT_EQ(service.networkCacheDurationMs(), 5000);
  EXPECT_EQ(service.guideUpdateIntervalMs(), 14'400'000);
  EXPECT_TRUE(service.forceLandscapeMode());
  EXPECT_EQ(service.defaultAudioLanguage(), "English");
  EXPECT_EQ(service.webServerPort(), 6969);
  EXPECT_TRUE(service.preferHighQualityStreams());
  EXPECT_EQ(service.epgProcessingIntervalMs(), 10000);
  EXPECT_EQ(service.orientationNotifier().value(), "unknown");
}

TEST_F(AppConfigServiceTest, SaveWritesNineteenKeysWithTheirTypesAndARestartReadsThem) {
  AppConfigService service;
  awaitValue(service.initialize(prefs));
  // These setters start their own writes, and the save then writes the same keys again. Writes of
  // one key keep call order, so both leave the same value, such as 7070 for the port.
  service.setPreferHighQualityStreams(false);
  service.setWebServerPort(7070);
  service.setUserAgent("Orvel/2");
  awaitValue(service.saveSettings(prefs));
  EXPECT_EQ(prefs->getKeys().size(), 19);  // every setting but the passcode, which only the core keeps
  EXPECT_FALSE(prefs->containsKey("web_server_password"));
  EXPECT_EQ(prefs->getDouble("aspect_ratio"), 16.0 / 9.0);
  EXPECT_EQ(prefs->getInt("web_server_port"), 7070);
  EXPECT_EQ(prefs->getBool("prefer_high_quality_streams"), false);
  EXPECT_EQ(prefs->getString("current_theme_name"), "Orvel Blue");

  auto again = restarted();
  EXPECT_FALSE(again->preferHighQualityStreams());
  EXPECT_EQ(again->webServerPort(), 7070);
  EXPECT_EQ(again->userAgent(), "Orvel/2");
}

TEST_F(AppConfigServiceTest, SettersWriteTheDatabaseOnlyOnceTheStoresAreReady) {
  AppConfigService service;
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  int notified = 0;
  // Added after `initialize`, so its notification is not counted and the setter's must be the
  // first.
  service.addListener(nullptr, [&] { ++notified; });

  service.setExperimental(true);  // notifies at once, before anything is written
  EXPECT_EQ(notified, 1);
  ASSERT_FLUSHED();
  EXPECT_EQ(prefs->getBool("experimental"), true);
  EXPECT_EQ(database->writes, 0);

  database->usable = true;
  service.setWebServerPassword("4821");
  // The setter hands back no future, so the loop is run until the background write shows in the
  // store.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return database->store().get("web_server_password", "") == "4821"; }));
  EXPECT_EQ(databaseContents().value("web_server_password").toString(), "4821");
  // The preferences file is plain JSON: the passcode stays with the core.
  ASSERT_FLUSHED();
  EXPECT_FALSE(prefs->containsKey("web_server_password"));
}

TEST_F(AppConfigServiceTest, APasscodeSetBeforeTheStoresAreReadyReachesTheDatabaseWhenTheyOpen) {
  // The globals are needed here rather than a bare service, because they start the push when
  // `nativeStoreReady` becomes true.
  Globals globals;
  globals.prefs = prefs;
  AppConfigService& service = globals.appConfigService();
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  service.setWebServerPassword("7315");
  service.setPreferHighQualityStreams(false);
  ASSERT_FLUSHED();
  // The default "none" tells a key that was never written from one written as empty.
  EXPECT_EQ(database->store().get("web_server_password", "none"), "none");

  // The start-up opens the worker's stores and says so.
  database->usable = true;
  globals.nativeStoreReady.setValue(true);
  // Nineteen settings take one write each and the passcode takes two, which gives 21. Waiting for
  // the full count lets the checks below read any key.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return database->writes == 21; }));  // the passcode goes to both keys
  EXPECT_EQ(database->store().get("web_server_password", ""), "7315");
  EXPECT_FALSE(database->store().getBool("prefer_high_quality_streams", true));
  // The database has no setter for doubles, so the ratio is stored as text, with enough digits to
  // read back as the same 16.0 / 9.0.
  EXPECT_EQ(database->store().get("aspect_ratio", ""), "1.7777777777777777");
  EXPECT_EQ(database->store().getInt("web_server_port", 0), 6969);
}

TEST_F(AppConfigServiceTest, ReadsComeFromTheDatabaseWhenUsableAndABadAspectRatioFallsBack) {
  // `store()` reaches the data directly, so values can be placed while the service still sees the
  // database as unusable. "wide" is not a number, so reading it must give the default ratio
  // without failing `initialize`.
  database->store().set("aspect_ratio", "wide");
  database->store().set("user_agent", "FromCore/1");
  database->store().setInt("web_server_port", 6868);
  database->usable = true;
  AppConfigService service;
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  EXPECT_EQ(service.aspectRatio(), 16.0 / 9.0);
  EXPECT_EQ(service.userAgent(), "FromCore/1");
  EXPECT_EQ(service.webServerPort(), 6868);
}

TEST_F(AppConfigServiceTest, AFailingDatabaseWriteStillKeepsThePreference) {
  AppConfigService service;
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  // Set only after `initialize`, so the start-up read comes from the preferences and the failures
  // touch writes alone.
  database->usable = true;
  database->failWrites = true;
  testing::ServiceLogCapture log;
  service.setDefaultSubtitleLanguage("German");
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !log.containing("saving default_subtitle_language failed").empty(); }));
  ASSERT_FLUSHED();
  EXPECT_EQ(prefs->getString("default_subtitle_language"), "German");
  service.setWebServerPort(7171);
  auto save = service.saveSettings(prefs);  // every key still reaches the preferences
  // `awaitReady` only waits for the future to finish, as this one is expected to carry an error.
  ASSERT_TRUE(awaitReady(save));
  EXPECT_TRUE(save.hasError());
  // Failed attempts count too: one from the subtitle setter and one from the port setter leave
  // twenty for the save, so it did not stop at its first failure.
  EXPECT_EQ(database->writes, 22);
  EXPECT_EQ(prefs->getInt("web_server_port"), 7171);
  EXPECT_EQ(prefs->getKeys().size(), 19);  // every key but the passcode
}

TEST_F(AppConfigServiceTest, ASaveStopsWhenItsWindowGoes) {
  auto service = std::make_unique<AppConfigService>();
  awaitValue(service->initialize(prefs));
  auto save = service->saveSettings(prefs);
  // The fixture still holds the preferences, so only the service goes away. The save's future must
  // then finish with an error instead of staying pending for good.
  service.reset();  // the window closes while the keys are being written
  ASSERT_TRUE(awaitReady(save));
  EXPECT_TRUE(save.hasError());
  EXPECT_LT(prefs->getKeys().size(), 20);
}

TEST_F(AppConfigServiceTest, OrientationRequestsOnlyLogOneLine) {
  AppConfigService service;
  testing::ServiceLogCapture log;
  service.scheduleOrientationUpdate("sheet opened");
  // Comparing the whole list also proves that the line was logged exactly once.
  EXPECT_EQ(log.containing("Orientation update skipped"),
            std::vector<QString>{"Orientation update skipped (sheet opened): no screen orientation on the Linux desktop."});
  EXPECT_EQ(service.orientationNotifier().value(), "unknown");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Adds nothing to the fixture; it only groups the passcode tests under a suite name of their own.
class PasscodeTest : public AppConfigServiceTest {};

TEST_F(PasscodeTest, OneWritePathSetsBothCoreKeysAndEmptyClearsBoth) {
  AppConfigService service;
  service.setSettingsDatabase(database);
  database->usable = true;
  database->store().set("webServerPassword", "old1");  // an old code under the second key
  awaitValue(service.initialize(prefs));
  service.setWebServerPassword("n3w4");
  // Waits until both keys hold `code`. A missing key also reads as "", so for the empty code it
  // accepts a removed key as well as a blank one.
  auto both = [&](const QString& code) {
    return toolkit::testing::run_until([&] {
      return database->store().get("webServerPassword", "") == code &&
             database->store().get("web_server_password", "") == code;
    });
  };
  ASSERT_TRUE(both("n3w4"));
  service.setWebServerPassword("");
  ASSERT_TRUE(both(""));
  ASSERT_FLUSHED();
  EXPECT_FALSE(prefs->containsKey("web_server_password"));
}

TEST_F(PasscodeTest, APasscodeAnEarlierVersionKeptInThePreferencesMovesToTheCore) {
  prefs->setString("web_server_password", "m1g8");
  ASSERT_FLUSHED();
  Globals globals;
  globals.prefs = prefs;
  AppConfigService& service = globals.appConfigService();
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  // The database is not usable yet, so this value can only have come from the preferences.
  EXPECT_EQ(service.webServerPassword(), "m1g8");
  database->usable = true;
  awaitValue(service.pushToSettingsDatabase());
  EXPECT_EQ(database->store().get("web_server_password", ""), "m1g8");
  EXPECT_EQ(database->store().get("webServerPassword", ""), "m1g8");
  // The preference's removal may end after the push, so it is waited for, then flushed before the
  // file's raw bytes are searched.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !prefs->containsKey("web_server_password"); }));
  ASSERT_FLUSHED();
  QFile file(prefs->path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("m1g8"));
  EXPECT_EQ(service.webServerPassword(), "m1g8");  // the Web Provision page still shows it
}

TEST_F(PasscodeTest, TheStartUpPushReadsBackACodeTheCoreHolds) {
  for (const char* key : {"web_server_password", "webServerPassword"}) {
    SCOPED_TRACE(key);
    // A new database file for each key, so the code found in the second round cannot be left over
    // from the first.
    database = std::make_shared<CoreSettingsDatabase>(dir.filePath(QString("core-%1.sqlite").arg(key)));
    database->store().set(key, "k7q2");  // set through the settings API on this machine
    Globals globals;
    globals.prefs = prefs;
    AppConfigService& service = globals.appConfigService();
    service.setSettingsDatabase(database);
    awaitValue(service.initialize(prefs));  // the window starts without a code
    ASSERT_EQ(service.webServerPassword(), "");
    database->usable = true;
    // The service holds no code while the core does, so the push must take the core's code instead
    // of writing its own empty one.
    awaitValue(service.pushToSettingsDatabase());
    EXPECT_EQ(service.webServerPassword(), "k7q2");
    EXPECT_EQ(database->store().get(key, ""), "k7q2");
    ASSERT_FLUSHED();
    EXPECT_FALSE(prefs->containsKey("web_server_password"));
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The guide interval also sets the sync engine's guide expiration, in whole
// hours rounded up, once the core's settings are reachable.
TEST_F(AppConfigServiceTest, TheGuideIntervalSetsTheSyncEnginesGuideExpiration) {
  AppConfigService service;
  service.setSettingsDatabase(database);
  awaitValue(service.initialize(prefs));
  service.setGuideUpdateIntervalMs(3 * 3'600'000);
  ASSERT_FLUSHED();
  EXPECT_EQ(database->store().getInt("sync.epg_expiration_hours", 0), 0) << "not before the database is usable";
  database->usable = true;
  struct Case {
    std::int64_t ms;
    std::int64_t hours;
  };
  // Exactly 4 hours stays 4, while 5 hours and one millisecond becomes 6. Each case expects a
  // different number from the one before, so the wait cannot end on an old value.
  for (const Case& c : {Case{4 * 3'600'000LL, 4}, Case{5 * 3'600'000LL + 1, 6}, Case{168 * 3'600'000LL, 168}}) {
    service.setGuideUpdateIntervalMs(c.ms);
    ASSERT_TRUE(toolkit::testing::run_until(
        [&] { return database->store().getInt("sync.epg_expiration_hours", 0) == c.hours; }))
        << c.ms;
    EXPECT_EQ(service.guideUpdateIntervalMs(), c.ms);
  }
}

}  // namespace
}  // namespace app
