#pragma once
// A grid of poster tiles: `columns` per row, tiles of one aspect ratio
// (width / height), fixed gaps and inner margins; tile width follows from the
// grid's width. Paints only the tiles of the rows in view, and keeps a
// current tile that arrow keys move (`moveCurrent`) and that is kept in view.
//
// Geometry: tile width = (width - left - right - (columns - 1) * spacing) /
// columns; tile height = tile width / aspect; row pitch = tile height +
// spacing; row r starts at top + r * pitch. GUI-thread only.

#include <functional>

#include <QMarginsF>

#include "focus/focus_traversal.h"
#include "lists/scroll_view.h"

namespace toolkit {

struct GridLayout {
  int columns = 6;
  double aspectRatio = 0.6;
  double spacing = 16;
  QMarginsF padding{24, 12, 24, 24};
};

class PosterGrid : public ScrollView {
  Q_OBJECT
 public:
  using TilePainter = std::function<void(QPainter& painter, const QRectF& rect, int index, bool current)>;

  explicit PosterGrid(ScrollController* controller, QWidget* parent = nullptr);

  void setTilePainter(TilePainter painter);
  void setLayout(const GridLayout& layout);
  const GridLayout& gridLayout() const { return layout_; }
  void setItemCount(int count);
  int itemCount() const { return count_; }

  double tileWidth() const;
  double tileHeight() const;
  double rowPitch() const { return tileHeight() + layout_.spacing; }
  // In content coordinates (offset 0 = top of the content).
  QRectF tileRect(int index) const;
  // Indices of the tiles in rows that intersect the viewport: [first, last].
  std::pair<int, int> visibleRange() const;
  int indexAt(const QPoint& point) const;

  int currentIndex() const { return current_; }
  // Makes `index` current (clamped) and scrolls the least needed to show its row.
  void setCurrentIndex(int index);
  // One tile in `direction`; false (nothing changes) at an edge, so the key
  // can go on to the screen (Up on the top row reaches the app bar).
  bool moveCurrent(TraversalDirection direction);
  void ensureVisible(int index);

 signals:
  void currentChanged(int index);
  void tileClicked(int index);

 protected:
  double contentExtent() const override;
  void paintContent(QPainter& painter, double top) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int rows() const;
  GridLayout layout_;
  int count_ = 0;
  int current_ = 0;
  TilePainter painter_;
};

}  // namespace toolkit
