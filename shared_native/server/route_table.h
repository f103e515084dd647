#pragma once
// Routes by path prefix. The longest registered key that begins the raw
// request target (query included, byte comparison) at a segment boundary
// wins; registration order plays no part. Thread-safe: the lock is held only
// to find and copy a handler, never while one runs, so handlers may change
// the table.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vp {

// A key begins a target only where a path segment ends: "/browse/live" takes
// "/browse/live", "/browse/live/1" and "/browse/live?x" but not
// "/browse/livetv", which belongs to a shorter key such as "/browse/". A key
// ending in "/" already ends a segment.
inline bool route_key_begins(const std::string& key, const std::string& target) {
  if (target.size() < key.size() || target.compare(0, key.size(), key) != 0) return false;
  if (key.empty() || key.back() == '/' || target.size() == key.size()) return true;
  const char next = target[key.size()];
  return next == '/' || next == '?';
}

template <typename Handler>
class RouteTable {
 public:
  void add(std::string prefix, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(prefix)] = std::move(handler);
  }
  void remove(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    routes_.erase(prefix);
  }
  // A copy of the handler of the longest matching key.
  std::optional<Handler> find(const std::string& target) const {
    std::lock_guard lock(mutex_);
    const Handler* best = nullptr;
    size_t best_length = 0;
    for (const auto& [key, handler] : routes_) {
      if (route_key_begins(key, target) && (!best || key.size() > best_length)) {
        best = &handler;
        best_length = key.size();
      }
    }
    if (!best) return std::nullopt;
    return *best;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Handler> routes_;
};

}  // namespace vp
