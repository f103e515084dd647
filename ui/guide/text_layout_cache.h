#pragma once
// Broken and elided lines of a text for a width and font, computed once per
// (text, width, font) and reused by every repaint: the guide's rows paint the
// same titles at every scroll step. Bounded: the oldest half is dropped when
// it holds more than `capacity` entries. Owned by one painter; GUI-thread
// only.
#include <QFont>
#include <QHash>
#include <QStringList>

class QPainter;
class QRectF;

namespace app::guide {

class TextLayoutCache {
 public:
  explicit TextLayoutCache(int capacity = 4000) : capacity_(capacity) {}

  // At most `maxLines` lines of `text` broken to `width`, the last one elided.
  const QStringList& lines(const QString& text, int width, const QFont& font, int maxLines);
  // Paints them from the top of `rect`, each line `lineHeight` × the font's height.
  void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, int maxLines,
             Qt::Alignment horizontal = Qt::AlignLeft, double lineHeight = 1.2, bool centreVertically = true);
  int size() const { return static_cast<int>(entries_.size()); }
  int misses() const { return misses_; }

 private:
  QHash<QString, QStringList> entries_;
  QStringList order_;
  int capacity_;
  int misses_ = 0;
};

}  // namespace app::guide
