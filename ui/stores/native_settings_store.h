#pragma once
// NativeSettingsStore: the window's own handle on the settings database (see
// NativeContentStore for the routing rules). Direct calls are not wrapped: a
// failure of the store reaches the caller. GUI-thread object.
#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "future/future.h"
#include "worker/native_worker_message.h"
#include "stores/main_thread_guard.h"
#include "zenthra/settings_store.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeWorker;

// A QObject only so that open's completion is dropped with the holder.
class NativeSettingsStore : public QObject {
 public:
  explicit NativeSettingsStore(toolkit::WindowContext& context);
  explicit NativeSettingsStore(NativeWorker& worker);

  static NativeSettingsStore& instance(toolkit::WindowContext& context);
  static void setMainIsolate();

  std::shared_ptr<zenthra::SettingsStore> store;
  std::optional<QString> dbPath;

  toolkit::Future<bool> open(const std::optional<QString>& dbPath = std::nullopt);

  toolkit::Future<QString> get(const QString& key, const QString& defaultValue);
  toolkit::Future<int64_t> getInt(const QString& key, int64_t defaultValue);
  toolkit::Future<bool> getBool(const QString& key, bool defaultValue);
  toolkit::Future<toolkit::Done> set(const QString& key, const QString& value);
  toolkit::Future<toolkit::Done> setInt(const QString& key, int64_t value);
  toolkit::Future<toolkit::Done> setBool(const QString& key, bool value);

 private:
  static bool _isMainIsolate();
  bool _guardMainIsolate(const QString& operation, bool allowOnMain = false) const;
  template <typename T, typename Direct, typename Read>
  toolkit::Future<T> route(const char* operation, NativeWorkerAction action, NativeWorkerPayload payload,
                           T unavailable, Direct direct, Read read);

  NativeWorker& worker_;
  std::optional<toolkit::Future<bool>> opening_;
};

}  // namespace app
