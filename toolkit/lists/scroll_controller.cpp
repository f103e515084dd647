#include "lists/scroll_controller.h"

#include <algorithm>

namespace toolkit {

ScrollController::ScrollController(Clock& clock, const AnimationSwitch& animations, double initial_offset,
                                   QObject* parent)
    : QObject(parent), clock_(clock), tween_(clock, animations), offset_(std::max(0.0, initial_offset)) {}

double ScrollController::clamp(double offset) const { return std::clamp(offset, 0.0, max_extent_); }

void ScrollController::setOffset(double offset) {
  if (attached_) offset = clamp(offset);
  if (offset == offset_) return;
  offset_ = offset;
  if (store_) store_->write(key_, offset_);
  emit offsetChanged(offset_);
}

void ScrollController::jumpTo(double offset) {
  tween_.stop();
  setOffset(offset);
}

void ScrollController::animateTo(double offset, Millis duration, QEasingCurve curve) {
  if (!attached_) {
    jumpTo(offset);
    return;
  }
  tween_.run(offset_, clamp(offset), duration, curve, [this](double value) { setOffset(value); });
}

void ScrollController::pointerScroll(double delta) {
  if (!fixed_wheel_ || !attached_) {
    jumpTo(offset_ + delta);
    return;
  }
  if (delta == 0) return;
  const int direction = delta > 0 ? 1 : -1;
  if (throttle_.isActive() && last_direction_ == direction) return;
  last_direction_ = direction;
  const double target = clamp(offset_ + direction * wheel_step_);
  if (target == offset_) return;  // already at that end: no step, no throttle
  jumpTo(target);
  throttle_ = clock_.start(kWheelThrottle, [this] { last_direction_ = 0; });
}

void ScrollController::setStorage(ScrollOffsetStore* store, const QString& key) {
  store_ = store;
  key_ = key;
  if (!store_) return;
  if (auto stored = store_->read(key_)) {
    if (attached_) {
      jumpTo(*stored);
    } else {
      offset_ = *stored;
    }
  }
}

void ScrollController::attach(double viewport_extent, double content_extent) {
  viewport_ = std::max(0.0, viewport_extent);
  max_extent_ = std::max(0.0, content_extent - viewport_);
  const bool first = !attached_;
  attached_ = true;
  const double clamped = clamp(offset_);
  if (clamped != offset_ || first) {
    offset_ = clamped;
    emit offsetChanged(offset_);
  }
}

void ScrollController::detach() {
  tween_.stop();
  attached_ = false;
}

}  // namespace toolkit
