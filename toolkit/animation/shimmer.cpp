#include "animation/shimmer.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace toolkit {

ShimmerTicker::ShimmerTicker(Clock& clock, const AnimationSwitch& animations)
    : clock_(clock), animations_(animations) {
  animations_.addListener(this, [this] { update(); });
}

double ShimmerTicker::phase() const {
  if (!isRunning()) return 0;
  return double(clock_.now().count() % kPeriod.count()) / double(kPeriod.count());
}

void ShimmerTicker::addViewer() {
  ++viewers_;
  update();
}

void ShimmerTicker::removeViewer() {
  if (viewers_ > 0) --viewers_;
  update();
}

void ShimmerTicker::update() {
  const bool wanted = viewers_ > 0 && animations_.enabled();
  if (wanted && !timer_.isActive()) {
    timer_ = clock_.startPeriodic(kFrame, [this] { emit ticked(); });
  } else if (!wanted && timer_.isActive()) {
    timer_.cancel();
    emit ticked();  // repaint in the still base colour
  }
}

ShimmerBox::ShimmerBox(ShimmerTicker& ticker, QWidget* parent, double corner_radius)
    : QWidget(parent), ticker_(ticker), radius_(corner_radius) {
  connect(&ticker_, &ShimmerTicker::ticked, this, qOverload<>(&QWidget::update));
}

ShimmerBox::~ShimmerBox() {
  if (viewing_) ticker_.removeViewer();
}

void ShimmerBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!viewing_) {
    viewing_ = true;
    ticker_.addViewer();
  }
}

void ShimmerBox::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (viewing_) {
    viewing_ = false;
    ticker_.removeViewer();
  }
}

void ShimmerBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QBrush brush(ShimmerTicker::kBase);
  if (ticker_.isRunning()) {
    // The gradient spans the window, so every box of one row sweeps together.
    const double window_width = window()->width();
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    const double centre = -window_width + ticker_.phase() * 3 * window_width;  // enters left, leaves right
    QLinearGradient gradient(centre - window_width / 2 - origin.x(), 0, centre + window_width / 2 - origin.x(), 0);
    gradient.setColorAt(0, ShimmerTicker::kBase);
    gradient.setColorAt(0.5, ShimmerTicker::kHighlight);
    gradient.setColorAt(1, ShimmerTicker::kBase);
    brush = QBrush(gradient);
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.fillPath(path, brush);
}

}  // namespace toolkit
