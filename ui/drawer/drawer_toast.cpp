/*
 * Logs the text, then shows it through the window's toasts with `ms` as Millis.
 */
#include "drawer/drawer_toast.h"

#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {
void drawerToast(toolkit::WindowContext& context, const QString& text, int ms) {
  logI("Toast: " + text);
  context.toasts().show(text, toolkit::Millis(ms));
}
}  // namespace app
