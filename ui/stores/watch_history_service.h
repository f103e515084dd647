#pragma once
// The window's watch-history manager, made on first use over the window's
// worker and preferences. A WindowContext service; `manager()` is null while
// the window has no preferences yet (early start-up, bare tests).
// GUI thread only.
#include <memory>

namespace toolkit {
class WindowContext;
}

namespace app {

class WatchHistoryManager;

class WatchHistoryService {
 public:
  explicit WatchHistoryService(toolkit::WindowContext& context);
  ~WatchHistoryService();
  WatchHistoryManager* manager();

 private:
  toolkit::WindowContext& context_;
  std::unique_ptr<WatchHistoryManager> manager_;
};

}  // namespace app
