/*
 * Makes the window's manager on the first request and hands out the same one afterwards. Without
 * preferences nothing is made or remembered, so a later call tries again.
 */
#include "stores/watch_history_service.h"

#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"

namespace app {

WatchHistoryService::WatchHistoryService(toolkit::WindowContext& context) : context_(context) {}
// Defined here because deleting the manager needs its complete type, which the header only
// declares.
WatchHistoryService::~WatchHistoryService() = default;

WatchHistoryManager* WatchHistoryService::manager() {
  if (manager_) return manager_.get();
  std::shared_ptr<Preferences> prefs = globals(context_).prefs;
  if (!prefs) return nullptr;
  // Shares ownership, so the preferences live as long as the lookup.
  PreferenceLookup lookup = [prefs](const QString& key) { return prefs->getString(key); };
  manager_ = std::make_unique<WatchHistoryManager>(NativeWorker::instance(context_), lookup);
  manager_->keepDurationsIn(prefs);
  return manager_.get();
}

}  // namespace app
