#pragma once
// The low-memory and critical-memory signals of one window: caches register
// what to drop, and whoever learns of memory pressure raises the signal.
// Nothing on this platform raises them yet; the caches still honour them.
//
// A registration lasts until its id is removed (caches remove theirs when
// they go). Callbacks run synchronously in registration order; a callback
// may not register or remove others. GUI thread only; one per window
// (a WindowContext service).

#include <cstdint>
#include <functional>
#include <vector>

namespace app {

class MemoryMonitor {
 public:
  using Callback = std::function<void()>;
  using Id = std::uint64_t;

  Id addLowMemoryCallback(Callback callback);
  Id addCriticalMemoryCallback(Callback callback);
  void remove(Id id);

  void signalLowMemory();
  void signalCriticalMemory();

 private:
  struct Entry {
    Id id;
    Callback callback;
  };
  Id next_id_ = 1;
  std::vector<Entry> low_;
  std::vector<Entry> critical_;
};

}  // namespace app
