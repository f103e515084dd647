#pragma once
// A small time-limited cache of query answers. Entries live `ttl_seconds`
// on the steady clock; at `capacity` entries a put first drops every expired
// entry, then, if still full, the entry inserted earliest (insertion order,
// not use: hits and overwrites do not move an entry). An empty value is never
// a valid answer: get() answers an empty value for a miss.
//
// Thread rules: every member takes the cache's own mutex; values are copied
// in and out under it, so callers never hold references into the cache.

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace catalog::epg {

template <typename Value>
class QueryCache {
 public:
  using Clock = std::chrono::steady_clock;

  QueryCache(uint64_t capacity, int32_t ttl_seconds) : capacity_(capacity), ttl_seconds_(ttl_seconds) {}

  Value get(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return Value();
    if (Clock::now() < found->second.expires_at) return found->second.value;
    order_.erase(found->second.position);
    entries_.erase(found);
    return Value();
  }

  void put(const std::string& key, const Value& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto now = Clock::now();
    if (entries_.size() >= capacity_) {
      for (auto it = order_.begin(); it != order_.end();) {
        const auto entry = entries_.find(*it);
        if (entry->second.expires_at <= now) {
          entries_.erase(entry);
          it = order_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (entries_.size() >= capacity_ && !order_.empty()) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    auto found = entries_.find(key);
    if (found == entries_.end()) {
      order_.push_back(key);
      found = entries_.emplace(key, Entry{Value(), {}, std::prev(order_.end())}).first;
    }
    found->second.value = value;
    found->second.expires_at = now + std::chrono::seconds(ttl_seconds_);
  }

  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
    order_.clear();
  }

  size_t size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Value value;
    Clock::time_point expires_at;
    std::list<std::string>::iterator position;
  };

  mutable std::mutex mutex_;
  const uint64_t capacity_;
  const int32_t ttl_seconds_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // keys in first-insertion order
};

}  // namespace catalog::epg
