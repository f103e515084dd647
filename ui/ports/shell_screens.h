#pragma once
// What the features ask of the mounted home shell: its body, its drawers,
// its sheet, its arrow keys, its multiview overlay, its focus and its host
// port. The shell implements it and registers itself in `ShellScreensRef`
// while it lives, so every feature reaches the shell through this port and
// none includes the shell (the shell, which places the features, includes
// them). GUI-thread only.
#include <QObject>
#include <QPointer>

#include "future/future.h"
#include "ports/shell_ports.h"

class QWidget;

namespace app {

class ShellScreens {
 public:
  virtual ~ShellScreens() = default;
  // The host bridge: the player's control, the first-run screen, the browse
  // lists and the guide size and show the video through it.
  virtual ShellHost* shellHost() const = 0;

  // Body: the player's control, the provider pages, the free streams page
  // and the first-run screen redraw it (the first-run screen lets the video
  // replace it); a provider page that closes puts the main body back; the
  // first-run screen leaves only once the catalogue holds a provider.
  virtual void refreshShell(bool allowFirstTimeReplace) = 0;
  virtual void returnToMain() = 0;
  virtual bool shellHasProviders() const = 0;

  // Drawers: the browse lists, the search list, the menu, Plex search, the
  // first-run screen, the player's control and the web console's remote
  // open, close and ask after them; the browse lists and the sheets put a
  // fresh search list in the right drawer.
  virtual bool isDrawerOpen() const = 0;
  virtual bool isEndDrawerOpen() const = 0;
  bool drawersOpen() const { return isDrawerOpen() || isEndDrawerOpen(); }
  virtual void openDrawer() = 0;
  virtual void closeDrawer() = 0;
  virtual void closeEndDrawer() = 0;
  virtual void closeShellDrawers() = 0;
  virtual QWidget* makeSearchList() = 0;
  virtual void setEndDrawerWidget(QWidget* content, bool isSearchList) = 0;
  virtual QWidget* openSearchList() = 0;

  // The playback sheet: the player's control opens and closes it, the
  // multiview overlay opens it full size, the web console's remote asks
  // whether it is open and full size and closes it.
  virtual bool sheetOpen() const = 0;
  virtual bool sheetFullSize() const = 0;
  virtual void openSheet(bool fullSize, bool fromUserInteraction, bool openedDueToPause) = 0;
  virtual void closeSheet() = 0;

  // The shell's arrow keys, as the sheets, the multiview overlay, the browse
  // lists and the web console's remote press them on the bare video; the
  // browse lists mark a back out of the guide first.
  virtual toolkit::Future<toolkit::Done> handleLeftArrow() = 0;
  virtual void handleRightArrow() = 0;
  virtual void handleDownArrow() = 0;
  virtual void setGuideEscapeFlag(bool value) = 0;

  // Multiview: the player's control and the web console's remote ask after
  // it, the live sheet turns it on, the overlay turns it off.
  virtual bool shellMultiViewOn() const = 0;
  virtual void enableMultiViewMode() = 0;
  virtual void disableMultiViewMode() = 0;

  // Providers: the provider pages, the free streams page and the menu reload
  // the categories after a change (the future completes once loaded); the
  // menu resets the program.
  virtual toolkit::Future<toolkit::Done> handleCategories() = 0;
  virtual toolkit::Future<toolkit::Done> resetApp() = 0;

  // The shell's own node takes the focus back (the player's control).
  virtual void focusShell() = 0;
  // Every window over the video closes and the video shows (the player's
  // control, the multiview overlay, the guide, the browse lists).
  virtual void showVideo() = 0;
};

// The window's mounted shell, or null once it is gone.
struct ShellScreensRef {
  QPointer<QObject> owner;
  ShellScreens* screens = nullptr;
  ShellScreens* get() const { return owner ? screens : nullptr; }
};

}  // namespace app
