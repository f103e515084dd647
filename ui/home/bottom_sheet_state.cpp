#include "home/bottom_sheet_state.h"

#include <algorithm>

namespace app {

void BottomSheetState::markOpen(bool fullSize, bool openedDueToPause) {
  open_ = true;
  full_size_ = fullSize;
  opened_due_to_pause_ = openedDueToPause;
}

void BottomSheetState::close() {
  open_ = false;
  opened_due_to_pause_ = false;
  close_timer_.cancel();
}

void BottomSheetState::setupCloseTimer(toolkit::Clock& clock, toolkit::Millis timeout, std::function<void()> action) {
  close_timeout_ = timeout;
  was_held_ = false;
  arm(clock, timeout, std::move(action));
}

void BottomSheetState::arm(toolkit::Clock& clock, toolkit::Millis delay, std::function<void()> action) {
  close_timer_ = clock.start(delay, [this, &clock, action = std::move(action)] {
    if (!open_) return;
    const bool held = held_ && held_();
    if (held || was_held_) {
      // Looked at again soon while held; once free, the long wait runs from
      // the dialog's end, the user's last key. Re-arming replaces this
      // callback: nothing of it is used after.
      BottomSheetState* self = this;
      toolkit::Clock& again = clock;
      auto next = action;
      self->was_held_ = held;
      self->arm(again, held ? kHeldLook : std::max(self->close_timeout_, kLongTimeout), std::move(next));
      return;
    }
    if (action) action();
  });
}

void BottomSheetState::resetCloseTimer(toolkit::Clock& clock, std::function<void()> action) {
  if (!open_) return;
  // A user at work in the sheet gets the long wait even in the compact
  // sheet: its 2 s are for a sheet nobody touched, and a sheet that hid
  // between two presses sent the next one to whatever lay behind it.
  setupCloseTimer(clock, std::max(close_timeout_, kLongTimeout), std::move(action));
}

}  // namespace app
