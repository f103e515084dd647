#pragma once
// The one place where the root application mounts the window's home page
// (the home shell, made in home/shell_mount.cpp); the root application only
// needs the widget and, for its mouse mapping, the page's gesture hooks.
#include <QWidget>

namespace toolkit {
class WindowContext;
}

namespace app {

// What the root application's mouse mapping asks of the home page.
class HomePageGestures {
 public:
  virtual ~HomePageGestures() = default;
  virtual bool allowsGlobalGestures() const = 0;
  virtual bool isPlaybackSheetOpen() const = 0;
  virtual void closePlaybackSheet() = 0;
  virtual void handleLeftArrow() = 0;
  virtual void handleDownArrow() = 0;
  virtual void handleRightArrow() = 0;
};

struct HomePage {
  QWidget* widget = nullptr;            // owned by the navigator's first route
  HomePageGestures* gestures = nullptr;  // may be null; lives as long as `widget`
};

HomePage makeHomePage(toolkit::WindowContext& context);

}  // namespace app
