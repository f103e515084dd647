#pragma once
// Two small services between the catalogue layer and the screens.
//
// `UINotificationService` turns the bootstrap's update streams into calls of
// the one handler the home shell places in the window's `UiUpdateReceiver`
// slot: ("categories" | "channel" | "vod" | "epg", scope) and, for load
// progress that reached 1.0, ("progress", stage). With no handler in the slot
// an update is dropped, never queued. The handler runs from the stream's
// delivery, after the emitter returned.
//
// `ProgressiveUINotifier` keeps per-provider loading state and publishes an
// aggregate 100 ms after the last change; the provider deletion tells it to
// forget a provider.
//
// Both per window (owned by `CatalogWindow`); the bootstrap and the receiver
// slot must outlive the notification service. GUI thread only.
#include <functional>
#include <map>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "catalog/catalog_bootstrap.h"
#include "clock/clock.h"
#include "notify/broadcast_stream.h"
#include "notify/change_notifier.h"

namespace app {
struct UiUpdateReceiver;
}

namespace app::catalog {

class UINotificationService : public QObject {
 public:
  UINotificationService(CatalogBootstrap& bootstrap, UiUpdateReceiver& slot);
  // Subscribes, once, to the category, channel, movie, guide and
  // load-progress streams, in this order.
  void initialize();
  bool initialized() const { return !subscriptions_.empty(); }

 private:
  void notifyUIUpdate(const QString& type, const QString& identifier);

  CatalogBootstrap& bootstrap_;
  UiUpdateReceiver& slot_;
  std::vector<toolkit::Subscription> subscriptions_;
};

struct ProviderLoadingState {
  QString providerName;
  bool loading = false;
  bool done = false;
};

struct ProgressDetail {
  QString providerName;
  QString message;
  double progress = 0;
};

struct CacheOperationProgress {
  QString key;
  double progress = 0;
};

struct SystemLoadingState {
  int providersDone = 0;
  bool anyLoading = false;
  std::map<QString, ProviderLoadingState> providers;
  qint64 timeMs = 0;
};

class ProgressiveUINotifier : public toolkit::ChangeNotifier {
 public:
  static constexpr toolkit::Millis kAggregateDelay{100};

  explicit ProgressiveUINotifier(toolkit::Clock& clock);
  ~ProgressiveUINotifier() override;

  // Forgets the provider: its state, its details and every cache operation
  // whose key contains its name; then schedules an aggregate update.
  void removeProvider(const QString& providerName);
  void dispose();

  toolkit::BroadcastStream<ProgressDetail>& progressStream() { return progress_; }
  toolkit::BroadcastStream<SystemLoadingState>& systemStream() { return system_; }
  toolkit::BroadcastStream<CacheOperationProgress>& cacheStream() { return cache_; }

  std::map<QString, ProviderLoadingState>& providerStates() { return provider_states_; }
  std::vector<ProgressDetail>& details() { return details_; }
  std::map<QString, CacheOperationProgress>& cacheOperations() { return cache_operations_; }

 private:
  void scheduleAggregateUpdate();

  toolkit::Clock& clock_;
  toolkit::BroadcastStream<ProgressDetail> progress_;
  toolkit::BroadcastStream<SystemLoadingState> system_;
  toolkit::BroadcastStream<CacheOperationProgress> cache_;
  std::map<QString, ProviderLoadingState> provider_states_;
  std::vector<ProgressDetail> details_;
  std::map<QString, CacheOperationProgress> cache_operations_;
  toolkit::Timer update_timer_;
  bool disposed_ = false;
};

}  // namespace app::catalog
