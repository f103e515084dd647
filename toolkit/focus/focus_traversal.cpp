/*
 * Walks a widget tree to list its focus nodes, then picks the node an arrow key should move to.
 * The full walk feeds a filter for nodes that can take focus, and the directional search scores
 * those by their rectangles in root coordinates. Nothing is cached, so each call sees the tree and
 * geometry of that moment. A null root gives an empty list and so no target.
 */
#include "focus/focus_traversal.h"

#include <cmath>
#include <limits>

#include "focus/focus_node.h"

namespace toolkit {

namespace {
// A widget's node goes in before those of its children, and at most one node per widget is taken.
// Child windows are skipped with everything below them.
void collect(QWidget* widget, std::vector<FocusNode*>& out) {
  if (auto* node = widget->findChild<FocusNode*>(QString(), Qt::FindDirectChildrenOnly)) out.push_back(node);
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) collect(w, out);
  }
}
}  // namespace

std::vector<FocusNode*> traversalOrder(QWidget* root) {
  std::vector<FocusNode*> out;
  if (root) collect(root, out);
  return out;
}

std::vector<FocusNode*> traversableNodes(QWidget* root) {
  std::vector<FocusNode*> out;
  for (FocusNode* node : traversalOrder(root)) {
    if (!node->isScope() && !node->skipTraversal() && node->canRequestFocus()) out.push_back(node);
  }
  return out;
}

QRect rectIn(QWidget* root, const FocusNode& node) {
  // mapTo needs root to be this widget or one of its ancestors.
  QWidget* w = node.widget();
  return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

FocusNode* findInDirection(QWidget* root, const QRect& from, TraversalDirection direction,
                           const FocusNode* current) {
  const bool vertical = direction == TraversalDirection::Up || direction == TraversalDirection::Down;
  FocusNode* best_band = nullptr;
  double best_band_gap = std::numeric_limits<double>::max();
  double best_band_across = std::numeric_limits<double>::max();
  FocusNode* best_any = nullptr;
  double best_any_distance = std::numeric_limits<double>::max();
  const QPointF from_center = QRectF(from).center();

  for (FocusNode* node : traversableNodes(root)) {
    if (node == current) continue;
    const QRect r = rectIn(root, *node);
    double gap = 0;
    switch (direction) {
      case TraversalDirection::Down:
        // The edge is top plus height because QRect::bottom() is one less. From top 0 and height
        // 50, a row at 60 has gap 10 and one at 50 still counts, with gap 0.
        if (r.top() < from.top() + from.height()) continue;
        gap = r.top() - (from.top() + from.height());
        break;
      case TraversalDirection::Up:
        if (r.top() + r.height() > from.top()) continue;
        gap = from.top() - (r.top() + r.height());
        break;
      case TraversalDirection::Right:
        if (r.left() < from.left() + from.width()) continue;
        gap = r.left() - (from.left() + from.width());
        break;
      case TraversalDirection::Left:
        if (r.left() + r.width() > from.left()) continue;
        gap = from.left() - (r.left() + r.width());
        break;
    }
    const QPointF center = QRectF(r).center();
    const bool overlaps = vertical ? (r.left() < from.left() + from.width() && from.left() < r.left() + r.width())
                                   : (r.top() < from.top() + from.height() && from.top() < r.top() + r.height());
    const double across = vertical ? std::abs(center.x() - from_center.x()) : std::abs(center.y() - from_center.y());
    // Strict comparisons leave a full tie with the node that comes first in traversal order.
    if (overlaps && (gap < best_band_gap || (gap == best_band_gap && across < best_band_across))) {
      best_band = node;
      best_band_gap = gap;
      best_band_across = across;
    }
    const double distance = std::hypot(center.x() - from_center.x(), center.y() - from_center.y());
    // Tracked for overlapping nodes too, but used only when nothing overlaps.
    if (distance < best_any_distance) {
      best_any = node;
      best_any_distance = distance;
    }
  }
  return best_band ? best_band : best_any;
}

}  // namespace toolkit
