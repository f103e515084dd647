/*
 * Wraps text with QTextLayout and keeps the result under a key made of all the inputs that shape
 * it. `entries_` holds the lines and `order_` the same keys by age, so both must change together.
 * `paint` gets its lines through `lines`, so drawing an uncached text also fills the cache.
 */
#include "guide/text_layout_cache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace app::guide {

// The reference points into the hash, so use it before the next call, which may insert or evict.
const QStringList& TextLayoutCache::lines(const QString& text, int width, const QFont& font, int maxLines) {
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(width).arg(maxLines).arg(font.key(), text);
  auto found = entries_.constFind(key);
  if (found != entries_.constEnd()) return *found;
  ++misses_;
  QStringList result;
  if (width > 0 && maxLines > 0 && !text.isEmpty()) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (result.size() < maxLines) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      const int from = line.textStart();
      // The last allowed line takes all the remaining text, not only what fits, so that eliding
      // can see the overflow and add the ellipsis.
      if (result.size() == maxLines - 1) {
        const QString rest = text.mid(from).simplified();
        result.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
      } else {
        result.append(text.mid(from, line.textLength()).trimmed());
      }
    }
    layout.endLayout();
  }
  // Eviction goes by insertion age, and a hit does not renew an entry. At a capacity of 4000, the
  // 4001st text drops 2000 and leaves 2001.
  if (entries_.size() >= capacity_) {
    const int drop = static_cast<int>(order_.size() / 2);
    for (int i = 0; i < drop; ++i) entries_.remove(order_.takeFirst());
  }
  order_.append(key);
  return *entries_.insert(key, result);
}

void TextLayoutCache::paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                            int maxLines, Qt::Alignment horizontal, double lineHeight, bool centreVertically) {
  const QStringList& broken = lines(text, static_cast<int>(rect.width()), font, maxLines);
  if (broken.isEmpty()) return;
  const double step = QFontMetricsF(font).height() * lineHeight;
  double y = rect.top();
  if (centreVertically) y += std::max(0.0, (rect.height() - step * broken.size()) / 2);
  painter.setFont(font);
  for (const QString& line : broken) {
    // A line may overhang the bottom by a quarter step. With a step of 24, a second line ending at
    // 48 is drawn in a height of 42 but not in 40.
    if (y + step > rect.bottom() + step * 0.25) break;
    painter.drawText(QRectF(rect.left(), y, rect.width(), step), int(horizontal) | Qt::AlignVCenter, line);
    y += step;
  }
}

}  // namespace app::guide
