/*
 * Drives the placeholder sweep from a count of viewers: the count and the animation switch
 * together decide whether the one periodic timer runs. A tick only asks the listening widgets to
 * repaint. The place of the gradient is worked out while painting, from the clock's time, so no
 * position is stored or shared. Calls of addViewer and removeViewer must be paired, and both
 * ShimmerBox and ShimmerViewer keep a flag of their own for that.
 */
#include "animation/shimmer.h"
#include "animation/shimmer_paint.h"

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
  // Taken from the clock's own time, not from when the ticker started: at 3750 ms the remainder is
  // 750 of 1500, so the phase is 0.5.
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
  // A box destroyed while still counted gives its place back here; otherwise the ticker would keep
  // running for it.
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
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  paintShimmer(painter, path, ticker_, this);
}

void paintShimmer(QPainter& painter, const QPainterPath& path, const ShimmerTicker& ticker, const QWidget* on) {
  QBrush brush(ShimmerTicker::kBase);
  if (ticker.isRunning()) {
    // The gradient spans the window, so every box of one row sweeps together.
    const double window_width = on->window()->width();
    const QPointF origin = on->mapTo(on->window(), QPoint(0, 0));
    const double centre = -window_width + ticker.phase() * 3 * window_width;  // enters left, leaves right
    // The gradient is one window wide and is moved from window into widget coordinates by
    // subtracting the origin. In a window 1000 wide, phase 0 puts the centre at -1000 and the band
    // at -1500 to -500, out of sight; phase 0.5 puts the centre at 500, the middle.
    QLinearGradient gradient(centre - window_width / 2 - origin.x(), 0, centre + window_width / 2 - origin.x(), 0);
    gradient.setColorAt(0, ShimmerTicker::kBase);
    gradient.setColorAt(0.5, ShimmerTicker::kHighlight);
    gradient.setColorAt(1, ShimmerTicker::kBase);
    brush = QBrush(gradient);
  }
  painter.fillPath(path, brush);
}

void ShimmerViewer::setActive(bool active) {
  // A repeated call with the same value must not count the viewer twice or connect it twice.
  if (active == active_) return;
  active_ = active;
  if (active) {
    repaint_ = QObject::connect(&ticker_, &ShimmerTicker::ticked, widget_, qOverload<>(&QWidget::update));
    ticker_.addViewer();
  } else {
    QObject::disconnect(repaint_);
    ticker_.removeViewer();
  }
}

}  // namespace toolkit
