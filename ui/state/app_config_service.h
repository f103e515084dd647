#pragma once
// The user's application settings of one window: player and network
// behaviour, languages, the web console's port and passcode, theme and
// update channel. Screens listen to it and rebuild when it notifies.
//
// Two stores hold them. The preferences (utils/preferences.h) always do,
// each value with its own type. The core's settings database
// (AppSettingsDatabase) does too from the moment the worker's stores are
// ready: reads then come from it, and every write goes to it first and then
// to the preferences. A write never skips the preferences, even when the
// database write fails, so no change is lost across a restart; the
// database's failure still fails the write's future.
//
// The database becomes usable only after `initialize` has read the
// preferences at start-up, so settings changed in between (the console's
// passcode above all) would never reach it: `pushToSettingsDatabase` writes
// all twenty settings there, and the window's globals call it when the
// worker's stores become ready.
//
// The web console's passcode has one write path: the core reads it under
// "web_server_password", then "webServerPassword", so both are written
// together (empty clears both). The start-up's push never clears a passcode
// the core holds while this window has none: it reads it back instead.
//
// Setters assign, start the write of their one key without waiting and
// notify at once. Writes of one key go out in call order, so the last call
// wins. Owned by the window's Globals; GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QVariant>

#include "future/future.h"
#include "notify/change_notifier.h"
#include "state/app_settings_database.h"
#include "utils/preferences.h"

namespace app {

class AppConfigService : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  static constexpr double kDefaultAspectRatio = 16.0 / 9.0;
  static constexpr const char* kDefaultThemeName = "Orvel Blue";
  // The core's setting that the guide update interval also sets (hours).
  static constexpr const char* kGuideExpirationKey = "sync.epg_expiration_hours";

  AppConfigService();

  // Reads the twenty settings from `preferences` (or the database when it is
  // usable) in table order, then notifies once. The store is kept for the
  // setters. A failing read fails the future; members read so far keep
  // their new values, the rest their defaults.
  toolkit::Future<toolkit::Done> initialize(std::shared_ptr<Preferences> preferences);
  // Writes the twenty settings in table order, one after the other; does
  // not notify.
  toolkit::Future<toolkit::Done> saveSettings(std::shared_ptr<Preferences> preferences);
  // Writes the twenty settings to the database (no preference writes).
  // Nothing happens while the database is not usable.
  toolkit::Future<toolkit::Done> pushToSettingsDatabase();

  void setSettingsDatabase(std::shared_ptr<AppSettingsDatabase> database) { database_ = std::move(database); }
  bool settingsDatabaseUsable() const { return database_ && database_->isUsable(); }
  const std::shared_ptr<Preferences>& preferences() const { return preferences_; }

  const QString& videoPlayerChoice() const { return videoPlayerChoice_; }
  const QString& updateChannel() const { return updateChannel_; }
  const QString& userAgent() const { return userAgent_; }
  double aspectRatio() const { return aspectRatio_; }
  const QString& currentThemeName() const { return currentThemeName_; }
  bool experimental() const { return experimental_; }
  bool allowPiP() const { return allowPiP_; }
  std::int64_t networkCacheDurationMs() const { return networkCacheDurationMs_; }
  std::int64_t guideUpdateIntervalMs() const { return guideUpdateIntervalMs_; }
  bool forceLandscapeMode() const { return forceLandscapeMode_; }
  bool errorReportingEnabled() const { return errorReportingEnabled_; }
  const QString& defaultAudioLanguage() const { return defaultAudioLanguage_; }
  const QString& defaultSubtitleLanguage() const { return defaultSubtitleLanguage_; }
  std::int64_t webServerPort() const { return webServerPort_; }
  const QString& webServerPassword() const { return webServerPassword_; }
  bool preferHighQualityStreams() const { return preferHighQualityStreams_; }
  std::int64_t channelsProcessingIntervalMs() const { return channelsProcessingIntervalMs_; }
  std::int64_t vodProcessingIntervalMs() const { return vodProcessingIntervalMs_; }
  std::int64_t seriesProcessingIntervalMs() const { return seriesProcessingIntervalMs_; }
  std::int64_t epgProcessingIntervalMs() const { return epgProcessingIntervalMs_; }

