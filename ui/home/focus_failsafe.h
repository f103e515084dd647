#pragma once
// Keeps remote-style navigation alive: every 3 seconds it checks that
// something holds focus and, when nothing does while the UI is not busy with a
// drawer, a sheet or the first-run screen, puts focus back through
// FocusService. It also takes the UI runtime's known null-rectangle focus
// error off the window's error hook and repairs focus instead.
//
// One per home shell, which owns it. `start` (again after every resume)
// restarts the timer; the error hook is wrapped once, at the first start, and
// stays installed across stop/start. When the manager is destroyed it puts
// the previous hook back if its own is still the one in force, and a hook
// that outlives it passes every error on. GUI-thread only.
#include <functional>
#include <memory>

#include <QString>

#include "clock/clock.h"
#include "frame/repeat_limiter.h"
#include "utils/ui_error_hook.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class FocusFailsafeManager {
 public:
  struct Options {
    std::function<bool()> isBlocked;     // first-run shown, a drawer or the sheet open
    std::function<void()> focusAction;   // focus back to the shell's scaffold node
    std::function<bool()> isResumed;     // the app's lifecycle state is "resumed"
    // sendErrMsg: forwarded to the core's error log when error reporting is on.
    std::function<void(const QString&)> sendErrMsg;
    // Crash breadcrumbs: source, error, stack.
    std::function<void(const QString&, const QString&, const QString&)> recordError;
    toolkit::Millis interval{3000};
  };

  FocusFailsafeManager(toolkit::WindowContext& context, Options options);
  ~FocusFailsafeManager();
  FocusFailsafeManager(const FocusFailsafeManager&) = delete;
  FocusFailsafeManager& operator=(const FocusFailsafeManager&) = delete;

  void start();
  void stop();
  bool isRunning() const { return timer_.isActive(); }

 private:
  struct Shared;
  void checkFocus();
  void handleFocusRectError(const UiError& error);
  static bool isFocusRectError(const UiError& error);

  toolkit::WindowContext& context_;
  Options options_;
  toolkit::Timer timer_;
  std::shared_ptr<Shared> shared_;
  bool hook_installed_ = false;
  // While focus stays lost the check fires every few seconds: its line goes
  // out once, then once a minute with the count.
  ::catalog::log::RepeatLimiter lost_focus_log_{std::chrono::minutes(1)};
};

}  // namespace app
