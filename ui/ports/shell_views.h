#pragma once
// The screens the home shell places and talks to without owning their
// making: the playback sheet (made from a `SheetBuild`) and the multiview
// overlay. The screens derive from these, the shell holds them by these,
// so neither includes the other. GUI-thread only.
#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "focus/focus_node.h"
#include "focus/key_event.h"

namespace app {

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

}  // namespace app
