#pragma once
// Delays reactions to focus changes by 100 ms per key, so scrolling fast
// through a list runs one action for the row where the user stops, not one
// per row passed.
//
// `FocusDebouncer` is one per window (`WindowContext::service<FocusDebouncer>()`)
// and runs on the window's clock: within 100 ms only the last `debounce` of a
// key runs, 100 ms after that call. `FocusDebounceListeners` is what a screen
// holds to debounce its nodes' focus changes; its destruction (or `dispose`)
// cancels the screen's pending actions. The listeners stay on the nodes,
// which their owner destroys. GUI-thread only.
#include <functional>
#include <map>

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include "clock/clock.h"
#include "focus/focus_node.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class FocusDebouncer {
 public:
  static constexpr toolkit::Millis kDelay{100};

  explicit FocusDebouncer(toolkit::Clock& clock) : clock_(clock) {}
  explicit FocusDebouncer(toolkit::WindowContext& context);

  void debounce(const QString& key, std::function<void()> action);
  void cancel(const QString& key) { timers_.erase(key); }
  bool isPending(const QString& key) const;

 private:
  toolkit::Clock& clock_;
  std::map<QString, toolkit::Timer> timers_;
};

class FocusDebounceListeners {
 public:
  explicit FocusDebounceListeners(FocusDebouncer& debouncer) : debouncer_(debouncer) {}
  ~FocusDebounceListeners() { dispose(); }

  void addDebouncedFocusListener(toolkit::FocusNode* node, std::function<void()> action, const QString& key);
  void dispose();

 private:
  FocusDebouncer& debouncer_;
  std::map<QPointer<toolkit::FocusNode>, QString> keys_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace app
