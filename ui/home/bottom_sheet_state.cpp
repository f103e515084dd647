#include "home/bottom_sheet_state.h"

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
  close_timer_ = clock.start(timeout, [this, action = std::move(action)] {
    if (open_ && action) action();
  });
}

void BottomSheetState::resetCloseTimer(toolkit::Clock& clock, std::function<void()> action) {
  if (!open_) return;
  setupCloseTimer(clock, close_timeout_, std::move(action));
}

}  // namespace app
