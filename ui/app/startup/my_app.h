#pragma once
// The root of a window's main application: applies the window's theme (and
// follows ThemeState), mounts the home page as the navigator's first route,
// and maps mouse clicks over the whole window onto the home page's arrow
// handling. Select/enter and the arrow keys reach focus movement through the
// window's FocusManager, which leaves arrows to a focused text field.
//
// Made by the entry when the loading screen goes; owned by the entry; the
// WindowContext and the ThemeState must outlive it. GUI-thread only.
#include <functional>

#include <QObject>
#include <QPointer>

#include "ports/home_page_mount.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class ThemeState;

class MyApp : public QObject {
  Q_OBJECT
 public:
  MyApp(toolkit::WindowContext& context, ThemeState& theme);
  ~MyApp() override;

  QWidget* homePage() const { return home_.widget; }
  // Runs once, right after the home page's first frame was painted.
  void setFirstFrameCallback(std::function<void()> callback) { first_frame_ = std::move(callback); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTheme();
  void handleMouse(QEvent* event);

  toolkit::WindowContext& context_;
  ThemeState& theme_;
  HomePage home_;
  QPointer<QWidget> home_guard_;
  std::function<void()> first_frame_;
};

}  // namespace app
