#pragma once
// Single-flight requests: callers that ask for the same key while a request
// for it is in flight share that one request's future instead of starting
// another. Once the request completes (value or error) the key is free again,
// so the next call starts a fresh request. Nothing is cached beyond the
// flight. GUI-thread only; the object must outlive the flights it starts only
// in the sense that a destroyed `SingleFlight` simply forgets its keys.

#include <functional>
#include <map>
#include <memory>

#include "future/future.h"

namespace toolkit {

template <typename Key, typename T>
class SingleFlight {
 public:
  // `start` is called only when no request for `key` is in flight.
  Future<T> run(const Key& key, const std::function<Future<T>()>& start) {
    auto found = flights_->find(key);
    if (found != flights_->end()) return found->second;
    Future<T> future = start();
    if (future.isReady()) return future;
    flights_->emplace(key, future);
    std::weak_ptr<Flights> flights = flights_;
    auto forget = [flights, key] {
      if (auto live = flights.lock()) live->erase(key);
    };
    future.then(nullptr, [forget](const T&) { forget(); }, [forget](const FutureError&) { forget(); });
    return future;
  }

  bool inFlight(const Key& key) const { return flights_->count(key) != 0; }

 private:
  using Flights = std::map<Key, Future<T>>;
  std::shared_ptr<Flights> flights_ = std::make_shared<Flights>();
};

}  // namespace toolkit
