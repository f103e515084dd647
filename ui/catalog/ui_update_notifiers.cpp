/*
 * Passes the bootstrap's stream events to whatever handler is in the receiver slot, and publishes
 * a delayed summary of the providers' loading states. The slot is read at each delivery, so a
 * handler may be placed, replaced or cleared after the subscriptions are made. On the summary
 * side, removal edits the shared maps at once, while listeners hear of it from the clock's timer.
 */
#include "catalog/ui_update_notifiers.h"

#include <algorithm>

#include "ports/ui_update_receiver.h"
#include "utils/logger.h"

namespace app::catalog {

UINotificationService::UINotificationService(CatalogBootstrap& bootstrap, UiUpdateReceiver& slot)
    : bootstrap_(bootstrap), slot_(slot) {}

void UINotificationService::initialize() {
  if (initialized()) return;
  // Each subscription keeps only the pointer `type`, so the names passed here must outlive the
  // service, as string literals do.
  auto forward = [this](const char* type) {
    return [this, type](const QString& scope) { notifyUIUpdate(QString::fromLatin1(type), scope); };
  };
  subscriptions_.push_back(bootstrap_.onCategoryUpdate().subscribe(this, forward("categories")));
  subscriptions_.push_back(bootstrap_.onChannelUpdate().subscribe(this, forward("channel")));
  subscriptions_.push_back(bootstrap_.onVodUpdate().subscribe(this, forward("vod")));
  subscriptions_.push_back(bootstrap_.onEpgUpdate().subscribe(this, forward("epg")));
  subscriptions_.push_back(bootstrap_.onLoadProgress().subscribe(this, [this](const LoadProgress& progress) {
    if (progress.progress >= 1.0) notifyUIUpdate(QStringLiteral("progress"), progress.stage);
  }));
}

void UINotificationService::notifyUIUpdate(const QString& type, const QString& identifier) {
  if (slot_.receiver) slot_.receiver(type, identifier);
}

ProgressiveUINotifier::ProgressiveUINotifier(toolkit::Clock& clock) : clock_(clock) {}

ProgressiveUINotifier::~ProgressiveUINotifier() { update_timer_.cancel(); }

void ProgressiveUINotifier::removeProvider(const QString& providerName) {
  if (disposed_) return;
  provider_states_.erase(providerName);
  details_.erase(std::remove_if(details_.begin(), details_.end(),
                                [&](const ProgressDetail& d) { return d.providerName == providerName; }),
                 details_.end());
  for (auto it = cache_operations_.begin(); it != cache_operations_.end();) {
    it = it->first.contains(providerName) ? cache_operations_.erase(it) : std::next(it);
  }
  scheduleAggregateUpdate();
  logI(QStringLiteral("ProgressiveUINotifier: Removed provider %1 from tracking").arg(providerName));
}

void ProgressiveUINotifier::scheduleAggregateUpdate() {
  // Storing the new timer gives up the one before it: removals at 0 ms and 60 ms give a single
  // aggregate at 160 ms. The state is counted when the timer fires, so it includes every change
  // made during the wait.
  update_timer_ = clock_.start(kAggregateDelay, [this] {
    SystemLoadingState state;
    for (const auto& [name, provider] : provider_states_) {
      if (provider.done) ++state.providersDone;
      if (provider.loading) state.anyLoading = true;
    }
    state.providers = provider_states_;
    state.timeMs = clock_.epochMillis();
    system_.add(state);
    notifyListeners();
  });
}

void ProgressiveUINotifier::dispose() {
  // Set first and never reset: a later removeProvider returns before it can start the timer again.
  disposed_ = true;
  update_timer_.cancel();
  provider_states_.clear();
  details_.clear();
  cache_operations_.clear();
  disconnect();
}

}  // namespace app::catalog
