#pragma once
// The core's settings database as the app settings see it: text key-value
// pairs written through typed setters, where the management API reads them
// (the web console's passcode under "web_server_password").
//
// The start-up supplies the implementation over the background worker's
// settings store. `isUsable` is true only while the worker runs and its
// stores are open; reads and writes made while it is false may fail. Every
// call answers on the GUI loop; a worker failure (error, time-out, stopped
// worker) fails the future. GUI thread only.

#include <cstdint>

#include <QString>

#include "future/future.h"

namespace app {

class AppSettingsDatabase {
 public:
  virtual ~AppSettingsDatabase() = default;

  virtual bool isUsable() const = 0;

  // A missing key gives the default.
  virtual toolkit::Future<QString> get(const QString& key, const QString& defaultValue) = 0;
  virtual toolkit::Future<std::int64_t> getInt(const QString& key, std::int64_t defaultValue) = 0;
  virtual toolkit::Future<bool> getBool(const QString& key, bool defaultValue) = 0;

  virtual toolkit::Future<toolkit::Done> set(const QString& key, const QString& value) = 0;
  virtual toolkit::Future<toolkit::Done> setInt(const QString& key, std::int64_t value) = 0;
  virtual toolkit::Future<toolkit::Done> setBool(const QString& key, bool value) = 0;
};

}  // namespace app
