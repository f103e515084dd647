#pragma once
// NativeContentStore: the window's own handle on the content database, apart
// from the worker's. Its open `store` is what the local proxy registers the
// management API with; its other members are the one entry through which UI
// services ask for small pieces of catalogue work: routed through the
// window's worker when it runs, else made directly on `store`, except on the
// GUI thread once it is marked (`setMainIsolate`), where the call is refused
// with a warning and yields its "unavailable" value.
//
// GUI-thread object (a `WindowContext` service). `open` does its blocking
// work (migration check, opening, repair) off the GUI thread. The worker
// must outlive the holder; `store`, once set, stays open for the window's life.
#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "future/future.h"
#include "stores/main_thread_guard.h"
#include "zenthra/content_store.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class NativeWorker;
class NativeEpgStore;

// A QObject only so that open's completion is dropped with the holder.
class NativeContentStore : public QObject {
 public:
  explicit NativeContentStore(toolkit::WindowContext& context);
  explicit NativeContentStore(NativeWorker& worker);

  static NativeContentStore& instance(toolkit::WindowContext& context);
  static void setMainIsolate();

  // Null until `open` succeeds.
  std::shared_ptr<zenthra::ContentStore> store;
  std::optional<QString> dbPath;

  // True once open (at once when already open); false when the core is not
  // loaded or the database cannot be opened.
  toolkit::Future<bool> open(const std::optional<QString>& path = std::nullopt);

  toolkit::Future<QVariantMap> getEpgDataCoverage(NativeEpgStore& epg);
  // Not awaited: these four return at once and report no failure.
  void syncProviders(const QString& providersJson);
  void pruneProvider(int64_t providerId);
  void setItemHidden(int64_t providerId, int64_t streamId, bool hidden);
  void setCategoryHidden(int64_t providerId, const QString& type, const QString& name, bool hidden);
  toolkit::Future<QVariantList> listProviders();
  // -1 when unknown or unavailable.
  toolkit::Future<int64_t> getProviderId(const QString& providerName);
  toolkit::Future<std::optional<QString>> findSeriesIdByName(int64_t providerId, const QString& name);

 private:
  static bool _isMainIsolate();
  bool _guardMainIsolate(const QString& operation, bool allowOnMain = false) const;
  bool viaWorker() const;

  NativeWorker& worker_;
  std::optional<toolkit::Future<bool>> opening_;
};

}  // namespace app
