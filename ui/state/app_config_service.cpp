/*
 * Holds the app's settings in memory, loads them from the settings database or the preferences,
 * and writes changes back. One table of key, member and fallback drives both initialize() and
 * writeAll(). Reads use the database whenever it is usable and the preferences otherwise; writes
 * go to the database first and then to the preferences, except for the web server's passcode,
 * which goes to the database alone. initialize() has to come before the setters, which without
 * preferences change only the value in memory. Once the database is usable,
 * pushToSettingsDatabase() copies the current values into it.
 */
#include "state/app_config_service.h"

#include <algorithm>

#include <variant>

#include <QPointer>

#include "utils/future_sequence.h"
#include "utils/logger.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

// One row of the settings table. `member` and `fallback` must hold the same type: initialize()
// takes the type from the member and calls std::get with it on the fallback, which throws if the
// two differ.
struct AppConfigService::SettingField {
  const char* key;
  std::variant<QString AppConfigService::*, std::int64_t AppConfigService::*, bool AppConfigService::*,
               double AppConfigService::*>
      member;
  std::variant<QString, std::int64_t, bool, double> fallback;
};

// A row here is enough for a setting to be loaded and to be written by writeAll(); a setter is
// separate. The keys are the stored names, so a changed key no longer finds the value saved under
// the old one. Numbers and strings are wrapped in their exact type so that the fallback matches
// its member. The double row is special: _getDouble() and _setDouble() name "aspect_ratio"
// themselves, so a second double setting would need them to take a key.
const std::vector<AppConfigService::SettingField>& AppConfigService::fields() {
  using S = AppConfigService;
  static const std::vector<SettingField> table = {
      {"video_player_choice", &S::videoPlayerChoice_, QString()},
      {"update_channel", &S::updateChannel_, QString()},
      {"user_agent", &S::userAgent_, QString()},
      {"aspect_ratio", &S::aspectRatio_, kDefaultAspectRatio},
      {"current_theme_name", &S::currentThemeName_, QString(kDefaultThemeName)},
      {"experimental", &S::experimental_, false},
      {"allow_pip_mode", &S::allowPiP_, true},
      {"network_cache_duration_ms", &S::networkCacheDurationMs_, std::int64_t{5000}},
      {"guide_update_interval_ms", &S::guideUpdateIntervalMs_, std::int64_t{14'400'000}},
      {"force_landscape_mode", &S::forceLandscapeMode_, true},
      {"error_reporting_enabled", &S::errorReportingEnabled_, false},
      {"default_audio_language", &S::defaultAudioLanguage_, QString("English")},
      {"default_subtitle_language", &S::defaultSubtitleLanguage_, QString()},
      {"web_server_port", &S::webServerPort_, std::int64_t{6969}},
      {"web_server_password", &S::webServerPassword_, QString()},
      {"prefer_high_quality_streams", &S::preferHighQualityStreams_, true},
      {"channels_processing_interval_ms", &S::channelsProcessingIntervalMs_, std::int64_t{2000}},
      {"vod_processing_interval_ms", &S::vodProcessingIntervalMs_, std::int64_t{2000}},
      {"series_processing_interval_ms", &S::seriesProcessingIntervalMs_, std::int64_t{2000}},
      {"epg_processing_interval_ms", &S::epgProcessingIntervalMs_, std::int64_t{10000}},
  };
  return table;
}

namespace {

template <typename T>
Future<Done> assignWhenRead(Future<T> read, T* target) {
  return read.map([target](const T& value) {
    *target = value;
    return Done{};
  });
}

// A passcode an earlier version kept in the preferences file goes.
void forgetPasscodePreference(const std::shared_ptr<Preferences>& preferences) {
  // Leaves the preferences untouched when there is no such key, so the usual case costs no write.
  if (!preferences || !preferences->containsKey("web_server_password")) return;
  preferences->remove("web_server_password").then(nullptr, [](const bool& removed) {
    if (removed) logI("AppConfigService: the web console passcode left the preferences file");
  });
}

// Completes when both writes have ended: the preference write always runs,
// whatever the database answered; the database's failure wins.
Future<Done> databaseThenPreference(Future<Done> database, std::function<Future<bool>()> preference,
                                    const QString& key) {
  // The preference write is passed as a function so that it starts only when the database has
  // answered. If the database fails and the preference write succeeds, the result is still the
  // database's error; if both fail, the preference's error is dropped.
  Promise<Done> promise;
  auto writePreference = [promise, preference, key](std::optional<FutureError> databaseError) {
    requireWritten(preference(), key)
        .then(
            nullptr,
            [promise, databaseError](const Done&) {
              if (databaseError) {
                promise.fail(*databaseError);
              } else {
                promise.complete({});
              }
            },
            [promise, databaseError](const FutureError& error) { promise.fail(databaseError ? *databaseError : error); });
  };
  database.then(
      nullptr, [writePreference](const Done&) { writePreference(std::nullopt); },
      [writePreference](const FutureError& error) { writePreference(error); });
  return promise.future();
}

}  // namespace

