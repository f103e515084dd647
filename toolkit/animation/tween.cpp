/*
 * Works out each value from the time elapsed since the start, not from a count of ticks, so a late
 * tick skips ahead instead of stretching the animation.
 */
#include "animation/tween.h"

#include <algorithm>

namespace toolkit {

void Tween::run(double from, double to, Millis duration, QEasingCurve curve, Step step,
                std::function<void()> done) {
  ticker_.cancel();
  if (!animations_.enabled() || duration.count() <= 0) {
    step(to);
    if (done) done();
    return;
  }
  const Millis start = clock_.now();
  ticker_ = clock_.startPeriodic(kFrame, [this, start, from, to, duration, curve, step, done] {
    const double t = std::min(1.0, double((clock_.now() - start).count()) / double(duration.count()));
    if (t >= 1.0) {
      // Cancelled before the callbacks, so a new run started from done is not stopped here.
      ticker_.cancel();
      step(to);
      if (done) done();
      return;
    }
    step(from + (to - from) * curve.valueForProgress(t));
  });
}

}  // namespace toolkit
