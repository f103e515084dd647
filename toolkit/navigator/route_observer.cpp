/*
 * Passes a route's push and pop on to the callbacks registered for it. Each subscription ties
 * callbacks to a route and a guard object, both held weakly in one shared vector. A notification
 * first runs the callbacks of the route that moved, then those of the route it covers or reveals,
 * and emits the signal last, so signal listeners run after the subscribers.
 */
#include "navigator/route_observer.h"

#include <algorithm>

#include "navigator/route.h"

namespace toolkit {

// A null guard counts as a dead one: the next notification removes such an entry before it could
// run.
void RouteObserver::subscribe(Route* route, const QObject* guard, RouteAwareCallbacks callbacks) {
  entries_.push_back({route, guard, std::move(callbacks)});
}

// Ends the guard's subscriptions on all routes at once.
void RouteObserver::unsubscribe(const QObject* guard) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [guard](const Entry& e) { return e.guard == guard; }),
                 entries_.end());
}

template <typename Pick>
void RouteObserver::call(Route* route, Pick pick) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry& e) { return e.route.isNull() || e.guard.isNull(); }),
                 entries_.end());
  // Callbacks may subscribe or unsubscribe: call a copy.
  auto entries = entries_;
  for (auto& entry : entries) {
    // The guard is tested again because an earlier callback in this loop may have destroyed it. A
    // route destroyed meanwhile reads as null here, so its remaining entries no longer match.
    if (entry.route != route || entry.guard.isNull()) continue;
    if (auto& callback = pick(entry.callbacks)) callback();
  }
}

void RouteObserver::notifyPush(Route* route, Route* previous) {
  call(route, [](RouteAwareCallbacks& c) -> std::function<void()>& { return c.didPush; });
  if (previous) call(previous, [](RouteAwareCallbacks& c) -> std::function<void()>& { return c.didPushNext; });
  emit pushed(route, previous);
}

void RouteObserver::notifyPop(Route* route, Route* revealed) {
  call(route, [](RouteAwareCallbacks& c) -> std::function<void()>& { return c.didPop; });
  if (revealed) call(revealed, [](RouteAwareCallbacks& c) -> std::function<void()>& { return c.didPopNext; });
  emit popped(route, revealed);
}

}  // namespace toolkit
