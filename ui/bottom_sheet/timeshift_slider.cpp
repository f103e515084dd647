/*
 * Paints an archive slider and turns a mouse release into a fraction, without moving the thumb
 * itself: the release only calls onRelease, and the owner moves the thumb through setFraction. The
 * setters repaint only on a real change, and a focus change repaints too, since focus alters the
 * colours and the frame.
 */
#include "bottom_sheet/timeshift_slider.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace app::sheet {

namespace {
const QColor kBlue(0x21, 0x96, 0xf3);
const QColor kOrange(0xff, 0x98, 0x00);
const QColor kGrey(0x9e, 0x9e, 0x9e);
}  // namespace

TimeshiftSlider::TimeshiftSlider(QWidget* parent)
    : QWidget(parent), node_(new toolkit::FocusNode(this, "LiveTV_TimeshiftScrubber")) {
  setObjectName("LiveTV_TimeshiftScrubber");
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(28);
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
}

void TimeshiftSlider::setFraction(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Compared after clamping, so 1.2 while already at 1.0 repaints nothing.
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

void TimeshiftSlider::setTimeshift(bool on) {
  if (on == timeshift_) return;
  timeshift_ = on;
  update();
}

void TimeshiftSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool focused = node_->hasFocus();
  QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (focused) {
    QPainterPath frame;
    frame.addRoundedRect(box, 8, 8);
    painter.strokePath(frame, QPen(kBlue, 2));
  }
  // The 8 is the thumb's radius, which keeps the thumb inside the box at fractions 0 and 1.
  const double inset = focused ? 4 + 8 : 6 + 8;
  const double left = box.left() + inset;
  const double right = box.right() - inset;
  const double y = box.center().y();
  const double x = left + (right - left) * fraction_;
  const QColor active = focused ? kBlue : timeshift_ ? kOrange : kGrey;
  QColor rest = kGrey;
  rest.setAlphaF(0.3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rest);
  painter.drawRoundedRect(QRectF(left, y - 2, right - left, 4), 2, 2);
  painter.setBrush(active);
  painter.drawRoundedRect(QRectF(left, y - 2, x - left, 4), 2, 2);
  painter.drawEllipse(QPointF(x, y), 8, 8);
}

void TimeshiftSlider::mouseReleaseEvent(QMouseEvent* event) {
  // Past this check the divisor below is positive. At width 328 a release at x = 64 gives 50 /
  // 300, reported as 0.17.
  if (!onRelease || width() <= 28) return;
  // The slider has 100 divisions.
  const double raw = (event->position().x() - 14) / double(width() - 28);
  onRelease(std::round(std::clamp(raw, 0.0, 1.0) * 100) / 100);
}

}  // namespace app::sheet
