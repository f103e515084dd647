#pragma once
// The movie sheet's timeline: the played part, the ranges the local proxy
// has cached, a marker at the shown position, and under the bar the cache
// text with the position and duration texts. It carries the sheet's
// "VOD_Progress" focus node. Pointer taps and drags are reported to the
// sheet as x positions. GUI thread only.
#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "bottom_sheet/sheet_texts.h"
#include "focus/focus_node.h"

namespace app::sheet {

class VodTimeline : public QWidget {
 public:
  explicit VodTimeline(QWidget* parent);
  toolkit::FocusNode* node() const { return node_; }

  struct Shown {
    double played = 0;  // 0..1
    bool scrubbing = false;
    bool selected = false;
    std::vector<CachedSegment> segments;
    QString cacheText;
    QString positionText;
    QString durationText;
  };
  void show(const Shown& shown);
  const Shown& shown() const { return shown_; }
  // The bar's horizontal extent in this widget.
  double barLeft() const { return 8; }
  double barWidth() const { return width() - 16; }

  std::function<void(double x)> onTap;
  std::function<void()> onDragStart;
  std::function<void(double x)> onDragUpdate;
  std::function<void()> onDragEnd;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  toolkit::FocusNode* node_;
  Shown shown_;
  double press_x_ = 0;
  bool dragging_ = false;
};

}  // namespace app::sheet
