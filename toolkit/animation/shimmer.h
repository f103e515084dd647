#pragma once
// Loading placeholders under a shimmer: a sweep from the base colour
// (FF2A2A2A) to the highlight (FF3A3A3A) and back, left to right, one sweep
// per 1500 ms. All shimmer boxes of a window follow one `ShimmerTicker`, so
// they sweep together and cost one timer; the ticker runs only while a box
// is visible and animations are on (otherwise boxes show the base colour).
// GUI-thread only; the ticker must outlive its boxes.

#include <QColor>
#include <QWidget>

#include "animation/animation_switch.h"
#include "clock/clock.h"

namespace toolkit {

class ShimmerTicker : public QObject {
  Q_OBJECT
 public:
  static constexpr Millis kPeriod{1500};
  static constexpr Millis kFrame{33};
  static inline const QColor kBase{0xFF2A2A2A};
  static inline const QColor kHighlight{0xFF3A3A3A};

  ShimmerTicker(Clock& clock, const AnimationSwitch& animations);

  // 0 to 1 through one sweep; 0 while not animating.
  double phase() const;
  bool isRunning() const { return timer_.isActive(); }

  void addViewer();
  void removeViewer();

 signals:
  void ticked();

 private:
  void update();
  Clock& clock_;
  const AnimationSwitch& animations_;
  int viewers_ = 0;
  Timer timer_;
};

// A rectangle (optionally rounded) painted with the window's shimmer.
class ShimmerBox : public QWidget {
  Q_OBJECT
 public:
  ShimmerBox(ShimmerTicker& ticker, QWidget* parent = nullptr, double corner_radius = 4);
  ~ShimmerBox() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ShimmerTicker& ticker_;
  double radius_;
  bool viewing_ = false;
};

}  // namespace toolkit
