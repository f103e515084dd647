/*
 * Keeps one preferences handle for its caller and turns store failures during a text save into a
 * log line and a false result.
 */
#include "utils/shared_preferences_helper.h"

#include "utils/logger.h"

namespace app {

std::shared_ptr<Preferences> SharedPreferencesHelper::getInstance() {
  if (cached_) return cached_;
  try {
    cached_ = Preferences::open(path_);
  } catch (const PreferencesError& error) {
    logE(QString("SharedPreferencesHelper: obtaining the preferences handle failed: %1").arg(error.what()));
    // If this attempt throws as well, the cache stays empty and the next call starts over.
    cached_ = Preferences::open(path_);
  }
  return cached_;
}

toolkit::Future<bool> SharedPreferencesHelper::saveString(const QString& key, const QString& value) {
  std::shared_ptr<Preferences> preferences;
  try {
    preferences = getInstance();
  } catch (const PreferencesError& error) {
    logE("Error saving string for key " + key + ": " + error.what());
    return toolkit::Future<bool>::ready(false);
  }
  // The outer promise completes after the error line is logged, so whoever sees false can already
  // find the reason.
  toolkit::Promise<bool> promise;
  preferences->setString(key, value).then(nullptr, [promise, key](bool ok) {
    if (!ok) logE("Error saving string for key " + key + ": the preferences file could not be written");
    promise.complete(ok);
  });
  return promise.future();
}

}  // namespace app