AppConfigService::AppConfigService() = default;

// ---- reading ----

Future<QString> AppConfigService::_getString(const Preferences& preferences, const QString& key,
                                             const QString& fallback) {
  // The source is chosen at each read, so a key is looked up in one place only: with a usable
  // database, a value that stands only in the preferences is not consulted.
  if (settingsDatabaseUsable()) return database_->get(key, fallback);
  return Future<QString>::ready(preferences.getString(key).value_or(fallback));
}

Future<std::int64_t> AppConfigService::_getInt(const Preferences& preferences, const QString& key,
                                               std::int64_t fallback) {
  if (settingsDatabaseUsable()) return database_->getInt(key, fallback);
  return Future<std::int64_t>::ready(preferences.getInt(key).value_or(fallback));
}

Future<bool> AppConfigService::_getBool(const Preferences& preferences, const QString& key, bool fallback) {
  if (settingsDatabaseUsable()) return database_->getBool(key, fallback);
  return Future<bool>::ready(preferences.getBool(key).value_or(fallback));
}

Future<double> AppConfigService::_getDouble(const Preferences& preferences, double fallback) {
  if (settingsDatabaseUsable()) {
    // The aspect ratio is kept in the database as text. 17 significant digits are enough to read
    // back exactly the same double, and a text that is no number gives the fallback instead of an
    // error.
    return database_->get("aspect_ratio", QString::number(fallback, 'g', 17)).map([fallback](const QString& text) {
      bool ok = false;
      const double parsed = text.trimmed().toDouble(&ok);
      return ok ? parsed : fallback;
    });
  }
  return Future<double>::ready(preferences.getDouble("aspect_ratio").value_or(fallback));
}

Future<Done> AppConfigService::initialize(std::shared_ptr<Preferences> preferences) {
  // A null pointer leaves preferences_ as it was, so after a failed first call the setters still
  // warn and save nothing.
  if (!preferences) return Future<Done>::failed({FutureError::Kind::Failed, "no preferences to read the settings from"});
  preferences_ = preferences;
  std::vector<AsyncStep> steps;
  for (const SettingField& field : fields()) {
    // Capturing `field` by reference is sound because the table is a function-local static and
    // outlives the steps.
    steps.push_back([this, preferences, &field]() -> Future<Done> {
      // The visit finds the member's type T, and the `if constexpr` lines keep just the read that
      // fits it: for networkCacheDurationMs_, T is std::int64_t, so _getInt() is called with 5000
      // as the fallback and its answer is assigned to the member.
      return std::visit(
          [&](auto member) -> Future<Done> {
            using T = std::decay_t<decltype(this->*member)>;
            T* target = &(this->*member);
            const T fallback = std::get<T>(field.fallback);
            if constexpr (std::is_same_v<T, QString>) return assignWhenRead(_getString(*preferences, field.key, fallback), target);
            if constexpr (std::is_same_v<T, std::int64_t>) return assignWhenRead(_getInt(*preferences, field.key, fallback), target);
            if constexpr (std::is_same_v<T, bool>) return assignWhenRead(_getBool(*preferences, field.key, fallback), target);
            if constexpr (std::is_same_v<T, double>) return assignWhenRead(_getDouble(*preferences, fallback), target);
          },
          field.member);
    });
  }
  // Comes last, so that listeners are told once about the whole load and not once for each
  // setting.
  steps.push_back([this] {
    notifyListeners();
    return Future<Done>::ready({});
  });
  return runSequentially(std::move(steps), this);
}

// ---- writing ----

Future<Done> AppConfigService::_setString(std::shared_ptr<Preferences> preferences, const QString& key,
                                          const QString& value) {
  // The shared pointer and copies of key and value are captured because the write may run after
  // this call has returned, when the caller's references are gone.
  auto preference = [preferences, key, value] { return preferences->setString(key, value); };
  if (settingsDatabaseUsable()) return databaseThenPreference(database_->set(key, value), preference, key);
  return requireWritten(preference(), key);
}

