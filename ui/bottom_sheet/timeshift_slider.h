#pragma once
// The live sheet's archive slider: a track from the start of the archive (0)
// to live (1) with a thumb at the shown fraction. It takes the focus (node
// "LiveTV_TimeshiftScrubber"); a click reports the fraction under the
// pointer. The sheet owns it and handles its keys. GUI thread only.
#include <functional>

#include <QWidget>

#include "focus/focus_node.h"

namespace app::sheet {

class TimeshiftSlider : public QWidget {
 public:
  explicit TimeshiftSlider(QWidget* parent);
  toolkit::FocusNode* node() const { return node_; }
  double fraction() const { return fraction_; }
  void setFraction(double fraction);
  void setTimeshift(bool on);
  std::function<void(double)> onRelease;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  toolkit::FocusNode* node_;
  double fraction_ = 1.0;
  bool timeshift_ = false;
};

}  // namespace app::sheet
