#pragma once
// The "main isolate" marker of a store holder: the thread that called
// `setMainIsolate` (the GUI thread, marked by the entry point before anything
// else). Store work on the marked thread is refused: there it would block
// every window. One marker per holder class; thread-safe.
#include <atomic>
#include <thread>

#include <QString>

namespace app {

class MainThreadMarker {
 public:
  MainThreadMarker(const char* tag, const char* routeHint) : tag_(tag), routeHint_(routeHint) {}

  void set() { marked_.store(std::this_thread::get_id()); }
  // True when a thread was marked and it is the calling thread.
  bool isMain() const;
  // True when the call may go ahead: not on the marked thread, or
  // `allowOnMain`. Otherwise logs the warning "<tag><operation> is disallowed
  // on main isolate (<thread name>)<route hint>" and returns false.
  bool guard(const QString& operation, bool allowOnMain) const;

 private:
  const char* tag_;
  const char* routeHint_;
  std::atomic<std::thread::id> marked_{};
};

}  // namespace app
