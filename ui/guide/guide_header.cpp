/*
 * Paints the slot labels and separator lines above the programme strip, and hosts a child clock
 * widget over the first column. Labels are worked out anew on each paint from the current grid
 * start plus the stored offset, so no label text is kept between paints. setOffsetMinutes() is the
 * one input that moves them, by asking for a repaint.
 */
#include "guide/guide_header.h"

#include <algorithm>

#include <QPainter>

#include "guide/guide_operations.h"
#include "guide/time_text.h"
#include "theme/fonts.h"
#include "window_context/window_context.h"
#include "utils/clock_text.h"

namespace app::guide {

GuideHeader::GuideHeader(toolkit::WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), clock_(new TimeText(context, this)) {}

void GuideHeader::setOffsetMinutes(int offsetMinutes) {
  // An unchanged offset asks for no repaint.
  if (offsetMinutes == offset_minutes_) return;
  offset_minutes_ = offsetMinutes;
  update();
}

int GuideHeader::slotCount() const { return std::min(getMaxNumberShowTimes(QSizeF(width(), height())), 8); }

QString GuideHeader::slotLabel(const QDateTime& time) {
  return clockText(time);
}

double GuideHeader::slotWidth(double width, int slotCount) {
  // The gaps between slots take 1 px each: 1243 px with 4 slots gives (1243 - 240 - 3) / 4 = 250
  // px per slot. A header narrower than its first column gives 0, and paintEvent() then draws no
  // text.
  return std::max(0.0, (width - kChannelColumnWidth - (slotCount - 1)) / slotCount);
}

QStringList GuideHeader::labels() const {
  const QDateTime t = getFirstGuideDateTime(guideNow(context_)).addSecs(qint64(offset_minutes_) * 60);
  QStringList out;
  for (int i = 0; i < slotCount(); ++i) out.append(slotLabel(t.addSecs(qint64(i) * kSlotMinutes * 60)));
  return out;
}

void GuideHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  clock_->setGeometry(0, 0, kChannelColumnWidth, height());
}

void GuideHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& theme = context_.theme().colors();
  painter.fillRect(QRect(0, height() - 1, width(), 1), toolkit::withOpacity(theme.textColor, 0.15));
  const QStringList texts = labels();
  const int n = static_cast<int>(texts.size());
  const double w = slotWidth(width(), n);
  QFont font = toolkit::textFont(15, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  painter.setFont(font);
  double x = kChannelColumnWidth;
  for (int i = 0; i < n; ++i) {
    const QRectF cell(x, 0, w, height());
    painter.setPen(theme.textColor);
    if (w > 0) painter.drawText(cell, Qt::AlignCenter, texts[i]);
    painter.fillRect(QRectF(cell.left(), height() - 2, w, 2), toolkit::withOpacity(theme.textColor, 0.20));
    if (i < n - 1) painter.fillRect(QRectF(cell.right(), 0, 1, height()), toolkit::withOpacity(theme.textColor, 0.10));
    // The extra pixel is the separator that slotWidth() set aside.
    x += w + 1;
  }
}

}  // namespace app::guide
