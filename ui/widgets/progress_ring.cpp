/*
 * Draws an arc over a faint full ring; a timer, running only between show and hide, advances the
 * angle and requests repaints.
 */
#include "widgets/progress_ring.h"

#include <QPainter>

namespace app {

ProgressRing::ProgressRing(QWidget* parent, int diameter) : QWidget(parent) {
  setObjectName(QStringLiteral("ProgressRing"));
  setFixedSize(diameter, diameter);
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve degrees every 33 ms make a full turn in 30 ticks.
    angle_ = (angle_ + 12) % 360;
    update();
  });
}

void ProgressRing::showEvent(QShowEvent*) { timer_.start(); }
void ProgressRing::hideEvent(QHideEvent*) { timer_.stop(); }

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max(3.0, width() / 12.0);
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  p.setPen(QPen(QColor(255, 255, 255, 40), pen));
  p.drawEllipse(box);
  p.setPen(QPen(QColor(0xE5, 0xA0, 0x0D), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
  // clockwise.
  p.drawArc(box, -angle_ * 16, 100 * 16);
}

}  // namespace app
