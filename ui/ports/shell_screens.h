#pragma once
// What the player's control asks of the mounted home shell: its sheet, its
// drawers, its multiview overlay, its focus and its host port. The shell
// implements it and registers itself in `ShellScreensRef` while it lives, so
// the control reaches the screens without including them (the shell, which
// drives the control, includes it).
#include <QObject>
#include <QPointer>

#include "ports/shell_ports.h"

namespace app {

class ShellScreens {
 public:
  virtual ~ShellScreens() = default;
  virtual ShellHost* shellHost() const = 0;
  virtual bool sheetOpen() const = 0;
  virtual void openSheet(bool fullSize, bool fromUserInteraction, bool openedDueToPause) = 0;
  virtual void closeSheet() = 0;
  virtual void closeShellDrawers() = 0;
  virtual void refreshShell() = 0;
  virtual bool shellMultiViewOn() const = 0;
  // The shell's own node takes the focus back.
  virtual void focusShell() = 0;
  // Every window over the video closes and the video shows.
  virtual void showVideo() = 0;
};

// The window's mounted shell, or null once it is gone.
struct ShellScreensRef {
  QPointer<QObject> owner;
  ShellScreens* screens = nullptr;
  ShellScreens* get() const { return owner ? screens : nullptr; }
};

}  // namespace app
