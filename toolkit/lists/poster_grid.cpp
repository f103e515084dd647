#include "lists/poster_grid.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace toolkit {

PosterGrid::PosterGrid(ScrollController* controller, QWidget* parent) : ScrollView(controller, parent) {}

void PosterGrid::setTilePainter(TilePainter painter) {
  painter_ = std::move(painter);
  update();
}

void PosterGrid::setLayout(const GridLayout& layout) {
  layout_ = layout;
  layout_.columns = std::max(1, layout_.columns);
  if (layout_.aspectRatio <= 0) layout_.aspectRatio = 1;
  contentChanged();
}

void PosterGrid::setItemCount(int count) {
  count_ = std::max(0, count);
  current_ = std::clamp(current_, 0, std::max(0, count_ - 1));
  contentChanged();
}

double PosterGrid::tileWidth() const {
  const double inner = width() - layout_.padding.left() - layout_.padding.right() -
                       (layout_.columns - 1) * layout_.spacing;
  return std::max(0.0, inner / layout_.columns);
}

double PosterGrid::tileHeight() const { return tileWidth() / layout_.aspectRatio; }

int PosterGrid::rows() const { return (count_ + layout_.columns - 1) / layout_.columns; }

double PosterGrid::contentExtent() const {
  if (count_ == 0) return 0;
  return layout_.padding.top() + rows() * rowPitch() - layout_.spacing + layout_.padding.bottom();
}

QRectF PosterGrid::tileRect(int index) const {
  const int row = index / layout_.columns;
  const int column = index % layout_.columns;
  return QRectF(layout_.padding.left() + column * (tileWidth() + layout_.spacing),
                layout_.padding.top() + row * rowPitch(), tileWidth(), tileHeight());
}

std::pair<int, int> PosterGrid::visibleRange() const {
  const double pitch = rowPitch();
  if (count_ == 0 || pitch <= 0 || height() <= 0) return {0, -1};
  const double top = (controller() ? controller()->offset() : 0.0) - layout_.padding.top();
  const int first_row = std::max(0, static_cast<int>(std::floor(top / pitch)));
  const int last_row = std::min(rows() - 1, static_cast<int>(std::floor((top + height()) / pitch)));
  if (last_row < first_row) return {0, -1};
  return {first_row * layout_.columns, std::min(count_ - 1, (last_row + 1) * layout_.columns - 1)};
}

int PosterGrid::indexAt(const QPoint& point) const {
  const double top = controller() ? controller()->offset() : 0.0;
  const QPointF at(point.x(), point.y() + top);
  auto [first, last] = visibleRange();
  for (int i = first; i <= last; ++i) {
    if (tileRect(i).contains(at)) return i;
  }
  return -1;
}

void PosterGrid::setCurrentIndex(int index) {
  if (count_ == 0) return;
  index = std::clamp(index, 0, count_ - 1);
  ensureVisible(index);
  if (index == current_) return;
  current_ = index;
  update();
  emit currentChanged(current_);
}

bool PosterGrid::moveCurrent(TraversalDirection direction) {
  if (count_ == 0) return false;
  const int columns = layout_.columns;
  const int column = current_ % columns;
  int target = current_;
  switch (direction) {
    case TraversalDirection::Left:
      if (column == 0) return false;
      target = current_ - 1;
      break;
    case TraversalDirection::Right:
      if (column == columns - 1 || current_ + 1 >= count_) return false;
      target = current_ + 1;
      break;
    case TraversalDirection::Up:
      if (current_ < columns) return false;
      target = current_ - columns;
      break;
    case TraversalDirection::Down:
      if (current_ / columns == rows() - 1) return false;
      // The last row may be short: go to its last tile.
      target = std::min(current_ + columns, count_ - 1);
      break;
  }
  setCurrentIndex(target);
  return true;
}

void PosterGrid::ensureVisible(int index) {
  if (!controller() || index < 0 || index >= count_) return;
  const QRectF tile = tileRect(index);
  const double top = controller()->offset();
  if (tile.top() - layout_.spacing < top) {
    controller()->jumpTo(tile.top() - layout_.padding.top());
  } else if (tile.bottom() + layout_.spacing > top + height()) {
    controller()->jumpTo(tile.bottom() + layout_.padding.bottom() - height());
  }
}

void PosterGrid::paintContent(QPainter& painter, double top) {
  if (!painter_) return;
  auto [first, last] = visibleRange();
  for (int i = first; i <= last; ++i) {
    painter.save();
    painter_(painter, tileRect(i).translated(0, -top), i, i == current_);
    painter.restore();
  }
}

void PosterGrid::mouseReleaseEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
  if (index < 0) return ScrollView::mouseReleaseEvent(event);
  setCurrentIndex(index);
  emit tileClicked(index);
}

void PosterGrid::resizeEvent(QResizeEvent* event) {
  ScrollView::resizeEvent(event);
  contentChanged();  // tile sizes follow the width
}

}  // namespace toolkit
