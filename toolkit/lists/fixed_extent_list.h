#pragma once
// A list of `itemCount` rows of one fixed height (50 px in the browse
// screens), painted by a row painter for the visible rows only: scrolling a
// list of 100,000 rows costs what scrolling ten does. Row positions follow
// from the index (`rowTop(i) = i * rowHeight`), so a scroll to a row is one
// computed jump. GUI-thread only.

#include <functional>

#include "lists/scroll_view.h"

namespace toolkit {

class FixedExtentList : public ScrollView {
  Q_OBJECT
 public:
  // Paints row `index` into `rect` (in widget coordinates).
  using RowPainter = std::function<void(QPainter& painter, const QRect& rect, int index)>;

  FixedExtentList(ScrollController* controller, double row_height, QWidget* parent = nullptr);

  void setRowPainter(RowPainter painter);
  void setItemCount(int count);
  int itemCount() const { return count_; }
  double rowHeight() const { return row_height_; }

  // Rows that intersect the viewport at the current offset: [first, last], or
  // first > last when none.
  std::pair<int, int> visibleRange() const;
  // The row at y (widget coordinates), or -1.
  int indexAt(int y) const;
  double rowTop(int index) const { return index * row_height_; }

  // Emitted on a click on a row.
  Q_SIGNAL void rowClicked(int index);

 protected:
  double contentExtent() const override { return count_ * row_height_; }
  void paintContent(QPainter& painter, double top) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double row_height_;
  int count_ = 0;
  RowPainter painter_;
};

}  // namespace toolkit
