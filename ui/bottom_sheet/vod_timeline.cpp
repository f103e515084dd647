/*
 * Paints a movie's progress bar from one snapshot of values and turns pointer input into either a
 * tap or a drag. `show` replaces the snapshot and asks for a repaint; the pointer handlers do not
 * touch it, so the bar moves only when the sheet answers a callback with a new one. The handlers
 * share `press_x_` and `dragging_`: the press records the start, a move decides when it has become
 * a drag, and the release ends it as one or the other.
 */
#include "bottom_sheet/vod_timeline.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "theme/fonts.h"

namespace app::sheet {

namespace {
const QColor kBlue(0x21, 0x96, 0xf3);
const QColor kLightBlue(0x90, 0xca, 0xf9);
}  // namespace

VodTimeline::VodTimeline(QWidget* parent) : QWidget(parent), node_(new toolkit::FocusNode(this, "VOD_Progress")) {
  setObjectName("VOD_Progress");
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(62);
}

void VodTimeline::show(const Shown& shown) {
  shown_ = shown;
  update();
}

void VodTimeline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (shown_.selected) {
    painter.setPen(QPen(kBlue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    painter.setPen(Qt::white);
    painter.setFont(toolkit::textFont(11));
    painter.drawText(QRectF(0, 2, width(), 14), Qt::AlignCenter, QString::fromUtf8("← → to scrub, ↓ for controls"));
  }
  const double left = barLeft();
  const double w = barWidth();
  const QRectF bar(left, 18, w, 12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 60));
  painter.drawRect(bar);
  // At least 2 px stay filled, so the bar shows a start even at position 0.
  const double played = std::max(2.0, w * std::clamp(shown_.played, 0.0, 1.0));
  painter.setBrush(shown_.scrubbing ? kLightBlue : kBlue);
  painter.drawRect(QRectF(left, bar.top(), played, bar.height()));
  QColor cached(0x78, 0x90, 0x9c);
  cached.setAlphaF(0.5);
  painter.setBrush(cached);
  for (const CachedSegment& segment : shown_.segments) {
    painter.drawRect(QRectF(left + w * segment.start, bar.top(), w * (segment.end - segment.start), bar.height()));
  }
  // The 4 px marker is centred on the end of the played part but kept inside the bar: with `left`
  // 8 and `w` 400 it runs from 8 to 404.
  const double marker = std::clamp(left + played - 2, left, left + w - 4);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(marker, bar.top() - 2, 4, bar.height() + 4));
  painter.setPen(Qt::white);
  painter.setFont(toolkit::textFont(11));
  // The text starts at 32; with a cache line the position row moves to 46 and ends at 60, within
  // the fixed height of 62.
  double y = bar.bottom() + 2;
  if (!shown_.cacheText.isEmpty()) {
    painter.drawText(QRectF(left, y, w, 14), Qt::AlignLeft | Qt::AlignVCenter, shown_.cacheText);
    y += 14;
  }
  painter.drawText(QRectF(left, y, w, 14), Qt::AlignLeft | Qt::AlignVCenter, shown_.positionText);
  painter.drawText(QRectF(left, y, w, 14), Qt::AlignRight | Qt::AlignVCenter, shown_.durationText);
}

void VodTimeline::mousePressEvent(QMouseEvent* event) {
  press_x_ = event->position().x();
  dragging_ = false;
}

void VodTimeline::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // A wobble of up to 4 px stays a tap: pressed at 100, a move to 104 changes nothing and 105
  // starts the drag.
  if (!dragging_ && std::abs(event->position().x() - press_x_) > 4) {
    dragging_ = true;
    if (onDragStart) onDragStart();
  }
  // Measured from the bar's left edge and not limited to it, so the value can be negative or
  // exceed `barWidth()`.
  if (dragging_ && onDragUpdate) onDragUpdate(event->position().x() - barLeft());
}

void VodTimeline::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) {
    dragging_ = false;
    if (onDragEnd) onDragEnd();
    // A finished drag must not be reported as a tap too.
    return;
  }
  if (onTap) onTap(event->position().x() - barLeft());
}

}  // namespace app::sheet
