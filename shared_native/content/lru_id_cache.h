#pragma once
// Text key to category id cache used while categories are created during an
// ingest: a recency list with a hash index over it, bounded in entries. The
// store owns one and empties it whenever its database content is replaced.
// Only ids of rows that exist are put in. Not thread-safe: used under the
// owning store's lock.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace catalog::content {

class LruIdCache {
 public:
  explicit LruIdCache(size_t capacity = 10000) : capacity_(capacity) {}

  void clear() {
    order_.clear();
    index_.clear();
  }
  size_t size() const { return index_.size(); }

  // The id of `key`, which becomes the most recently used; nothing on a miss.
  std::optional<int64_t> find(const std::string& key) {
    const auto hit = index_.find(key);
    if (hit == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, hit->second);
    return hit->second->second;
  }

  // Stores or replaces `key` as the most recently used entry; a full cache
  // drops its least recently used entry first.
  void put(const std::string& key, int64_t id) {
    const auto hit = index_.find(key);
    if (hit != index_.end()) {
      hit->second->second = id;
      order_.splice(order_.begin(), order_, hit->second);
      return;
    }
    if (capacity_ == 0) return;
    if (index_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, id);
    index_.emplace(key, order_.begin());
  }

 private:
  size_t capacity_;
  std::list<std::pair<std::string, int64_t>> order_;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, int64_t>>::iterator> index_;
};

}  // namespace catalog::content
