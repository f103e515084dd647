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

#include <QPointer>
#include <QString>
#include <QWidget>

#include "focus/focus_node.h"
#include "focus/key_event.h"

namespace toolkit {
class WindowContext;
}

namespace app {

enum class FocusZone;

// What the playback sheet is built from.
struct SheetBuild {
  bool fullSize = false;
  bool live = true;
  bool openedDueToPause = false;
  int historyIndex = -1;
  int actionsIndex = -1;
  QString focusArea = QStringLiteral("none");
  std::function<void(int index, const QString& area)> onFocus;
  std::function<void()> close;
  // A user action in the sheet: restarts the shell's close timer.
  std::function<void()> resetCloseTimer;
};

// A playback sheet: the shell asks it for the node that takes the focus of a
// VOD sheet.
class SheetView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual toolkit::FocusNode* vodProgressNode() const { return nullptr; }
};

// The multiview overlay: the shell hands it every key while multiview is on.
class MultiViewView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  std::function<toolkit::KeyResult(const toolkit::KeyEvent&)> keyHandler;
  QPointer<toolkit::FocusNode> focusNode;
};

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

// A titled empty panel; it registers `zone` with the window's FocusService
// while it lives, with its own focus scope.
QWidget* makeTitledPlaceholder(toolkit::WindowContext& context, const QString& objectName, const QString& title,
                               const FocusZone* zone);

}  // namespace app
