/*
 * Draws the filter buttons and the Back arrow and turns mouse releases into button indexes.
 * Painting and hit testing both take their geometry from buttonRect, so what is drawn and what
 * reacts stay in step. Filters and focus are read from the list on each call and not stored here.
 */
#include "search/search_filter_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "search/search_list.h"
#include "theme/theme_colors.h"
#include "window_context/window_context.h"

namespace app {

SearchFilterBar::SearchFilterBar(SearchList& list, QWidget* parent) : QWidget(parent), list_(list) {
  setObjectName("SearchFilterBar");
  setFixedHeight(kHeight);
}

// Widths are measured in bold even for labels drawn in normal weight, so buttons do not shift when
// focus or state changes. With labels 50 and 60 wide, button 1 starts at 8 + 50 + 32 + 8 = 98 and
// is 92 wide. The index must not be negative.
QRect SearchFilterBar::buttonRect(int index) const {
  const auto descriptors = list_.filters().descriptors();
  if (index >= descriptors.size()) return QRect(width() - 52, 8, 44, 40);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int x = 8;
  for (int i = 0; i < index; ++i) x += metrics.horizontalAdvance(descriptors[i].label) + 32 + 8;
  return QRect(x, 8, metrics.horizontalAdvance(descriptors[index].label) + 32, 40);
}

void SearchFilterBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const toolkit::ThemeColors colors =
      toolkit::WindowContext::of(this) ? toolkit::WindowContext::of(this)->theme().colors() : toolkit::ThemeColors{};
  const auto descriptors = list_.filters().descriptors();
  const bool barFocused = list_.filterBarFocused();
  const QColor accent = colors.primaryColor.isValid() ? colors.primaryColor : QColor(0, 150, 255);
  for (int i = 0; i < descriptors.size(); ++i) {
    const QRect r = buttonRect(i);
    const bool focused = barFocused && list_.focusedFilterIndex() == i;
    QPainterPath path;
    path.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 20, 20);
    QFont f = font();
    // Focus is tested before the enabled state, so a focused button gets the same fill and outline
    // whether its filter is on or off.
    if (focused) {
      p.fillPath(path, accent);
      p.setPen(QPen(colors.textColor, 2));
      p.drawPath(path);
      f.setBold(true);
    } else if (descriptors[i].isEnabled) {
      p.fillPath(path, toolkit::withOpacity(accent, 0.3));
      p.setPen(QPen(accent, 2));
      p.drawPath(path);
      f.setBold(true);
    } else {
      p.fillPath(path, toolkit::withOpacity(colors.surfaceColor, 0.5));
    }
    p.setFont(f);
    p.setPen(descriptors[i].isEnabled || focused ? colors.textColor : colors.secondaryTextColor);
    p.drawText(r, Qt::AlignCenter, descriptors[i].label);
  }
  const QRect back = buttonRect(static_cast<int>(descriptors.size()));
  const bool backFocused = barFocused && list_.focusedFilterIndex() == descriptors.size();
  p.setPen(QPen(backFocused ? accent : colors.textColor, 3));
  const QPoint c = back.center();
  p.drawLine(c + QPoint(-10, 0), c + QPoint(10, 0));
  p.drawLine(c + QPoint(-10, 0), c + QPoint(-3, -7));
  p.drawLine(c + QPoint(-10, 0), c + QPoint(-3, 7));
}

void SearchFilterBar::mouseReleaseEvent(QMouseEvent* event) {
  const int count = static_cast<int>(list_.filters().descriptors().size());
  // The loop includes count itself, which is the Back button. A release outside the buttons is
  // ignored.
  for (int i = 0; i <= count; ++i) {
    if (buttonRect(i).contains(event->position().toPoint())) {
      if (onTap) onTap(i);
      return;
    }
  }
}

}  // namespace app
