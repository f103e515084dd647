#pragma once
// The base of the toolkit's lists and grids: a widget that shows a vertical
// strip of content through its own height, scrolled by a ScrollController,
// and paints only what lies in view. There are no scroll bars (remote-style
// UI); the wheel goes to the controller's fixed steps.
//
// Subclasses report `contentExtent()` (call `contentChanged()` when it
// changes) and paint the visible part in `paintContent`, where `top` is the
// controller's offset. The controller is not owned and must outlive the
// view, or be replaced with `setController` first. GUI-thread only.

#include <QPointer>

#include "lists/scroll_controller.h"
#include "view/view.h"

namespace toolkit {

class ScrollView : public View {
  Q_OBJECT
 public:
  explicit ScrollView(ScrollController* controller, QWidget* parent = nullptr);
  ~ScrollView() override;

  ScrollController* controller() const { return controller_; }
  void setController(ScrollController* controller);

 protected:
  virtual double contentExtent() const = 0;
  virtual void paintContent(QPainter& painter, double top) = 0;
  void contentChanged();
  // After every change of the controller's offset (the view is already scheduled for repaint).
  virtual void onOffsetChanged() {}

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void attachController();
  QPointer<ScrollController> controller_;
  QMetaObject::Connection offset_connection_;
};

}  // namespace toolkit
