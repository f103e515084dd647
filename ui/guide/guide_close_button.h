#pragma once
// The guide's 36 px close button: a dark translucent rounded box with a thin
// border and a close icon in the theme's text colour. GUI-thread only.
#include <QAbstractButton>

namespace app::guide {

class GuideCloseButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSize = 36;
  explicit GuideCloseButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app::guide
