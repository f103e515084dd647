#pragma once
// The UI's own keep-awake lock of one window: a screen-saver inhibition of
// its own on the session bus (org.freedesktop.ScreenSaver), so one window
// giving its lock back never ends another window's. Without a session bus
// or a screen saver, `enable` answers false and nothing is held.
//
// A WindowContext service; calls never block (the bus answers later).
// GUI thread only.
#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QObject>

#include "future/future.h"

namespace app {

class WindowWakeLock : public QObject {
  Q_OBJECT
 public:
  // On the session bus.
  WindowWakeLock();
  explicit WindowWakeLock(QDBusConnection bus);
  ~WindowWakeLock() override;

  // True once the inhibition is held.
  toolkit::Future<bool> enable();
  toolkit::Future<bool> disable();
  bool isHeld() const { return cookie_.has_value(); }

 private:
  QDBusConnection bus_;
  std::optional<uint32_t> cookie_;
  bool wanted_ = false;
};

}  // namespace app
