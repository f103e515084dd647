#pragma once
// A value animation driven by a `Clock` (so the fake clock drives it in
// tests): from `from` to `to` over `duration` with an easing curve, one step
// per 16 ms tick, the last step exactly `to`. With animations switched off or
// a zero duration the value jumps to `to` at once. Destroying the tween stops
// it without a final step. GUI-thread only; the clock must outlive the tween.

#include <functional>

#include <QEasingCurve>

#include "animation/animation_switch.h"
#include "clock/clock.h"

namespace toolkit {

class Tween {
 public:
  using Step = std::function<void(double value)>;

  Tween(Clock& clock, const AnimationSwitch& animations) : clock_(clock), animations_(animations) {}

  // Replaces a running animation; `done` runs after the last step.
  void run(double from, double to, Millis duration, QEasingCurve curve, Step step,
           std::function<void()> done = {});
  void stop() { ticker_.cancel(); }
  bool isRunning() const { return ticker_.isActive(); }

  static constexpr Millis kFrame{16};

 private:
  Clock& clock_;
  const AnimationSwitch& animations_;
  Timer ticker_;
};

}  // namespace toolkit
