/*
 * Logs a toast's text and shows it on the window's overlay; the two public functions differ in
 * duration and in the name they log.
 */
#include "utils/toasts.h"

#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;

namespace {
Future<Done> showToast(toolkit::WindowContext* context, const QString& text, toolkit::Millis duration,
                       const char* caller) {
  logI(QString(caller) + ": " + text);
  if (!context) {
    logD("TOAST (FALLBACK): " + text);
    return Future<Done>::ready({});
  }
  // A standard exception from the overlay ends as a log line, and the caller still gets a
  // completed future. That future is ready at once and does not wait for the toast to disappear.
  try {
    context->toasts().show(text, duration);
  } catch (const std::exception& error) {
    logI(QString("%1 failed: %2").arg(caller, error.what()));
  }
  return Future<Done>::ready({});
}
}  // namespace

Future<Done> showToastLong(toolkit::WindowContext* context, const QString& text) {
  return showToast(context, text, toolkit::ToastOverlay::kLong, "showToastLong");
}

Future<Done> showToastShort(toolkit::WindowContext* context, const QString& text) {
  return showToast(context, text, toolkit::ToastOverlay::kShort, "showToastShort");
}

}  // namespace app
