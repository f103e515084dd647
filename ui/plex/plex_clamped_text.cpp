/*
 * Breaks the text anew each time lines are needed and caches nothing. linesFor is the one place
 * that wraps and cuts; the height methods multiply its line count by lineStep, and painting walks
 * the same lines with the same step, so the measured and the drawn height agree for a given width.
 */
#include "plex/plex_clamped_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace app {

PlexClampedText::PlexClampedText(const QString& text, int pixelSize, QColor colour, int maxLines, double lineHeight,
                                 QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), maxLines_(maxLines), lineHeight_(lineHeight) {
  QFont f = font();
  f.setPixelSize(pixelSize);
  setFont(f);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int PlexClampedText::lineStep() const {
  return std::max(QFontMetrics(font()).height(), static_cast<int>(std::lround(font().pixelSize() * lineHeight_)));
}

QStringList PlexClampedText::linesFor(int width) const {
  QStringList lines;
  if (width <= 0 || text_.isEmpty()) return lines;
  QTextLayout layout(text_, font());
  layout.beginLayout();
  // Marks how far the laid out lines reach into the text; anything beyond it means the text was
  // cut.
  int end = 0;
  while (lines.size() < maxLines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    end = line.textStart() + line.textLength();
  }
  layout.endLayout();
  if (end < text_.size() && !lines.isEmpty()) {
    // The rest of the text goes into the last line, which the ellipsis cuts.
    const QString rest = lines.takeLast() + QLatin1Char(' ') + text_.mid(end).trimmed();
    lines << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
  }
  return lines;
}

int PlexClampedText::heightForWidth(int width) const {
  return static_cast<int>(linesFor(width).size()) * lineStep();
}

QSize PlexClampedText::sizeHint() const {
  // Before the widget has a width, 400 px stands in; an empty text still gives height 0.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

QSize PlexClampedText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 400)}; }

void PlexClampedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(colour_);
  p.setFont(font());
  const int step = lineStep();
  const QFontMetrics metrics(font());
  // Each line centred in its step, as a line height spreads the leading.
  const int offset = (step - metrics.height()) / 2 + metrics.ascent();
  int y = 0;
  for (const QString& line : linesFor(width())) {
    p.drawText(0, y + offset, line);
    y += step;
  }
}

}  // namespace app
