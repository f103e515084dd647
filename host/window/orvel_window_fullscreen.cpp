// Fullscreen, always on top and the shared settings of OrvelWindow.
#include <QScreen>
#include <QWindow>

#include "window/orvel_window.h"
#include "host_log.h"


namespace orvel::window {

void OrvelWindow::ToggleFullscreen() {
  if (!isFullscreen_) {
    HOST_INFO("ToggleFullscreen: Entering fullscreen mode");
    savedWindowRect_ = geometry();
    isFullscreen_ = true;
    showFullScreen();
    // Where no window manager acts on the full-screen state the window must
    // cover its monitor itself.
    if (QScreen* monitor = screen()) setGeometry(monitor->geometry());
    HideTitleBarControls();
    isMouseInTopArea_ = false;
    mouseTrackingTimer_.start();
    maximizeButton_->SetFullscreenFace(true);
    SyncVexelOverlayPosition();
    return;
  }
  HOST_INFO("ToggleFullscreen: Exiting fullscreen mode");
  QRect restore = savedWindowRect_;
  if (restore.width() < 640 || restore.height() < 360) {
    HOST_WARNING("ToggleFullscreen: Invalid saved dimensions %dx%d, using defaults", restore.width(), restore.height());
    restore = QRect(100, 100, 1280, 720);
  }
  mouseTrackingTimer_.stop();
  isFullscreen_ = false;
  showNormal();
  setGeometry(restore);
  ShowTitleBarControls();
  StopTitleBarAutoHideTimer();
  isMouseInTopArea_ = false;
  maximizeButton_->SetFullscreenFace(false);
  SyncVexelOverlayPosition();
  update();
}

void OrvelWindow::ApplyTopmost() {
  bool onTop = settings_.alwaysOnTop || windowAlwaysOnTop_;
  // Through the native window: changing the widget's flags would hide it.
  if (QWindow* handle = windowHandle())
    handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
  else
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void OrvelWindow::LoadSettings() {
  LoadWindowSettings(settings_, settingsPath_);
  if (settings_.alwaysOnTop) {
    HOST_INFO("LoadSettings: Applying always on top setting");
    ApplyTopmost();
  }
}

void OrvelWindow::SaveSettings() { SaveWindowSettings(settings_, settingsPath_); }

}  // namespace orvel::window
