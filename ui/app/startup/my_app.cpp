/*
 * Sets up a window's root in a fixed order: theme, routes, then the home page, which is pushed as
 * the route "/". After that the work is driven by events. One filter, installed on both the home
 * page and the window's root, waits for the page's first paint and hands clicks to handleMouse(),
 * which turns them into calls on home_.gestures. The filter returns false in every case, so the
 * events still reach their receivers.
 */
#include "app/startup/my_app.h"

#include <QMouseEvent>
#include <QTimer>

#include "app/window_routes.h"
#include "state/theme_state.h"
#include "utils/error_hooks.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

MyApp::MyApp(toolkit::WindowContext& context, ThemeState& theme) : context_(context), theme_(theme) {
  applyTheme();
  theme_.addListener(this, [this] { applyTheme(); });
  registerWindowRoutes(context_);
  try {
    home_ = makeHomePage(context_);
  } catch (...) {
    // A home page that cannot be built still leaves the window usable.
    AppError failure = AppError::fromException(std::current_exception());
    reportFrameworkError(failure);
    home_ = {makeErrorPanel(nullptr), nullptr};
  }
  // A QPointer turns null when its widget is deleted, so later clicks and the destructor can tell
  // that the page has gone.
  home_guard_ = home_.widget;
  toolkit::RouteOptions options;
  options.name = QStringLiteral("/");
  context_.navigator().push(home_.widget, options);
  home_.widget->installEventFilter(this);
  // Clicks that no control took bubble up to the window's root.
  if (QWidget* root = context_.root()) root->installEventFilter(this);
}

MyApp::~MyApp() {
  if (QWidget* root = context_.root()) root->removeEventFilter(this);
  if (home_guard_) home_guard_->removeEventFilter(this);
}

void MyApp::applyTheme() {
  const AppTheme& theme = theme_.currentTheme();
  context_.theme().setValue(theme);
  if (QWidget* root = context_.root()) root->setPalette(theme.toPalette());
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == home_guard_ && event->type() == QEvent::Paint && first_frame_) {
    // After this paint has reached the screen's backing store.
    auto callback = std::move(first_frame_);
    // A moved-from std::function has an unspecified state; clearing it makes sure that a second
    // paint cannot schedule the callback again.
    first_frame_ = nullptr;
    QTimer::singleShot(0, this, std::move(callback));
  }
  if (watched == context_.root() &&
      (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonRelease))
    handleMouse(event);
  return false;
}

void MyApp::handleMouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Null when the page has gone or when the error panel took its place; clicks are then logged at
  // most.
  HomePageGestures* page = home_guard_ ? home_.gestures : nullptr;
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (!page) return;
    if (page->allowsGlobalGestures()) {
      logFocus(QStringLiteral("doubleTap!"));
      page->handleLeftArrow();
    } else {
      logFocus(QStringLiteral("doubleTap suppressed: UI overlay active"));
    }
    return;
  }
  switch (mouse->button()) {
    case Qt::LeftButton:
      logFocus(QStringLiteral("onTap!"));
      if (!page) return;
      if (page->isPlaybackSheetOpen())
        page->closePlaybackSheet();
      else
        page->handleDownArrow();
      return;
    case Qt::RightButton:
      logFocus(QStringLiteral("onSecondaryTap!"));
      if (page) page->handleRightArrow();
      return;
    case Qt::MiddleButton: logFocus(QStringLiteral("onTertiaryTapUp!")); return;
    default: return;
  }
}

}  // namespace app
