#pragma once
// The home page's layout wrapper: its one child fills it exactly, unscaled,
// on every screen size. GUI thread only; the wrapper owns the child.

#include <QPointer>
#include <QWidget>

namespace app {

class DesktopScaleWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopScaleWrapper(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> child_;
};

}  // namespace app
