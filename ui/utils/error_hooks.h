#pragma once
// The process's error hooks: where errors that no caller handled end up.
//
// Each hook records a crash breadcrumb, then drops errors the user cannot
// act on (`shouldIgnoreError`: by kind and HTTP status, never by text) and
// reports a given text at most once per 5 seconds, counted from its last
// report. Reported errors go to the log and, when error reporting is
// enabled, to the core's error log (`sendErrMsg`).
//
// - `reportFrameworkError`: an error raised while building or painting a
//   screen; the screen shows `makeErrorPanel` in place of what failed.
// - `reportUncaughtAsyncError`: an error of asynchronous work nobody awaited
//   (once installed: whatever a future's continuation or another task of the
//   GUI loop threw); a reported one is also shown as a long toast with its
//   friendly text. Always answers true (handled).
// - `reportStartupZoneError`: errors of the window's start-up and of the work
//   it started without waiting; video player errors of the start-up are
//   swallowed.
// GUI-thread only (the filter state is the process's, as the hooks are).
#include <cstdint>
#include <functional>

#include <QString>

#include "utils/app_error.h"

class QWidget;

namespace app {

// Installs the hooks once per process; later calls do nothing.
void installErrorHooks();

void reportFrameworkError(const AppError& error);
bool reportUncaughtAsyncError(const AppError& error);
void reportStartupZoneError(const AppError& error);

// The panel shown in place of a screen whose build failed: on black, a red
// error icon, "An error occurred" and "Please restart the app".
QWidget* makeErrorPanel(QWidget* parent);

// Whether error texts go to the core's error log (the app setting).
void setErrorReportingEnabled(bool enabled);
bool errorReportingEnabled();
// Forwards `text` to the core's log at level error with the tag "App" when
// it is not empty and error reporting is enabled.
void sendErrMsg(const QString& text);

// The 5-second duplicate filter.
class DuplicateErrorFilter {
 public:
  static constexpr std::int64_t kWindowMs = 5000;
  // True when `text` should be reported now; then remembered with `nowMs`.
  bool shouldReport(const QString& text, std::int64_t nowMs);

 private:
  QString last_;
  std::int64_t last_ms_ = 0;
};

// Test seam: the time the hooks' duplicate filter reads (null: the wall clock).
void setErrorHooksClockForTesting(std::function<std::int64_t()> nowMs);
void resetErrorHooksForTesting();

}  // namespace app
