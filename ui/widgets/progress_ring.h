#pragma once
// An indeterminate progress ring: an arc turning about once a second, for
// waits whose length nobody knows. It turns only while shown. GUI thread
// only.
#include <QTimer>
#include <QWidget>

namespace app {

class ProgressRing : public QWidget {
 public:
  explicit ProgressRing(QWidget* parent = nullptr, int diameter = 48);
  int angle() const { return angle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace app
