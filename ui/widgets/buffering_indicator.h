#pragma once
// The playback spinner over the video: it draws the window's
// BufferingIndicatorModel (nothing while hidden) and repaints when it
// changes. A layer of the home shell's scaffold, above the body and below
// the sheet; it never takes clicks or focus. GUI thread only.
#include <QWidget>

#include "clock/clock.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class BufferingIndicatorModel;

class BufferingIndicator : public QWidget {
  Q_OBJECT
 public:
  BufferingIndicator(toolkit::WindowContext& context, QWidget* parent);
  // The line of text shown now ("" while hidden).
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BufferingIndicatorModel& model_;
  int angle_ = 0;
  toolkit::Timer spin_;
};

}  // namespace app
