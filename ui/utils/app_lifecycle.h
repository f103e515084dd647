#pragma once
// The app's lifecycle state as one window sees it: resumed while the window
// is active, inactive when it loses activation, paused while it is
// minimised (the screen saver's and the desktop's way of putting the player
// away), hidden while it is not shown, detached once the window goes.
//
// One per window (`WindowContext::service<AppLifecycle>()`); it watches the
// top-level window of the context's root. Observers hear each change once;
// an observer added with a guard is dropped with it. GUI-thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include "notify/change_notifier.h"

namespace toolkit {
class WindowContext;
}

namespace app {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

// "AppLifecycleState." followed by the state's name.
QString toString(AppLifecycleState state);

class AppLifecycle : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  explicit AppLifecycle(toolkit::WindowContext& context);
  ~AppLifecycle() override;

  AppLifecycleState state() const { return state_; }
  // Also what the window's events call; tests drive it directly.
  void setState(AppLifecycleState state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QPointer<QWidget> window_;
  AppLifecycleState state_ = AppLifecycleState::resumed;
};

}  // namespace app
