/*
 * Paints a round spinner with a line of text below it, taking state, text and progress from the
 * window's BufferingIndicatorModel. Model changes cause a repaint, and a periodic timer turns the
 * arc between them. The widget itself keeps only the arc's angle.
 */
#include "widgets/buffering_indicator.h"

#include <QPainter>
#include <cmath>

#include "services/buffering_indicator_model.h"
#include "window_context/window_context.h"

namespace app {

BufferingIndicator::BufferingIndicator(toolkit::WindowContext& context, QWidget* parent)
    : QWidget(parent), model_(context.service<BufferingIndicatorModel>()) {
  setObjectName("BufferingIndicator");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  model_.addListener(this, [this] { update(); });
  // With animations off no timer starts and the angle stays 0, so the arc is drawn but stands
  // still.
  if (context.animations().enabled()) {
    spin_ = context.clock().startPeriodic(toolkit::Millis(50), [this] {
      if (!model_.isVisible()) return;
      // 18 degrees every 50 ms takes 20 ticks for 360, one turn a second. Ticks while hidden
      // return above, without a repaint.
      angle_ = (angle_ + 18) % 360;
      update();
    });
  }
}

QString BufferingIndicator::shownText() const {
  if (!model_.isVisible()) return {};
  switch (model_.state()) {
    case IndicatorState::hidden: return {};
    case IndicatorState::loading: return model_.text().isEmpty() ? QStringLiteral("Loading...") : model_.text();
    case IndicatorState::buffering: {
      const double percent = model_.lastPercent();
      // 42.4 shows as "42%". Zero, negative values and values above 100 fall through to
      // "Buffering...", while 0.4 passes the test and rounds to "0%".
      if (percent > 0 && percent <= 100) return QStringLiteral("%1%").arg(std::lround(percent));
      return QStringLiteral("Buffering...");
    }
    case IndicatorState::seeking: return QStringLiteral("Seeking");
    case IndicatorState::retrying: return model_.text().isEmpty() ? QStringLiteral("Retrying...") : model_.text();
  }
  return {};
}

void BufferingIndicator::paintEvent(QPaintEvent*) {
  if (!model_.isVisible() || model_.state() == IndicatorState::hidden) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour = Qt::white;
  bool border = false;
  bool large = false;
  switch (model_.state()) {
    case IndicatorState::loading: colour = QColor(33, 150, 243); border = true; break;
    case IndicatorState::seeking: colour = QColor(255, 152, 0); border = true; break;
    case IndicatorState::retrying: colour = QColor(244, 67, 54); border = true; large = true; break;
    case IndicatorState::buffering:
      if (model_.warning()) {
        colour = QColor(244, 67, 54);
        border = true;
        large = true;
      }
      break;
    case IndicatorState::hidden: break;
  }
  const int radius = large ? 44 : 36;
  // Raised 20 pixels above the middle to balance the text box underneath.
  const QPoint centre(width() / 2, height() / 2 - 20);
  p.setPen(border ? QPen(colour, 3) : Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 170));
  p.drawEllipse(centre, radius, radius);
  const QRect arc(centre.x() - radius + 10, centre.y() - radius + 10, 2 * radius - 20, 2 * radius - 20);
  p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
  // 90 * 16 with a negative span fills clockwise from the top: progress 0.25 gives -1440, a
  // quarter circle. Without progress a 100 degree arc turns instead.
  if (model_.state() == IndicatorState::buffering && model_.progress() > 0) {
    p.drawArc(arc, 90 * 16, -static_cast<int>(model_.progress() * 360 * 16));
  } else {
    p.drawArc(arc, -angle_ * 16, 100 * 16);
  }
  QFont bold = font();
  bold.setPixelSize(16);
  bold.setBold(true);
  p.setFont(bold);
  const QString line = shownText();
  // Decides both the box height, 56 or 34, and whether the second line is drawn; it also guards
  // the dereference of retryMessage() below.
  const bool second = model_.state() == IndicatorState::retrying && model_.retryMessage();
  const QRect box(centre.x() - 160, centre.y() + radius + 10, 320, second ? 56 : 34);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 190));
  p.drawRoundedRect(box, 8, 8);
  p.setPen(Qt::white);
  p.drawText(QRect(box.left(), box.top() + 4, box.width(), 26), Qt::AlignCenter, line);
  if (second) {
    QFont small = font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(190, 190, 190));
    p.drawText(QRect(box.left(), box.top() + 30, box.width(), 22), Qt::AlignCenter, *model_.retryMessage());
  }
}

}  // namespace app
