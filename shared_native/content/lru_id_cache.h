#pragma once
// Text key to category id cache used while categories are created during an
// ingest: a recency list with a hash index over it, bounded in entries. The
// store owns one and empties it whenever its database content is replaced.
// Not thread-safe: used under the owning store's lock.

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

 private:
  size_t capacity_;
  std::list<std::pair<std::string, int64_t>> order_;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, int64_t>>::iterator> index_;
};

}  // namespace catalog::content
