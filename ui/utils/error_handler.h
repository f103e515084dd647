#pragma once
// Friendly error texts and the user-facing report of an error line.
//
// `handleError` prints the line on the console and shows it, made friendly,
// as a long (5 s) toast through the installed presenter; without a
// presenter (no window yet, or in a worker-only test) the toast text is
// printed instead. It may be called from any thread: the toast is shown on
// the GUI thread. Nothing here throws.
#include <functional>

#include <QString>

#include "zenthra/vyk_log_level.h"

namespace app {

class ErrorHandler {
 public:
  ErrorHandler() = delete;

  // Shows `formatErrorMessage(message)` as a long toast.
  static void handleError(const QString& message, const QString& context = {});
  static QString formatErrorMessage(const QString& text);
  static QString formatProviderError(const QString& text);
  static void handleTestError(const QString& errorText);

  // Who shows long toasts: set by the app entry (GUI thread), null to clear.
  using ToastPresenter = std::function<void(const QString& text)>;
  static void setToastPresenter(ToastPresenter presenter);
  // Shows a long toast now (GUI thread) or posts it there.
  static void showLongToast(const QString& text);
};

// The console writer the logger uses (test seam included): one line in the
// log's format, "[LEVEL][tag] text" (an empty tag is "App").
void writeLoggerConsole(zenthra::VykLogLevel level, const QString& tag, const QString& text);

}  // namespace app
