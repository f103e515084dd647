#pragma once
// The app settings' database in tests: the core's real settings store on a
// file, answered at once, with the "worker's stores are ready" switch in
// the test's hand and a switch that makes every write fail.
#include <QString>

#include "state/app_settings_database.h"
#include "zenthra/settings_store.h"

namespace app::testing {

class CoreSettingsDatabase : public AppSettingsDatabase {
 public:
  explicit CoreSettingsDatabase(const QString& path) : store_(path) {}

  bool usable = false;
  bool failWrites = false;
  int writes = 0;

  zenthra::SettingsStore& store() { return store_; }

  bool isUsable() const override { return usable; }
  toolkit::Future<QString> get(const QString& key, const QString& fallback) override {
    return toolkit::Future<QString>::ready(store_.get(key, fallback));
  }
  toolkit::Future<std::int64_t> getInt(const QString& key, std::int64_t fallback) override {
    return toolkit::Future<std::int64_t>::ready(store_.getInt(key, fallback));
  }
  toolkit::Future<bool> getBool(const QString& key, bool fallback) override {
    return toolkit::Future<bool>::ready(store_.getBool(key, fallback));
  }
  toolkit::Future<toolkit::Done> set(const QString& key, const QString& value) override {
    return write([&] { store_.set(key, value); });
  }
  toolkit::Future<toolkit::Done> setInt(const QString& key, std::int64_t value) override {
    return write([&] { store_.setInt(key, value); });
  }
  toolkit::Future<toolkit::Done> setBool(const QString& key, bool value) override {
    return write([&] { store_.setBool(key, value); });
  }

 private:
  template <typename F>
  toolkit::Future<toolkit::Done> write(F apply) {
    ++writes;
    if (failWrites) return toolkit::Future<toolkit::Done>::failed({toolkit::FutureError::Kind::Failed, "worker stopped"});
    apply();
    return toolkit::Future<toolkit::Done>::ready({});
  }
  zenthra::SettingsStore store_;
};

}  // namespace app::testing
