/*
 * Paints one row of a filter list: the selection frame, a coloured mark with its icon, a title
 * with an optional subtitle and an optional chevron. Everything comes in as arguments and the
 * painter's state is saved and restored, so rows can be painted one after another without
 * affecting each other.
 */
#include "filters/filter_paint.h"

#include "theme/fonts.h"

namespace app {

void paintFilterRow(QPainter& p, const QRect& rect, FilterMark mark, const QString& title, const QString& subtitle,
                    bool selected, bool chevron) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF row = QRectF(rect).adjusted(4, 2, -4, -2);
  if (selected) {
    p.setPen(QPen(QColor(33, 150, 243), 2));
    p.setBrush(QColor(33, 150, 243, 90));
    p.drawRoundedRect(row, 8, 8);
  }
  const QColor markColor = mark == FilterMark::visible  ? QColor(76, 175, 80)
                           : mark == FilterMark::hidden ? QColor(120, 120, 120)
                                                        : QColor(255, 152, 0);
  const QRectF box(row.left() + 10, row.center().y() - 16, 32, 32);
  p.setPen(Qt::NoPen);
  p.setBrush(markColor);
  p.drawRoundedRect(box, 6, 6);
  // visibility, visibility_off, visibility_outlined
  const char32_t icon = mark == FilterMark::visible ? 0xe8f4 : mark == FilterMark::hidden ? 0xe8f5 : 0xe8f4;
  p.setPen(Qt::white);
  p.setFont(toolkit::iconFont(mark == FilterMark::partial ? 18 : 20));
  p.drawText(box, Qt::AlignCenter, toolkit::iconText(icon));
  // Text starts 56 px from the row's left edge and ends 46 px before its right edge, leaving 10 px
  // before the chevron. The space is kept even without a chevron, so titles line up.
  const QRectF text(box.right() + 14, row.top(), row.width() - box.width() - 70, row.height());
  p.setPen(selected ? QColor(Qt::white) : QColor(230, 230, 230));
  p.setFont(toolkit::textFont(16, selected ? QFont::Bold : QFont::Normal));
  if (subtitle.isEmpty()) {
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
  } else {
    // With a text height of 44, the title takes the top 24 px and the subtitle the 20 px below, so
    // they meet without overlapping.
    p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2 + 2), Qt::AlignBottom | Qt::AlignLeft,
               title);
    p.setPen(QColor(255, 255, 255, 150));
    p.setFont(toolkit::textFont(13));
    p.drawText(QRectF(text.left(), text.center().y() + 2, text.width(), text.height() / 2 - 2),
               Qt::AlignTop | Qt::AlignLeft, subtitle);
  }
  if (chevron) {
    p.setPen(QColor(255, 255, 255, 160));
    p.setFont(toolkit::iconFont(22));
    p.drawText(QRectF(row.right() - 36, row.top(), 30, row.height()), Qt::AlignCenter, toolkit::iconText(0xe5cc));
  }
  p.restore();
}

}  // namespace app
