#pragma once
// Fills that change colour smoothly: painted rows ask for the colour of a
// key (a row's identity) given the fill it wants now; a change of the wanted
// fill starts a linear move from the colour shown at that moment, over the
// set duration. A key painted for the first time shows its fill at once, as
// does every key while animations are off. While any move runs, `repaint`
// is called once per 16 ms frame.
//
// Transparent ends keep the other end's hue, so a fill fades in and out
// instead of passing through black. GUI-thread only; the clock and the
// switch must outlive the object.

#include <functional>
#include <unordered_map>

#include <QColor>

#include "animation/animation_switch.h"
#include "clock/clock.h"

namespace toolkit {

class ColorTransitions {
 public:
  static constexpr Millis kFrame{16};

  ColorTransitions(Clock& clock, const AnimationSwitch& animations, Millis duration, std::function<void()> repaint);

  QColor colorFor(int key, const QColor& wanted);
  bool isAnimating() const { return ticker_.isActive(); }
  // Forgets every key: the next paint of each shows its fill at once.
  void clear();

 private:
  struct Move {
    QColor from, to;
    Millis start{0};
  };
  QColor shown(const Move& move) const;
  void ensureTicking();

  Clock& clock_;
  const AnimationSwitch& animations_;
  Millis duration_;
  std::function<void()> repaint_;
  std::unordered_map<int, Move> moves_;
  Timer ticker_;
};

}  // namespace toolkit
