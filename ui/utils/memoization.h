#pragma once
// In-memory caches shared by the screens and services of one window.
//
// `EvictableCache<K, V>`: at most `capacity` entries; each expires one hour
// after it was stored, whatever its use. When full, a put first drops the
// least recently used entry (by last access; among accesses in the same
// millisecond the earlier one), even when the key is already there. Every 300 s on
// the window's clock, and on low memory, expired entries go and the cache is
// cut to its capacity; on critical memory it is cut to half its capacity.
// The cache registers with the window's MemoryMonitor and removes its
// registrations when it goes, so the monitor must outlive it.
//
// `LRUCache<K, V>`: a plain least-recently-used map; a stored empty value
// cannot be told from a missing key.
//
// `StringMemoizer`: lower-cased texts (1000 entries) and word lists (500)
// for the search screen's text matching; one per window.
//
// All GUI thread only; the clock must outlive the caches.

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <utility>

#include <QHash>
#include <QString>
#include <QStringList>

#include "clock/clock.h"
#include "utils/memory_monitor.h"

namespace toolkit {
class WindowContext;
}

namespace app {

template <typename V>
struct CachedItem {
  static constexpr toolkit::Millis kTimeToLive{3600 * 1000};

  V value;
  toolkit::Millis createdAt;
  toolkit::Millis lastAccessedAt;
  int accessCount = 1;
  std::uint64_t useStamp = 0;  // orders equal access times by the moment of use

  bool isExpired(toolkit::Millis now) const { return now - createdAt > kTimeToLive; }
};

// The periodic and memory-pressure eviction of a cache.
class AutoCacheEviction {
 public:
  static constexpr toolkit::Millis kEvictionInterval{300 * 1000};

  AutoCacheEviction(toolkit::Clock& clock, MemoryMonitor& monitor) : clock_(clock), monitor_(monitor) {}
  virtual ~AutoCacheEviction() { stopAutoEviction(); }
  AutoCacheEviction(const AutoCacheEviction&) = delete;
  AutoCacheEviction& operator=(const AutoCacheEviction&) = delete;

  virtual void onAutoEviction() = 0;
  virtual void onCriticalMemory() = 0;
  void onLowMemory() { onAutoEviction(); }

  // Restarts the periodic timer; registers with the monitor once.
  void startAutoEviction() {
    timer_ = clock_.startPeriodic(kEvictionInterval, [this] { onAutoEviction(); });
    if (low_id_ == 0) {
      low_id_ = monitor_.addLowMemoryCallback([this] { onLowMemory(); });
      critical_id_ = monitor_.addCriticalMemoryCallback([this] { onCriticalMemory(); });
    }
  }

 protected:
  toolkit::Clock& clock() const { return clock_; }

 private:
  void stopAutoEviction() {
    timer_.cancel();
    if (low_id_ != 0) monitor_.remove(low_id_);
    if (critical_id_ != 0) monitor_.remove(critical_id_);
    low_id_ = critical_id_ = 0;
  }

  toolkit::Clock& clock_;
  MemoryMonitor& monitor_;
  toolkit::Timer timer_;
  MemoryMonitor::Id low_id_ = 0;
  MemoryMonitor::Id critical_id_ = 0;
};

template <typename K, typename V>
class EvictableCache final : public AutoCacheEviction {
 public:
  EvictableCache(int capacity, toolkit::Clock& clock, MemoryMonitor& monitor)
      : AutoCacheEviction(clock, monitor), capacity_(capacity) {
    startAutoEviction();
  }

  int capacity() const { return capacity_; }
  int size() const { return static_cast<int>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  bool isNotEmpty() const { return !entries_.empty(); }
  bool containsKey(const K& key) const { return index_.contains(key); }

  void put(const K& key, V value) {
    if (size() >= capacity_) evictOne();
    const toolkit::Millis now = clock().now();
    CachedItem<V> item{std::move(value), now, now, 1, ++use_counter_};
    auto found = index_.find(key);
    if (found != index_.end()) {
      found.value()->second = std::move(item);
      entries_.splice(entries_.end(), entries_, found.value());
      return;
    }
    entries_.emplace_back(key, std::move(item));
    index_.insert(key, std::prev(entries_.end()));
  }

  std::optional<V> get(const K& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    CachedItem<V>& item = found.value()->second;
    const toolkit::Millis now = clock().now();
    if (item.isExpired(now)) {
      entries_.erase(found.value());
      index_.erase(found);
      return std::nullopt;
    }
    ++item.accessCount;
    item.lastAccessedAt = now;
    item.useStamp = ++use_counter_;
    entries_.splice(entries_.end(), entries_, found.value());
    return item.value;
  }

  void onAutoEviction() override {
    const toolkit::Millis now = clock().now();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.isExpired(now)) {
        index_.remove(it->first);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    while (size() > capacity_) evictOne();
  }

  void onCriticalMemory() override {
    while (size() > capacity_ / 2) evictOne();
  }

 private:
  // The list is kept in order of use (the clock never goes back, so this is
  // the order of last access times), which makes every eviction O(1): the
  // search screen puts thousands of texts into a full cache per keystroke.
  void evictOne() {
    if (entries_.empty()) return;
    index_.remove(entries_.front().first);
    entries_.pop_front();
  }

  using Entries = std::list<std::pair<K, CachedItem<V>>>;
  int capacity_;
  Entries entries_;  // least recently used first
  QHash<K, typename Entries::iterator> index_;
  std::uint64_t use_counter_ = 0;
};

template <typename K, typename V>
class LRUCache {
 public:
  explicit LRUCache(int capacity) : capacity_(capacity) {}

  void put(const K& key, V value) {
    erase(key);
    order_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(order_.end()));
    while (static_cast<int>(order_.size()) > capacity_) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
  }

  std::optional<V> get(const K& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, found->second);
    return found->second->second;
  }

  void clear() {
    order_.clear();
    index_.clear();
  }
  int size() const { return static_cast<int>(order_.size()); }
  bool containsKey(const K& key) const { return index_.count(key) != 0; }

 private:
  void erase(const K& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return;
    order_.erase(found->second);
    index_.erase(found);
  }

  using Order = std::list<std::pair<K, V>>;
  int capacity_;
  Order order_;  // least recent first
  std::map<K, typename Order::iterator> index_;
};

class StringMemoizer {
 public:
  static constexpr int kLowerCaseCapacity = 1000;
  static constexpr int kWordsCapacity = 500;

  StringMemoizer(toolkit::Clock& clock, MemoryMonitor& monitor);
  // As a window service: the window's clock and memory monitor.
  explicit StringMemoizer(toolkit::WindowContext& context);

  QString toLowerCase(const QString& text);
  // Trimmed, lower-cased, split at runs of white space; a text of only white
  // space gives one empty word.
  QStringList splitWords(const QString& text);

 private:
  EvictableCache<QString, QString> lower_;
  EvictableCache<QString, QStringList> words_;
};

}  // namespace app
