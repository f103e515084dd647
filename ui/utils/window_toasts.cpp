/*
 * Keeps a process-wide list of windows and gives the error handler a presenter that picks one of
 * them when an error text arrives. The choice is made for each toast, not at registration, so it
 * follows the active window. The list holds weak pointers and is pruned as it is used, so a
 * destroyed window is passed over.
 */
#include "utils/window_toasts.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "utils/error_handler.h"
#include "window_context/window_context.h"

namespace app {
namespace {

std::vector<QPointer<toolkit::WindowContext>>& windows() {
  static std::vector<QPointer<toolkit::WindowContext>> list;
  return list;
}

toolkit::WindowContext* chooseWindow() {
  auto& list = windows();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.isNull(); }), list.end());
  // Null when none of the application's windows is active. The newest registered window is then
  // used, or none if the list is empty.
  QWidget* active = QApplication::activeWindow();
  for (const auto& w : list)
    if (active && w->root() && w->root()->window() == active) return w.data();
  return list.empty() ? nullptr : list.back().data();
}

}  // namespace

void WindowToasts::registerWindow(toolkit::WindowContext& context) {
  windows().emplace_back(&context);
  // Shown directly, not through showToastLong: that one logs the text again,
  // and an error line's toast would put every error into the log twice.
  ErrorHandler::setToastPresenter([](const QString& text) {
    // The presenter captures no window, so setting it again with each registration changes
    // nothing, and it can outlive any single window. With no window left the text goes to the log.
    if (toolkit::WindowContext* target = chooseWindow()) {
      target->toasts().show(text, toolkit::ToastOverlay::kLong);
    } else {
      writeLoggerConsole(zenthra::VykLogLevel::info, QStringLiteral("TOAST"), text);
    }
  });
}

void WindowToasts::unregisterWindow(toolkit::WindowContext& context) {
  auto& list = windows();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&context](const auto& w) { return w.isNull() || w.data() == &context; }),
             list.end());
  // Without windows there is nothing to present on. While others remain, the presenter stays and
  // chooses among them.
  if (list.empty()) ErrorHandler::setToastPresenter(nullptr);
}

}  // namespace app
