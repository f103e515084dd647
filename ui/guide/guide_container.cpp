/*
 * Rounds the wanted size to whole pixels, 100.5 becoming 101, and refits the child inside the
 * padding on each resize; a null child leaves an empty box.
 */
#include "guide/guide_container.h"

#include <cmath>

namespace app::guide {

GuideContainer::GuideContainer(double width, double height, QMargins padding, QWidget* child, QWidget* parent)
    : QWidget(parent), padding_(padding), child_(child) {
  setFixedSize(static_cast<int>(std::round(width)), static_cast<int>(std::round(height)));
  if (child_) {
    // Parent first: the geometry below is in this widget's coordinates.
    child_->setParent(this);
    child_->setGeometry(rect().marginsRemoved(padding_));
  }
}

void GuideContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(rect().marginsRemoved(padding_));
}

}  // namespace app::guide
