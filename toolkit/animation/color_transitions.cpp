/*
 * Keeps one colour move per key and works out the shown colour from the clock at each call, so no
 * blended colour is stored per frame. colorFor records or redirects a move and starts the ticker
 * that all keys share. The ticker only asks for a repaint; a paint that calls colorFor again then
 * reads the new blend. It stops itself on the first frame that finds no move still running.
 */
#include "animation/color_transitions.h"

#include <algorithm>

namespace toolkit {

namespace {
QColor mix(QColor from, QColor to, double t) {
  if (from.alpha() == 0) from = QColor(to.red(), to.green(), to.blue(), 0);
  if (to.alpha() == 0) to = QColor(from.red(), from.green(), from.blue(), 0);
  // Adding 0.5 before the cast rounds to the nearest step: from 0 to 255 at t 0.5 gives 127.5 +
  // 0.5, so 128.
  const auto lerp = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
  return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()),
                lerp(from.alpha(), to.alpha()));
}
}  // namespace

ColorTransitions::ColorTransitions(Clock& clock, const AnimationSwitch& animations, Millis duration,
                                   std::function<void()> repaint)
    : clock_(clock), animations_(animations), duration_(duration), repaint_(std::move(repaint)) {}

QColor ColorTransitions::shown(const Move& move) const {
  if (duration_.count() <= 0) return move.to;
  const double t = std::clamp(double((clock_.now() - move.start).count()) / double(duration_.count()), 0.0, 1.0);
  return t >= 1.0 ? move.to : mix(move.from, move.to, t);
}

QColor ColorTransitions::colorFor(int key, const QColor& wanted) {
  auto found = moves_.find(key);
  if (found == moves_.end() || !animations_.enabled()) {
    // The start is set back by a whole duration, so the stored move counts as finished and needs
    // no ticker.
    moves_[key] = Move{wanted, wanted, clock_.now() - duration_};
    return wanted;
  }
  Move& move = found->second;
  if (move.to != wanted) {
    // Must come before the target and start are overwritten, because shown reads both to find the
    // colour now on screen.
    move.from = shown(move);
    move.to = wanted;
    move.start = clock_.now();
    ensureTicking();
  }
  return shown(move);
}

void ColorTransitions::clear() {
  moves_.clear();
  ticker_.cancel();
}

void ColorTransitions::ensureTicking() {
  if (ticker_.isActive()) return;
  ticker_ = clock_.startPeriodic(kFrame, [this] {
    bool running = false;
    for (const auto& [key, move] : moves_) running = running || (clock_.now() - move.start) < duration_;
    // Also called on the frame that finds nothing running, so the end colour is painted before the
    // ticker stops.
    if (repaint_) repaint_();
    if (!running) ticker_.cancel();
  });
}

}  // namespace toolkit