  void setUpdateChannel(const QString& value);
  void setUserAgent(const QString& value);
  void setCurrentThemeName(const QString& value);
  void setExperimental(bool value);
  void setAllowPiP(bool value);
  void setNetworkCacheDurationMs(std::int64_t value);
  // Also sets the sync engine's guide expiration, in hours rounded up,
  // once the settings database is usable.
  void setGuideUpdateIntervalMs(std::int64_t value);
  void setForceLandscapeMode(bool value);
  void setErrorReportingEnabled(bool value);
  void setDefaultAudioLanguage(const QString& value);
  void setDefaultSubtitleLanguage(const QString& value);
  void setWebServerPort(std::int64_t value);
  void setWebServerPassword(const QString& value);
  void setPreferHighQualityStreams(bool value);

  // Not stored: the player's tracks of the current media (track maps) and
  // the last playback error.
  const QVariantList& tracksInfo() const { return tracksInfo_; }
  void setTracksInfo(QVariantList value);
  const std::optional<QVariantMap>& lastErrorDetails() const { return lastErrorDetails_; }
  void setLastErrorDetails(std::optional<QVariantMap> value);

  toolkit::ValueNotifier<QString>& orientationNotifier() { return orientationNotifier_; }
  // Orientation requests are not supported on the desktop: one info line.
  void scheduleOrientationUpdate(const QString& reason);

 private:
  enum class _OrientationRequestState { skip, apply };
  _OrientationRequestState _evaluateOrientationRequest(const QString& reason);

  toolkit::Future<QString> _getString(const Preferences& preferences, const QString& key, const QString& fallback);
  toolkit::Future<std::int64_t> _getInt(const Preferences& preferences, const QString& key, std::int64_t fallback);
  toolkit::Future<bool> _getBool(const Preferences& preferences, const QString& key, bool fallback);
  toolkit::Future<double> _getDouble(const Preferences& preferences, double fallback);
  toolkit::Future<toolkit::Done> _setString(std::shared_ptr<Preferences> preferences, const QString& key,
                                            const QString& value);
  toolkit::Future<toolkit::Done> _setInt(std::shared_ptr<Preferences> preferences, const QString& key,
                                         std::int64_t value);
  toolkit::Future<toolkit::Done> _setBool(std::shared_ptr<Preferences> preferences, const QString& key, bool value);
  toolkit::Future<toolkit::Done> _setDouble(std::shared_ptr<Preferences> preferences, double value);

  void storeGuideUpdateIntervalMs(std::int64_t value);

  struct SettingField;
  // The twenty stored settings in table order, with key and default.
  static const std::vector<SettingField>& fields();

  // A setter's write of one key: not awaited; a failure is logged.
  void writeInBackground(const QString& key, toolkit::Future<toolkit::Done> write);
  toolkit::Future<toolkit::Done> writeAll(std::shared_ptr<Preferences> preferences, bool databaseOnly);
  toolkit::Future<toolkit::Done> writePasscode(std::shared_ptr<Preferences> preferences, const QString& value);
  toolkit::Future<toolkit::Done> pushPasscode();

  std::shared_ptr<Preferences> preferences_;
  std::shared_ptr<AppSettingsDatabase> database_;

  QString videoPlayerChoice_;
  QString updateChannel_;
  QString userAgent_;
  double aspectRatio_ = kDefaultAspectRatio;
  QString currentThemeName_ = kDefaultThemeName;
  bool experimental_ = false;
  bool allowPiP_ = true;
  std::int64_t networkCacheDurationMs_ = 5000;
  std::int64_t guideUpdateIntervalMs_ = 14'400'000;
  bool forceLandscapeMode_ = true;
  bool errorReportingEnabled_ = false;
  QString defaultAudioLanguage_ = "English";
  QString defaultSubtitleLanguage_;
  std::int64_t webServerPort_ = 6969;
  QString webServerPassword_;
  bool preferHighQualityStreams_ = true;
  std::int64_t channelsProcessingIntervalMs_ = 2000;
  std::int64_t vodProcessingIntervalMs_ = 2000;
  std::int64_t seriesProcessingIntervalMs_ = 2000;
  std::int64_t epgProcessingIntervalMs_ = 10000;

  QVariantList tracksInfo_;
  std::optional<QVariantMap> lastErrorDetails_;
  toolkit::ValueNotifier<QString> orientationNotifier_{QStringLiteral("unknown")};
};

}  // namespace app
