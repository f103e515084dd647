/*
 * Takes over one child and keeps its geometry equal to the wrapper's own rectangle, at
 * construction and on each resize; a null child is tolerated throughout.
 */
#include "widgets/desktop_scale_wrapper.h"

namespace app {

DesktopScaleWrapper::DesktopScaleWrapper(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    child_->show();
  }
}

QSize DesktopScaleWrapper::sizeHint() const { return child_ ? child_->sizeHint() : QWidget::sizeHint(); }

void DesktopScaleWrapper::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
}

}  // namespace app
