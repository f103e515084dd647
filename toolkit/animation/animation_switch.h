#pragma once
// Whether a window animates: when off, every animation of the toolkit
// (animated scrolls, shimmer sweeps, drawer slides) jumps to its end state,
// so tests and screenshots see final states without waiting. One per
// WindowContext, on by default. GUI-thread only.

#include "notify/change_notifier.h"

namespace toolkit {

class AnimationSwitch : public ValueNotifier<bool> {
 public:
  explicit AnimationSwitch(bool enabled = true) : ValueNotifier<bool>(enabled) {}
  bool enabled() const { return value(); }
  void setEnabled(bool on) { setValue(on); }
};

}  // namespace toolkit
