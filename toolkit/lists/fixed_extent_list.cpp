/*
 * Maps between scroll offset and row index by dividing by the fixed row height, so painting and
 * hit testing need no per-row data.
 */
#include "lists/fixed_extent_list.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace toolkit {

// The height is a divisor below, so zero or a negative value becomes 1.
FixedExtentList::FixedExtentList(ScrollController* controller, double row_height, QWidget* parent)
    : ScrollView(controller, parent), row_height_(row_height > 0 ? row_height : 1) {}

void FixedExtentList::setRowPainter(RowPainter painter) {
  painter_ = std::move(painter);
  update();
}

void FixedExtentList::setItemCount(int count) {
  count_ = std::max(0, count);
  contentChanged();
}

std::pair<int, int> FixedExtentList::visibleRange() const {
  const double top = controller() ? controller()->offset() : 0.0;
  if (count_ == 0 || height() <= 0) return {0, -1};
  const int first = std::max(0, static_cast<int>(std::floor(top / row_height_)));
  // Rounding up and subtracting 1 leaves out a row that starts exactly at the bottom edge: with 50
  // px rows and a height of 500, offset 0 ends at row 9 and offset 20 at row 10.
  const int last = std::min(count_ - 1, static_cast<int>(std::ceil((top + height()) / row_height_)) - 1);
  return {first, last};
}

int FixedExtentList::indexAt(int y) const {
  const double top = controller() ? controller()->offset() : 0.0;
  const int index = static_cast<int>(std::floor((top + y) / row_height_));
  return index >= 0 && index < count_ ? index : -1;
}

void FixedExtentList::paintContent(QPainter& painter, double top) {
  if (!painter_) return;
  auto [first, last] = visibleRange();
  for (int i = first; i <= last; ++i) {
    const double y = rowTop(i) - top;
    const QRect rect(0, static_cast<int>(std::floor(y)), width(), static_cast<int>(std::ceil(row_height_)));
    // Saving the state keeps a pen, clip or transform set for one row from leaking into the next.
    painter.save();
    painter_(painter, rect, i);
    painter.restore();
  }
}

void FixedExtentList::mouseReleaseEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint().y()) : -1;
  // Other buttons and clicks beside the rows go to the base class; a click on a row is consumed
  // here.
  if (index < 0) return ScrollView::mouseReleaseEvent(event);
  emit rowClicked(index);
}

}  // namespace toolkit