Future<Done> AppConfigService::_setInt(std::shared_ptr<Preferences> preferences, const QString& key,
                                       std::int64_t value) {
  auto preference = [preferences, key, value] { return preferences->setInt(key, value); };
  if (settingsDatabaseUsable()) return databaseThenPreference(database_->setInt(key, value), preference, key);
  return requireWritten(preference(), key);
}

Future<Done> AppConfigService::_setBool(std::shared_ptr<Preferences> preferences, const QString& key, bool value) {
  auto preference = [preferences, key, value] { return preferences->setBool(key, value); };
  if (settingsDatabaseUsable()) return databaseThenPreference(database_->setBool(key, value), preference, key);
  return requireWritten(preference(), key);
}

Future<Done> AppConfigService::_setDouble(std::shared_ptr<Preferences> preferences, double value) {
  const QString key = "aspect_ratio";
  auto preference = [preferences, key, value] { return preferences->setDouble(key, value); };
  if (settingsDatabaseUsable()) {
    // Written with the same 17 digits that _getDouble() expects; the preferences take the double
    // itself.
    return databaseThenPreference(database_->set(key, QString::number(value, 'g', 17)), preference, key);
  }
  return requireWritten(preference(), key);
}

// With `databaseOnly` the values go to the database and the preferences get no settings written;
// otherwise each key takes the same path as in its setter. The values are read from the members
// when a key's step runs, not when the call is made, so a change made meanwhile is the one
// written.
Future<Done> AppConfigService::writeAll(std::shared_ptr<Preferences> preferences, bool databaseOnly) {
  // Every key is written even when one fails, so one bad write loses no
  // other setting; the first failure is reported at the end.
  auto firstError = std::make_shared<std::optional<FutureError>>();
  // Turns a write into a future that completes either way, so the sequence goes on to the next
  // key. Only the first error is kept: if the third and the seventh key fail, the third is
  // reported.
  auto remember = [firstError](Future<Done> write) {
    Promise<Done> settled;
    write.then(
        nullptr, [settled](const Done&) { settled.complete({}); },
        [settled, firstError](const FutureError& error) {
          if (!*firstError) *firstError = error;
          settled.complete({});
        });
    return settled.future();
  };
  std::vector<AsyncStep> steps;
  for (const SettingField& field : fields()) {
    steps.push_back([this, preferences, databaseOnly, &field, remember]() -> Future<Done> {
      return remember(std::visit(
          [&](auto member) -> Future<Done> {
            using T = std::decay_t<decltype(this->*member)>;
            const T value = this->*member;
            const QString key = field.key;
            if constexpr (std::is_same_v<T, QString>) {
              // The passcode must be caught before the general path, which would put it into the
              // preferences under one key. In a database-only run pushPasscode() may read the
              // core's code instead of writing one.
              if (key == QLatin1String("web_server_password")) {
                if (databaseOnly) return settingsDatabaseUsable() ? pushPasscode() : Future<Done>::ready({});
                return writePasscode(preferences, value);
              }
            }
            if (databaseOnly) {
              // Checked again for each key, because the steps run one after another and the
              // database's state can change between them; a key met without a database is skipped
              // and does not count as a failure.
              if (!settingsDatabaseUsable()) return Future<Done>::ready({});
              if constexpr (std::is_same_v<T, QString>) return database_->set(key, value);
              if constexpr (std::is_same_v<T, std::int64_t>) return database_->setInt(key, value);
              if constexpr (std::is_same_v<T, bool>) return database_->setBool(key, value);
              if constexpr (std::is_same_v<T, double>) return database_->set(key, QString::number(value, 'g', 17));
            }
            if constexpr (std::is_same_v<T, QString>) return _setString(preferences, key, value);
            if constexpr (std::is_same_v<T, std::int64_t>) return _setInt(preferences, key, value);
            if constexpr (std::is_same_v<T, bool>) return _setBool(preferences, key, value);
            if constexpr (std::is_same_v<T, double>) return _setDouble(preferences, value);
          },
          field.member));
    });
  }
  // The last step turns the remembered error into the result of the whole run.
  steps.push_back([firstError]() {
    if (*firstError) return Future<Done>::failed(**firstError);
    return Future<Done>::ready({});
  });
  return runSequentially(std::move(steps), this);
}

Future<Done> AppConfigService::saveSettings(std::shared_ptr<Preferences> preferences) {
  if (!preferences) return Future<Done>::failed({FutureError::Kind::Failed, "no preferences to save the settings to"});
  return writeAll(std::move(preferences), false);
}

