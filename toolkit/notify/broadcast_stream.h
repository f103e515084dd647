#pragma once
// A broadcast stream: any number of subscribers receive every event added
// after they subscribed, each event delivered in a later turn of the GUI loop
// (never inside `add`), in the order the events were added.
//
// `subscribe` returns a `Subscription` that owns the subscription: destroying
// or cancelling it stops delivery at once, also of events already queued. A
// subscription made with a guard also ends when the guard is destroyed. The
// stream may be destroyed before its subscriptions and vice versa.
// `add` may be called from any thread; subscribing is GUI-thread only.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QPointer>

#include "future/future.h"

namespace toolkit {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~Subscription() { cancel(); }
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  bool isActive() const { return static_cast<bool>(cancel_); }
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

template <typename T>
class BroadcastStream {
 public:
  [[nodiscard]] Subscription subscribe(const QObject* guard, std::function<void(const T&)> listener) {
    auto entry = std::make_shared<Listener>(Listener{guard != nullptr, guard, std::move(listener), true});
    std::uint64_t id;
    {
      std::lock_guard lock(core_->mutex);
      id = core_->next_id++;
      core_->listeners.emplace(id, entry);
    }
    std::weak_ptr<Core> core = core_;
    return Subscription([core, id, entry] {
      entry->active = false;
      if (auto live = core.lock()) {
        std::lock_guard lock(live->mutex);
        live->listeners.erase(id);
      }
    });
  }

  void add(T event) {
    std::weak_ptr<Core> core = core_;
    std::uint64_t first_later_id;
    {
      std::lock_guard lock(core_->mutex);
      first_later_id = core_->next_id;
    }
    detail::postToGui([core, first_later_id, event = std::move(event)] {
      auto live = core.lock();
      if (!live) return;
      std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
      {
        std::lock_guard lock(live->mutex);
        listeners = live->listeners;
      }
      for (auto& [id, listener] : listeners) {
        if (id >= first_later_id || !listener->active) continue;
        if (listener->guarded && listener->guard.isNull()) continue;
        listener->run(event);
      }
    });
  }

  bool hasListeners() const {
    std::lock_guard lock(core_->mutex);
    return !core_->listeners.empty();
  }

 private:
  struct Listener {
    bool guarded;
    QPointer<const QObject> guard;
    std::function<void(const T&)> run;
    bool active;
  };
  struct Core {
    mutable std::mutex mutex;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
  };
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace toolkit
