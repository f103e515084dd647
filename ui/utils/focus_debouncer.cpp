#include "utils/focus_debouncer.h"

#include "window_context/window_context.h"

namespace app {

FocusDebouncer::FocusDebouncer(toolkit::WindowContext& context) : clock_(context.clock()) {}

void FocusDebouncer::debounce(const QString& key, std::function<void()> action) {
  timers_.erase(key);
  timers_[key] = clock_.start(kDelay, [this, key, action = std::move(action)] {
    // The action may debounce the same key again: take the handle out first.
    auto done = timers_.extract(key);
    action();
  });
}

bool FocusDebouncer::isPending(const QString& key) const {
  auto found = timers_.find(key);
  return found != timers_.end() && found->second.isActive();
}

void FocusDebounceListeners::addDebouncedFocusListener(toolkit::FocusNode* node, std::function<void()> action,
                                                       const QString& key) {
  if (!node) return;
  keys_[node] = key;
  connections_.push_back(QObject::connect(node, &toolkit::FocusNode::focusChanged, node,
                                          [this, key, action](bool) { debouncer_.debounce(key, action); }));
}

void FocusDebounceListeners::dispose() {
  for (const auto& [node, key] : keys_) debouncer_.cancel(key);
  keys_.clear();
  // The screen is going: its listeners must not reach it any more.
  for (const auto& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
}

}  // namespace app
