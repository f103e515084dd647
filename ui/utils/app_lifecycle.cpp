/*
 * Derives the lifecycle state from the top-level window's own flags. The event filter only picks
 * out the relevant events; follow reads the window afresh, and setState stores the result and
 * notifies. Without a root no filter is installed, and the state changes only through setState.
 */
#include "utils/app_lifecycle.h"

#include <QEvent>
#include <QWidget>

#include "window_context/window_context.h"

namespace app {

QString toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::detached: return QStringLiteral("AppLifecycleState.detached");
    case AppLifecycleState::resumed: return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::inactive: return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::hidden: return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::paused: return QStringLiteral("AppLifecycleState.paused");
  }
  return {};
}

AppLifecycle::AppLifecycle(toolkit::WindowContext& context) {
  if (context.root()) {
    window_ = context.root()->window();
    window_->installEventFilter(this);
  }
}

AppLifecycle::~AppLifecycle() {
  // The QPointer is null if the window was destroyed first.
  if (window_) window_->removeEventFilter(this);
}

void AppLifecycle::setState(AppLifecycleState state) {
  // One transition can bring several events, such as show and then activate; equal states stop
  // here so listeners hear it once.
  if (state == state_) return;
  state_ = state;
  notifyListeners();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
      case QEvent::WindowStateChange:
      case QEvent::Hide:
      case QEvent::Show:
        follow();
        break;
      default:
        break;
    }
  }
  // Returning true would swallow the event before the window handles it.
  return false;
}

void AppLifecycle::follow() {
  if (!window_) return;
  // Qt still reports a minimised window as visible, so this test must come first.
  if (window_->isMinimized()) {
    setState(AppLifecycleState::paused);
  } else if (!window_->isVisible()) {
    setState(AppLifecycleState::hidden);
  } else if (window_->isActiveWindow()) {
    setState(AppLifecycleState::resumed);
  } else {
    setState(AppLifecycleState::inactive);
  }
}

}  // namespace app