Future<Done> AppConfigService::pushToSettingsDatabase() {
  // Without a usable database this completes successfully and writes nothing, so a caller cannot
  // take success as proof that the values were stored.
  if (!settingsDatabaseUsable()) return Future<Done>::ready({});
  logI("AppConfigService: native stores ready, writing the current settings to the settings database");
  // preferences_ may still be null here: the database-only path writes no setting through it, and
  // forgetPasscodePreference() checks for null.
  Future<Done> push = writeAll(preferences_, true);
  push.then(this, nullptr, [](const FutureError& error) {
    logE(QString("AppConfigService: writing the settings to the settings database failed: %1")
                 .arg(QString::fromStdString(error.message)));
  });
  return push;
}

// A failed write is only logged. The member keeps the new value, so the window and the stored
// setting can differ until the next successful write.
void AppConfigService::writeInBackground(const QString& key, Future<Done> write) {
  write.then(this, nullptr, [key](const FutureError& error) {
    logE(QString("AppConfigService: saving %1 failed: %2").arg(key, QString::fromStdString(error.message)));
  });
}

// ---- setters ----

#define APP_CONFIG_SETTER(Name, member, Type, writer, key)                                  \
  void AppConfigService::Name(Type value) {                                                 \
    member = value;                                                                         \
    if (preferences_) {                                                                     \
      writeInBackground(key, writer(preferences_, key, member));                            \
    } else {                                                                                \
      logW(QString("AppConfigService: %1 changed before the preferences were loaded; " \
                         "not saved")                                                       \
                     .arg(key));                                                            \
    }                                                                                       \
    notifyListeners();                                                                      \
  }

// Each generated setter assigns the member, starts the write and tells the listeners at once,
// without waiting for the write to end. There is no check for an unchanged value, so setting the
// same one again writes and notifies again. The guide interval's setter is generated under the
// name storeGuideUpdateIntervalMs because setGuideUpdateIntervalMs() below wraps it with a second
// write.
APP_CONFIG_SETTER(setUpdateChannel, updateChannel_, const QString&, _setString, "update_channel")
APP_CONFIG_SETTER(setUserAgent, userAgent_, const QString&, _setString, "user_agent")
APP_CONFIG_SETTER(setCurrentThemeName, currentThemeName_, const QString&, _setString, "current_theme_name")
APP_CONFIG_SETTER(setExperimental, experimental_, bool, _setBool, "experimental")
APP_CONFIG_SETTER(setAllowPiP, allowPiP_, bool, _setBool, "allow_pip_mode")
APP_CONFIG_SETTER(setNetworkCacheDurationMs, networkCacheDurationMs_, std::int64_t, _setInt,
                  "network_cache_duration_ms")
APP_CONFIG_SETTER(storeGuideUpdateIntervalMs, guideUpdateIntervalMs_, std::int64_t, _setInt,
                  "guide_update_interval_ms")
APP_CONFIG_SETTER(setForceLandscapeMode, forceLandscapeMode_, bool, _setBool, "force_landscape_mode")
APP_CONFIG_SETTER(setErrorReportingEnabled, errorReportingEnabled_, bool, _setBool, "error_reporting_enabled")
APP_CONFIG_SETTER(setDefaultAudioLanguage, defaultAudioLanguage_, const QString&, _setString,
                  "default_audio_language")
APP_CONFIG_SETTER(setDefaultSubtitleLanguage, defaultSubtitleLanguage_, const QString&, _setString,
                  "default_subtitle_language")
APP_CONFIG_SETTER(setWebServerPort, webServerPort_, std::int64_t, _setInt, "web_server_port")
APP_CONFIG_SETTER(setPreferHighQualityStreams, preferHighQualityStreams_, bool, _setBool,
                  "prefer_high_quality_streams")

#undef APP_CONFIG_SETTER

// The sync engine refetches a provider's guide once it is older than its
// expiration, in whole hours: the interval the user chose, rounded up.
void AppConfigService::setGuideUpdateIntervalMs(std::int64_t value) {
  storeGuideUpdateIntervalMs(value);
  if (!settingsDatabaseUsable()) return;
  // Adding one millisecond less than an hour before the whole division rounds up: 5,400,000 ms
  // (1.5 hours) gives 8,999,999 / 3,600,000 = 2, while 14,400,000 ms stays at exactly 4. The lower
  // bound of 1 keeps an interval of 0 from becoming an expiration of 0 hours.
  const std::int64_t hours = std::max<std::int64_t>(1, (value + 3'599'999) / 3'600'000);
  writeInBackground(kGuideExpirationKey, database_->setInt(kGuideExpirationKey, hours));
}

