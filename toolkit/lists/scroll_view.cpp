#include "lists/scroll_view.h"

#include <QPainter>
#include <QWheelEvent>

namespace toolkit {

ScrollView::ScrollView(ScrollController* controller, QWidget* parent) : View(parent) {
  setController(controller);
}

ScrollView::~ScrollView() {
  beginDispose();
  if (controller_) controller_->detach();
}

void ScrollView::setController(ScrollController* controller) {
  if (controller_) {
    disconnect(offset_connection_);
    controller_->detach();
  }
  controller_ = controller;
  if (controller_) {
    offset_connection_ = connect(controller_, &ScrollController::offsetChanged, this, [this] {
      update();
      onOffsetChanged();
    });
    if (isVisible()) attachController();
  }
  update();
}

void ScrollView::attachController() {
  if (controller_) controller_->attach(height(), contentExtent());
}

void ScrollView::contentChanged() {
  if (isVisible()) attachController();
  update();
}

void ScrollView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setClipRect(rect());
  paintContent(painter, controller_ ? controller_->offset() : 0.0);
}

void ScrollView::resizeEvent(QResizeEvent* event) {
  View::resizeEvent(event);
  if (isVisible()) attachController();
}

void ScrollView::showEvent(QShowEvent* event) {
  View::showEvent(event);
  attachController();
}

void ScrollView::hideEvent(QHideEvent* event) {
  View::hideEvent(event);
  if (controller_) controller_->detach();
}

void ScrollView::wheelEvent(QWheelEvent* event) {
  if (!controller_) return event->ignore();
  // Qt's wheel delta is positive towards the top; offsets grow downwards.
  const QPoint pixels = event->pixelDelta();
  const double delta = pixels.isNull() ? -event->angleDelta().y() : -pixels.y();
  if (delta == 0) return event->ignore();
  controller_->pointerScroll(delta);
  event->accept();
}

}  // namespace toolkit
