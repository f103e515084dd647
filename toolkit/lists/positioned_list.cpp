#include "lists/positioned_list.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace toolkit {

PositionedList::PositionedList(ScrollController* controller, QWidget* parent) : ScrollView(controller, parent) {}

void PositionedList::setRowPainter(RowPainter painter) {
  painter_ = std::move(painter);
  update();
}

void PositionedList::setRows(std::vector<int> kinds, std::map<int, double> height_of_kind) {
  kinds_ = std::move(kinds);
  heights_ = std::move(height_of_kind);
  tops_.assign(kinds_.size() + 1, 0.0);
  for (std::size_t i = 0; i < kinds_.size(); ++i) tops_[i + 1] = tops_[i] + rowHeight(static_cast<int>(i));
  contentChanged();
  emit positionsChanged();
}

double PositionedList::rowHeight(int index) const {
  auto found = heights_.find(kinds_[static_cast<std::size_t>(index)]);
  return found == heights_.end() ? 0.0 : std::max(0.0, found->second);
}

int PositionedList::indexAt(int y) const {
  const double top = controller() ? controller()->offset() : 0.0;
  const double at = top + y;
  if (kinds_.empty() || at < 0 || at >= tops_.back()) return -1;
  auto it = std::upper_bound(tops_.begin(), tops_.end(), at);
  return static_cast<int>(it - tops_.begin()) - 1;
}

std::vector<ItemPosition> PositionedList::itemPositions() const {
  std::vector<ItemPosition> out;
  const double viewport = height();
  if (kinds_.empty() || viewport <= 0) return out;
  const double top = controller() ? controller()->offset() : 0.0;
  int index = std::max(0, static_cast<int>(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin()) - 1);
  for (; index < itemCount() && tops_[static_cast<std::size_t>(index)] < top + viewport; ++index) {
    const double row_top = tops_[static_cast<std::size_t>(index)];
    const double row_bottom = tops_[static_cast<std::size_t>(index) + 1];
    if (row_bottom <= top) continue;  // zero-height rows at the edge
    out.push_back({index, (row_top - top) / viewport, (row_bottom - top) / viewport});
  }
  return out;
}

void PositionedList::scrollToIndex(int index, double alignment, Millis duration) {
  if (!controller() || index < 0 || index >= itemCount()) return;
  const double target = rowTop(index) - alignment * height();
  if (duration.count() > 0) {
    controller()->animateTo(target, duration);
  } else {
    controller()->jumpTo(target);
  }
}

void PositionedList::paintContent(QPainter& painter, double top) {
  if (!painter_) return;
  for (const ItemPosition& position : itemPositions()) {
    const double y = rowTop(position.index) - top;
    const QRect rect(0, static_cast<int>(std::floor(y)), width(),
                     static_cast<int>(std::ceil(rowHeight(position.index))));
    painter.save();
    painter_(painter, rect, position.index, kinds_[static_cast<std::size_t>(position.index)]);
    painter.restore();
  }
}

void PositionedList::mouseReleaseEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint().y()) : -1;
  if (index < 0) return ScrollView::mouseReleaseEvent(event);
  emit rowClicked(index);
}

void PositionedList::resizeEvent(QResizeEvent* event) {
  ScrollView::resizeEvent(event);
  emit positionsChanged();
}

}  // namespace toolkit
