#pragma once
// The app settings' view of the core's settings database, served by the
// window's background worker (its settings store). Usable while the worker
// runs with its stores open. GUI-thread only; the worker must outlive it.
#include "state/app_settings_database.h"

namespace app {

class NativeWorker;

class WorkerSettingsDatabase : public AppSettingsDatabase {
 public:
  explicit WorkerSettingsDatabase(NativeWorker& worker) : worker_(worker) {}

  bool isUsable() const override;
  toolkit::Future<QString> get(const QString& key, const QString& defaultValue) override;
  toolkit::Future<std::int64_t> getInt(const QString& key, std::int64_t defaultValue) override;
  toolkit::Future<bool> getBool(const QString& key, bool defaultValue) override;
  toolkit::Future<toolkit::Done> set(const QString& key, const QString& value) override;
  toolkit::Future<toolkit::Done> setInt(const QString& key, std::int64_t value) override;
  toolkit::Future<toolkit::Done> setBool(const QString& key, bool value) override;

 private:
  NativeWorker& worker_;
};

}  // namespace app
