#pragma once
// Cached access to the process's preferences (utils/preferences.h) for one
// caller. The start-up fills the same cache (`setInstance`) after its own
// load with retries, so later callers never read the file again.
//
// `getInstance`: the cached store, or the store of `path` opened now and
// cached; when opening fails it logs an error line and tries once more; a
// second failure raises PreferencesError to the caller. GUI thread only.

#include <memory>

#include <QString>

#include "future/future.h"
#include "utils/preferences.h"

namespace app {

class SharedPreferencesHelper {
 public:
  explicit SharedPreferencesHelper(QString path = Preferences::defaultPath()) : path_(std::move(path)) {}

  std::shared_ptr<Preferences> getInstance();
  void setInstance(std::shared_ptr<Preferences> preferences) { cached_ = std::move(preferences); }

  // Stores a text preference; false (and an error line) when the store
  // cannot be had or the write fails.
  toolkit::Future<bool> saveString(const QString& key, const QString& value);

 private:
  QString path_;
  std::shared_ptr<Preferences> cached_;
};

}  // namespace app
