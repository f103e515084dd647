#pragma once
// The scroll position of one list: an offset in pixels between 0 and the
// maximum extent (content height minus viewport height), changed by jumps,
// animations and wheel steps.
//
// The list widget that shows the content attaches itself and reports its
// extents (`attach`); until then `hasExtents()` is false, jumps only record
// the wanted offset (applied, clamped, when the extents arrive) and
// animations jump. A controller serves one list at a time.
//
// Wheel input (`pointerScroll`) moves by exactly one step (50 px by default)
// in the wheel's direction per event, and drops further events in the same
// direction within 12 ms of an applied step, however large the delta; with
// fixed steps off the delta is applied as is. Keyboard and programmatic
// scrolling are not throttled.
//
// With a storage key set, the offset is remembered in a `ScrollOffsetStore`
// under that key and restored when a list attaches again. Both the clock and
// the store must outlive the controller. GUI-thread only.

#include <optional>

#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QString>

#include "animation/tween.h"
#include "clock/clock.h"

namespace toolkit {

// Offsets remembered per key, one store per window.
class ScrollOffsetStore {
 public:
  void write(const QString& key, double offset) { offsets_.insert(key, offset); }
  std::optional<double> read(const QString& key) const {
    auto found = offsets_.constFind(key);
    if (found == offsets_.constEnd()) return std::nullopt;
    return *found;
  }

 private:
  QHash<QString, double> offsets_;
};

class ScrollController : public QObject {
  Q_OBJECT
 public:
  ScrollController(Clock& clock, const AnimationSwitch& animations, double initial_offset = 0,
                   QObject* parent = nullptr);

  double offset() const { return offset_; }
  double maxExtent() const { return max_extent_; }
  double viewportExtent() const { return viewport_; }
  bool hasExtents() const { return attached_; }

  void jumpTo(double offset);
  void animateTo(double offset, Millis duration, QEasingCurve curve = QEasingCurve::OutCubic);
  bool isAnimating() const { return tween_.isRunning(); }
  void pointerScroll(double delta);

  void setFixedWheelStep(bool enabled) { fixed_wheel_ = enabled; }
  void setWheelStep(double step) { wheel_step_ = step; }
  void setStorage(ScrollOffsetStore* store, const QString& key);

  // For the list widget.
  void attach(double viewport_extent, double content_extent);
  void detach();

  static constexpr double kDefaultWheelStep = 50.0;
  static constexpr Millis kWheelThrottle{12};

 signals:
  void offsetChanged(double offset);

 private:
  void setOffset(double offset);
  double clamp(double offset) const;

  Clock& clock_;
  Tween tween_;
  double offset_;
  double max_extent_ = 0;
  double viewport_ = 0;
  bool attached_ = false;
  bool fixed_wheel_ = true;
  double wheel_step_ = kDefaultWheelStep;
  Timer throttle_;
  int last_direction_ = 0;
  ScrollOffsetStore* store_ = nullptr;
  QString key_;
};

}  // namespace toolkit
