#pragma once
// The window's shimmer for placeholders that a widget paints itself (rows of
// a list, say) rather than as ShimmerBox widgets: the same sweep, and a
// viewer that keeps the ticker running and the widget repainting while the
// placeholders show. GUI-thread only; the ticker must outlive its viewers.

#include <QMetaObject>

#include "animation/shimmer.h"

class QPainter;
class QPainterPath;

namespace toolkit {

// Fills `path`, in `on`'s coordinates, as every ShimmerBox of the window is
// filled at this moment.
void paintShimmer(QPainter& painter, const QPainterPath& path, const ShimmerTicker& ticker, const QWidget* on);

// While active it counts as one viewer of the ticker and repaints its widget at each tick.
class ShimmerViewer {
 public:
  ShimmerViewer(ShimmerTicker& ticker, QWidget* widget) : ticker_(ticker), widget_(widget) {}
  ~ShimmerViewer() { setActive(false); }
  ShimmerViewer(const ShimmerViewer&) = delete;
  ShimmerViewer& operator=(const ShimmerViewer&) = delete;

  void setActive(bool active);
  bool isActive() const { return active_; }

 private:
  ShimmerTicker& ticker_;
  QWidget* widget_;
  bool active_ = false;
  QMetaObject::Connection repaint_;
};

}  // namespace toolkit
