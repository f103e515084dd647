#pragma once
// The orderly exit of the application: stop the local server, pause the
// player, release both keep-awake locks, then ask for the application to
// close. Each step runs even when the one before failed (failures are
// logged); a second request while one runs, or after one completed, only
// logs. The lifecycle text goes "shutdown_requested", then "shutdown".
//
// One per window (the request closes that window's application); the ports
// must stay valid while an exit runs. GUI-thread only.
#include <functional>
#include <memory>

#include <QString>

#include "future/future.h"

namespace app {

struct AppExitPorts {
  std::function<toolkit::Future<toolkit::Done>()> disposeLocalProxy;
  std::function<toolkit::Future<toolkit::Done>()> pausePlayback;
  std::function<void()> releaseUiWakelock;                          // may throw
  std::function<toolkit::Future<bool>()> disableNativeWakelock;     // null: no host bridge
  std::function<void()> closeApplication;                           // may throw
  std::function<void(const QString&)> setLifecycleEvent;
};

class AppExit {
 public:
  explicit AppExit(AppExitPorts ports) : ports_(std::move(ports)) {}
  ~AppExit() { *alive_ = false; }

  // Completes when the sequence has run (or at once for a refused request).
  toolkit::Future<toolkit::Done> performAppExit();
  bool inProgress() const { return in_progress_; }
  bool completed() const { return completed_; }

 private:
  AppExitPorts ports_;
  bool in_progress_ = false;
  bool completed_ = false;
  // The close request may end the window (and this object) before the
  // sequence's last step is due.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app

namespace toolkit {
class WindowContext;
}

namespace app {

// The window's exit (a WindowContext service), set up by the window's entry.
struct AppExitService {
  std::unique_ptr<AppExit> exit;
};

// The exit of the window that `context` belongs to; what the menu calls.
toolkit::Future<toolkit::Done> performAppExit(toolkit::WindowContext& context);

}  // namespace app
