#pragma once
// A box of exactly the given width and height with inner spacing around its
// one child; the browse screen puts its guide panel in it. The container
// owns the child. GUI-thread only.
#include <QMargins>
#include <QWidget>

namespace app::guide {

class GuideContainer : public QWidget {
  Q_OBJECT
 public:
  GuideContainer(double width, double height, QMargins padding, QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QMargins padding_;
  QWidget* child_;
};

}  // namespace app::guide
