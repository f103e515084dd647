#pragma once
// The screens that the home shell places but does not own the making of:
// the browse lists and the right menu in the drawers, the search list, the
// playback sheets, the first-run screen, the video display and the
// multiview overlay. Each later screen plugs its factory in; until then the
// shell shows a placeholder with the screen's title (an empty drawer shows
// the drawer's title).
//
// Factories make a new widget each call; the shell owns what they return.
// GUI-thread only.
#include <functional>

#include <QString>
#include <QWidget>

#include "ports/shell_views.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct HomeShellScreens {
  std::function<QWidget*(toolkit::WindowContext&)> listLevels;     // left drawer
  std::function<QWidget*(toolkit::WindowContext&)> rightDrawer;    // right drawer menu
  std::function<QWidget*(toolkit::WindowContext&)> searchList;     // right drawer while a search runs
  std::function<SheetView*(toolkit::WindowContext&, const SheetBuild&)> bottomSheet;
  // What the current playback's sheet is keyed by: a new key makes a new sheet.
  std::function<QString(toolkit::WindowContext&)> bottomSheetKey;
  std::function<QWidget*(toolkit::WindowContext&)> firstTime;
  std::function<QWidget*(toolkit::WindowContext&)> videoDisplay;
  std::function<MultiViewView*(toolkit::WindowContext&)> multiView;
  // Makes the guide instance; its result asks the guide to rebuild.
  std::function<std::function<void(bool)>(toolkit::WindowContext&)> guide;

  // Fills every empty factory with its placeholder.
  static HomeShellScreens withPlaceholders(HomeShellScreens screens);
};

}  // namespace app
