#pragma once
// NativeEpgStore: the window's own handle on the guide database (see
// NativeContentStore for the routing rules). GUI-thread object; `open` does
// its blocking work off the GUI thread. `getMeta` never goes through the
// worker.
#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "future/future.h"
#include "stores/main_thread_guard.h"
#include "zenthra/epg_store.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeWorker;

// A QObject only so that open's completion is dropped with the holder.
class NativeEpgStore : public QObject {
 public:
  explicit NativeEpgStore(toolkit::WindowContext& context);
  explicit NativeEpgStore(NativeWorker& worker);

  static NativeEpgStore& instance(toolkit::WindowContext& context);
  static void setMainIsolate();

  std::shared_ptr<zenthra::EpgStore> store;
  std::optional<QString> dbPath;

  toolkit::Future<bool> open();
  toolkit::Future<bool> openWithPath(const QString& path);
  // Removes every programme (cut-off 0). Through the worker: sent without
  // waiting, 0 returned at once.
  int32_t prune();
  // The guide database's meta map; null when refused or unavailable.
  std::optional<QJsonObject> getMeta();

 private:
  static bool _isMainIsolate();
  bool _guardMainIsolate(const QString& operation, bool allowOnMain = false) const;

  NativeWorker& worker_;
  std::optional<toolkit::Future<bool>> opening_;
};

}  // namespace app
