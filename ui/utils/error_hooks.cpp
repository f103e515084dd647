/*
 * Takes in errors that reached the top of the program and turns them into breadcrumbs, log lines
 * and, when reporting is on, error reports. Each of the three reporters records its breadcrumb
 * first and then applies the ignore rule and one shared duplicate filter. The asynchronous
 * reporter, which installErrorHooks connects to the toolkit's uncaught-error handler, also shows
 * the user a toast. A separate widget paints a plain error panel.
 */
#include "utils/error_hooks.h"

#include <atomic>

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "future/uncaught_error.h"
#include "theme/fonts.h"
#include "utils/crash_breadcrumbs.h"
#include "utils/error_handler.h"
#include "utils/logger.h"

namespace app {
namespace {

// The filter is shared, so the same text arriving through two reporters in a row within the window
// is reported once.
struct HookState {
  bool installed = false;
  DuplicateErrorFilter filter;
  std::function<std::int64_t()> now;
};

HookState& hooks() {
  static HookState state;
  return state;
}

std::atomic<bool> reportingEnabled{false};  // the app setting's default

// A clock set by a test replaces the system's, so the window can be crossed without waiting.
std::int64_t nowMs() {
  return hooks().now ? hooks().now() : QDateTime::currentMSecsSinceEpoch();
}

// An ignored error returns before the filter sees it and so does not become the last reported
// text.
bool passesFilters(const AppError& error) {
  if (shouldIgnoreError(error)) return false;
  return hooks().filter.shouldReport(error.text, nowMs());
}

bool isStartupVideoPlayerError(const QString& text) {
  static const char* const swallowed[] = {"Video player had error s0.q", "Video player had error r0.q",
                                          "Video player had error t0.q"};
  for (const char* needle : swallowed)
    if (text.contains(QLatin1String(needle))) return true;
  return false;
}

class ErrorPanel : public QWidget {
 public:
  explicit ErrorPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ErrorPanel")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect area = rect().adjusted(16, 16, -16, -16);
    // Icon, gap, title, gap and hint add up to 111 pixels, centred as one block. In a panel 400
    // high the area is 368, so y starts at 16 + (368 - 111) / 2 = 144, the title at 208 and the
    // hint at 238.
    const int total = 48 + 16 + 22 + 8 + 17;
    int y = area.top() + (area.height() - total) / 2;
    toolkit::paintIcon(painter, QRectF(area.left(), y, area.width(), 48), 0xe001, QColor(0xFFF44336), 48);
    y += 48 + 16;
    painter.setPen(Qt::white);
    painter.setFont(toolkit::textFont(18, QFont::Bold));
    painter.drawText(QRect(area.left(), y, area.width(), 22), Qt::AlignCenter, QStringLiteral("An error occurred"));
    y += 22 + 8;
    painter.setPen(QColor(255, 255, 255, 178));
    painter.setFont(toolkit::textFont(14));
    painter.drawText(QRect(area.left(), y, area.width(), 17), Qt::AlignCenter, QStringLiteral("Please restart the app"));
  }
};

}  // namespace

// Only the last reported text is remembered, so A, B, A gives three reports. A suppressed repeat
// leaves last_ms_ alone, so a steady stream of one text is reported again once kWindowMs has
// passed since its last report.
bool DuplicateErrorFilter::shouldReport(const QString& text, std::int64_t now) {
  if (text == last_ && now - last_ms_ < kWindowMs) return false;
  last_ = text;
  last_ms_ = now;
  return true;
}

void installErrorHooks() {
  // resetErrorHooksForTesting leaves this flag set, so the handler is registered once per process.
  if (hooks().installed) return;
  hooks().installed = true;
  // What a continuation or posted task throws ends here instead of in Qt's
  // event loop, which would take every window of the process down with it.
  toolkit::setUncaughtErrorHandler(
      [](std::exception_ptr error) { reportUncaughtAsyncError(AppError::fromException(error)); });
}

void reportFrameworkError(const AppError& error) {
  CrashBreadcrumbs::recordError(QStringLiteral("frameworkErrorHook"), error.text, error.stack);
  if (!passesFilters(error)) return;
  logI(QStringLiteral(" Vexel Error: ") + error.text);
  logI(QStringLiteral("Stack trace:\n") + error.stack);
  sendErrMsg(QStringLiteral("Vexel Error: ") + error.text + QLatin1Char('\n') + error.stack);
}

bool reportUncaughtAsyncError(const AppError& error) {
  CrashBreadcrumbs::recordError(QStringLiteral("uncaughtAsyncErrorHook"), error.text, error.stack);
  // A filtered error still counts as handled, and its breadcrumb has already been recorded.
  if (!passesFilters(error)) return true;
  logI(QStringLiteral(" Uncaught async error: ") + error.text);
  logI(QStringLiteral("Stack trace:\n") + error.stack);
  sendErrMsg(QStringLiteral("Uncaught async error: ") + error.text + QLatin1Char('\n') + error.stack);
  // The work behind it did not finish: the user hears of it as of any error line.
  ErrorHandler::showLongToast(ErrorHandler::formatErrorMessage(error.text));
  return true;
}

void reportStartupZoneError(const AppError& error) {
  CrashBreadcrumbs::recordError(QStringLiteral("startupZoneErrorHook"), error.text, error.stack);
  if (shouldIgnoreError(error)) return;
  // Tested before the duplicate filter, so a swallowed player error does not replace the last
  // reported text.
  if (isStartupVideoPlayerError(error.text)) {
    logVLC(QStringLiteral("Swallowing video player errors during startup"));
    return;
  }
  if (!hooks().filter.shouldReport(error.text, nowMs())) return;
  const QString text =
      QStringLiteral("Vexel zoneGuardedError during app initialization: ") + error.text + QStringLiteral(" ST: ") +
      error.stack;
  logD(text);
  sendErrMsg(text);
}

// Qt deletes the panel together with its parent; with a null parent the caller owns it.
QWidget* makeErrorPanel(QWidget* parent) { return new ErrorPanel(parent); }

void setErrorReportingEnabled(bool enabled) { reportingEnabled = enabled; }
bool errorReportingEnabled() { return reportingEnabled; }

void sendErrMsg(const QString& text) {
  // The setting gates only this report; breadcrumbs, log lines and toasts do not depend on it.
  if (text.isEmpty() || !reportingEnabled) return;
  logErrorReport(text);
}

void setErrorHooksClockForTesting(std::function<std::int64_t()> now) { hooks().now = std::move(now); }
void resetErrorHooksForTesting() {
  hooks().filter = DuplicateErrorFilter{};
  hooks().now = nullptr;
}

}  // namespace app