// Written out instead of generated, because the generated setters save through _setString(), which
// would also put the passcode into the preferences.
void AppConfigService::setWebServerPassword(const QString& value) {
  webServerPassword_ = value;
  if (preferences_) {
    writeInBackground("web_server_password", writePasscode(preferences_, webServerPassword_));
  } else {
    logW("AppConfigService: web_server_password changed before the preferences were loaded; not saved");
  }
  notifyListeners();
}

// The core accepts the passcode under either key, the first one first: both
// are written together (an empty passcode clears both), so no old code
// survives under the second. The core keeps it sealed with the database key;
// the preferences file is plain JSON, so the passcode never goes there, and a
// passcode an earlier version left there is removed once the core holds it.
// Before the settings database opens it is held here only and pushed at open.
Future<Done> AppConfigService::writePasscode(std::shared_ptr<Preferences> preferences, const QString& value) {
  if (!settingsDatabaseUsable()) return Future<Done>::ready({});
  auto database = database_;
  Promise<Done> both;
  // The second key is written only after the first has succeeded, and the step that removes the
  // old preference runs only after both. If either write fails, the copy in the preferences stays
  // and the error reaches the caller.
  database->set("webServerPassword", value)
      .then(
          nullptr,
          [both, database, value](const Done&) {
            database->set("web_server_password", value)
                .then(nullptr, [both](const Done&) { both.complete({}); },
                      [both](const FutureError& error) { both.fail(error); });
          },
          [both](const FutureError& error) { both.fail(error); });
  return both.future().map([preferences](const Done&) {
    forgetPasscodePreference(preferences);
    return Done{};
  });
}

// At start-up the core may hold a passcode that this window lacks (set
// through the settings API, or kept from an earlier run): it is read back,
// never cleared by the push. A passcode the window holds goes to both keys.
Future<Done> AppConfigService::pushPasscode() {
  // A passcode already held by the window wins over the core's: it is written without first
  // reading what the core has.
  if (!webServerPassword_.isEmpty()) {
    auto database = database_;
    const QString value = webServerPassword_;
    auto preferences = preferences_;
    return database->set("web_server_password", value).map([database, value, preferences](const Done&) {
      database->set("webServerPassword", value);
      forgetPasscodePreference(preferences);
      return Done{};
    });
  }
  auto database = database_;
  // The read may end after the service is gone. The guarded pointer is then null, nothing is
  // adopted, and the future still completes.
  QPointer<AppConfigService> self(this);
  Promise<Done> done;
  database->get("web_server_password", QString())
      .then(
          nullptr,
          [self, database, done](const QString& first) {
            auto adopt = [self, done](const QString& code) {
              // The member is tested again because a passcode may have been set while the read was
              // under way; that newer one stays. The code found is assigned directly and not
              // through setWebServerPassword(), which would write it straight back to the
              // database.
              if (self && !code.isEmpty() && self->webServerPassword_.isEmpty()) {
                self->webServerPassword_ = code;
                logI("AppConfigService: the web console passcode held by the core was read back");
                self->notifyListeners();
              }
              done.complete({});
            };
            // The second key is asked only when the first is empty. If both are empty, adopt()
            // changes nothing and notifies nobody, and the push still counts as done.
            if (!first.isEmpty()) return adopt(first);
            database->get("webServerPassword", QString())
                .then(nullptr, adopt, [done](const FutureError& error) { done.fail(error); });
          },
          [done](const FutureError& error) { done.fail(error); });
  return done.future();
}

// Held in memory only: neither this value nor the error details below have a row in the settings
// table, so both are gone after a restart.
void AppConfigService::setTracksInfo(QVariantList value) {
  tracksInfo_ = std::move(value);
  notifyListeners();
}

void AppConfigService::setLastErrorDetails(std::optional<QVariantMap> value) {
  lastErrorDetails_ = std::move(value);
  notifyListeners();
}

// ---- orientation ----

void AppConfigService::scheduleOrientationUpdate(const QString& reason) { _evaluateOrientationRequest(reason); }

// Answers skip for every reason and changes no state; the reason serves only the log line.
AppConfigService::_OrientationRequestState AppConfigService::_evaluateOrientationRequest(const QString& reason) {
  logI("Orientation update skipped (" + reason + "): no screen orientation on the Linux desktop.");
  return _OrientationRequestState::skip;
}

}  // namespace app
