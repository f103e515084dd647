#pragma once
// Traversal over the focus nodes below a widget: tree order (the order of
// next / previous focus) and the directional choice of the arrow keys.
//
// Directional rule: among the traversable nodes (focusable, not skipped, not
// scopes) whose widget lies wholly on the side of `from` in `direction`, the
// ones that overlap `from` across the direction of travel win; among them the
// nearest edge, then the nearest centre across. When none overlaps, the
// nearest centre overall. GUI-thread only.

#include <vector>

#include <QRect>
#include <QWidget>

namespace toolkit {

class FocusNode;

enum class TraversalDirection { Left, Right, Up, Down };

// Every node attached to `root` or below it, depth first in child order.
std::vector<FocusNode*> traversalOrder(QWidget* root);
// Traversable nodes of traversalOrder(root).
std::vector<FocusNode*> traversableNodes(QWidget* root);

// The node to move to from `from` (a rectangle in `root`'s coordinates), or null.
FocusNode* findInDirection(QWidget* root, const QRect& from, TraversalDirection direction,
                           const FocusNode* current);

// `node`'s widget rectangle in `root`'s coordinates.
QRect rectIn(QWidget* root, const FocusNode& node);

}  // namespace toolkit
