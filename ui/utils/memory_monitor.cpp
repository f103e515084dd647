/*
 * Hands out ids for callbacks in two lists and runs one list per signal. Both lists draw on one
 * counter that starts at 1, so remove can search both by id, and 0 stays free for callers to mean
 * unregistered.
 */
#include "utils/memory_monitor.h"

#include <algorithm>

namespace app {

MemoryMonitor::Id MemoryMonitor::addLowMemoryCallback(Callback callback) {
  low_.push_back({next_id_, std::move(callback)});
  return next_id_++;
}

MemoryMonitor::Id MemoryMonitor::addCriticalMemoryCallback(Callback callback) {
  critical_.push_back({next_id_, std::move(callback)});
  return next_id_++;
}

void MemoryMonitor::remove(Id id) {
  auto same = [id](const Entry& entry) { return entry.id == id; };
  low_.erase(std::remove_if(low_.begin(), low_.end(), same), low_.end());
  critical_.erase(std::remove_if(critical_.begin(), critical_.end(), same), critical_.end());
}

void MemoryMonitor::signalLowMemory() {
  for (auto& entry : low_) entry.callback();
}

void MemoryMonitor::signalCriticalMemory() {
  for (auto& entry : critical_) entry.callback();
}

}  // namespace app
