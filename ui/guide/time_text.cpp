/*
 * Keeps a formatted time for painting and uses the same minute tick to watch for a new grid start.
 * Each tick runs `callback` and then arms the next one. The grid start last seen lives in
 * `grid_start_`, and only a difference from it asks the window state for a rebuild.
 */
#include "guide/time_text.h"

#include <QLocale>

#include "utils/clock_text.h"
#include <QPainter>

#include "guide/guide_operations.h"
#include "guide/guide_window_state.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::guide {

TimeText::TimeText(toolkit::WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), time_(guideNow(context)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Set before the first tick, so that opening the widget does not count as a grid move.
  grid_start_ = getFirstGuideDateTime(time_);
  text_ = format(time_);
  scheduleTick();
}

QString TimeText::format(const QDateTime& time) {
  return clockText(time);
}

void TimeText::scheduleTick() {
  const qint64 nowMs = context_.clock().epochMillis();
  const qint64 next = (nowMs / 60000 + 1) * 60000;
  tick_ = context_.clock().start(toolkit::Millis(next - nowMs) + kTickDelay, [this] {
    callback();
    scheduleTick();
  });
}

void TimeText::callback() {
  time_ = guideNow(context_);
  text_ = format(time_);
  update();
  const QDateTime grid = getFirstGuideDateTime(time_);
  if (grid != grid_start_) {
    // Stored before the request, so one move is reported once and later ticks in the same slot
    // stay quiet.
    grid_start_ = grid;
    GuideWindowState::of(context_).requestGridRebuild();
  }
}

void TimeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont font = toolkit::textFont(15, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  painter.setFont(font);
  // The dark copy, one pixel lower, must be drawn first to lie behind the text as its shadow.
  painter.setPen(QColor(0, 0, 0, 110));
  painter.drawText(rect().translated(0, 1), Qt::AlignCenter, text_);
  painter.setPen(context_.theme().colors().textColor);
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace app::guide
