/*
 * The line's x is computed from the context's clock, the offset and the widget's size, and the
 * last one drawn is kept in `painted_x_`. Timer ticks and offset changes go through `refresh`,
 * which compares a new x with the kept one and invalidates narrow strips. A resize or a paint
 * computes x afresh and stores it, so the next comparison starts from what is on screen.
 */
#include "guide/now_line_indicator.h"

#include <QPainter>

#include "guide/guide_operations.h"
#include "guide/guide_row_layout.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::guide {

NowLineIndicator::NowLineIndicator(toolkit::WindowContext& context, int offsetMinutes, QWidget* parent)
    : QWidget(parent), context_(context), offset_minutes_(offsetMinutes) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  scheduleNextTick();
}

std::optional<double> NowLineIndicator::lineX() const {
  const QDateTime now = guideNow(context_);
  const QSizeF area(width(), height());
  const QDateTime start = getFirstGuideDateTime(now).addSecs(qint64(offset_minutes_) * 60);
  return nowLineX(width(), height(), now, start, getMaxNumberShowTimes(area));
}

void NowLineIndicator::setOffsetMinutes(int offsetMinutes) {
  if (offsetMinutes == offset_minutes_) return;
  offset_minutes_ = offsetMinutes;
  refresh();
}

// An unchanged x costs no repaint, including none before and none after. Both strips are queued
// before `painted_x_` is overwritten, or the old line would stay on screen.
void NowLineIndicator::refresh() {
  const auto x = lineX();
  if (x == painted_x_) return;
  updateStrip(painted_x_);
  updateStrip(x);
  painted_x_ = x;
}

void NowLineIndicator::updateStrip(const std::optional<double>& x) {
  // For x = 100.4 the strip covers pixel columns 99 to 101, which leaves room for the antialiased
  // edges.
  if (x) update(QRect(static_cast<int>(*x) - 1, 0, 2 + 1, height()));
}

void NowLineIndicator::scheduleNextTick() {
  const qint64 nowMs = context_.clock().epochMillis();
  // At 90000 ms this gives 120000, a wait of 30 s plus the delay. Exactly on a minute it gives the
  // following one, so the wait is never zero.
  const qint64 next = (nowMs / 60000 + 1) * 60000;
  tick_ = context_.clock().start(toolkit::Millis(next - nowMs) + kTickDelay, [this] {
    refresh();
    scheduleNextTick();
  });
}

void NowLineIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Where the grid lies in the window, so a screenshot can be read against the clock.
  if (width() > 0 && height() > 0) {
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    logI(QStringLiteral("Guide grid placed at x=%1 y=%2 width=%3 height=%4 slots=%5")
             .arg(origin.x())
             .arg(origin.y())
             .arg(width())
             .arg(height())
             .arg(getMaxNumberShowTimes(QSizeF(width(), height()))));
  }
  // x depends on the width and the line spans the height, so the whole widget is repainted here,
  // not just strips.
  painted_x_ = lineX();
  update();
}

void NowLineIndicator::paintEvent(QPaintEvent*) {
  painted_x_ = lineX();
  if (!painted_x_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(toolkit::withOpacity(context_.theme().colors().textColor, 0.35), 1);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawLine(QPointF(*painted_x_, 0), QPointF(*painted_x_, height()));
}

}  // namespace app::guide
