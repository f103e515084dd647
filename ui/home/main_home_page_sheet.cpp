// The home shell's playback bottom sheet: opening (full size or compact),
// closing with the focus back on the shell, and the sheet's focus position.
#include "home/main_home_page.h"

#include <utility>

#include <QPointer>

#include "ports/start_return.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

// The full form needs both the request and either a live stream or nothing loaded. Asking for full
// size over a movie leaves full false, so the sheet opens compact and gets a close timer. A sheet
// already open is closed first, which clears its focus position.
void MyHomePage::openBottomSheet(bool fullSize, bool fromUserInteraction, bool openedDueToPause) {
  logNav(QString("--- openBottomSheet START (fullSize: %1, fromUserInteraction: %2) ---")
               .arg(fullSize ? "true" : "false", fromUserInteraction ? "true" : "false"));
  closeBottomSheet();
  if (fromUserInteraction) logNav("--- openBottomSheet: Showing status bar due to user interaction ---");
  const bool live = ports_.playback && ports_.playback->isLiveStream();
  const bool no_media = !ports_.playback || ports_.playback->url().isEmpty();
  bool full = false;
  if (fullSize && (no_media || live)) {
    full = true;
  } else if (fullSize) {
    logNav("--- openBottomSheet: Media is VOD (not Live TV), showing VOD bottom sheet UI ---");
  }
  bs_state_.setFullSize(full);
  const bool vod = !no_media && !live;
  setState([this, full, openedDueToPause] { bs_state_.markOpen(full, openedDueToPause); });
  if (vod) {
    logNav("--- openBottomSheet: VOD content detected, focus will be managed by VOD controls ---");
    // The sheet may have closed again before this runs, so its state is checked anew. Without a
    // progress node that can take focus, whichever node holds the primary focus gives it up.
    addPostFrameCallback([this] {
      if (!bs_state_.isOpen()) return;
      if (scaffold_node_->hasFocus()) scaffold_node_->unfocus();
      toolkit::FocusNode* progress = sheet_ ? sheet_->vodProgressNode() : nullptr;
      if (progress && progress->canRequestFocus()) {
        progress->requestFocus();
      } else if (auto* primary = context_.focus().primaryFocus()) {
        primary->unfocus();
      }
    });
  } else if (full) {
    logNav("--- openBottomSheet: Live TV content detected, focus will be managed by Live TV controls ---");
    addPostFrameCallback([this] {
      if (!bs_state_.isOpen()) return;
      if (scaffold_node_->hasFocus()) scaffold_node_->unfocus();
    });
  }
  // Only a compact sheet is timed here: 2 s over a live stream, 15 s over a movie.
  if (!full) {
    bs_state_.setupCloseTimer(context_.clock(), BottomSheetState::timeoutFor(full, live), [this] { closeBottomSheet(); });
  }
}

void MyHomePage::closeBottomSheet() {
  if (!bs_state_.isOpen()) {
    logD("MyHomePage closeBottomSheet: Bottom sheet already closed.");
    return;
  }
  logD("MyHomePage closeBottomSheet: Bottom sheet is open. Preparing to close.");
  setState([this] {
    bs_state_.close();
    // With the area back at "none", the next sheet's first position, even index 0, is not mistaken
    // for a repeat.
    history_index_ = -1;
    actions_index_ = -1;
    focus_area_ = "none";
  });
  logD("--- closeBottomSheet: Restoring immersive mode ---");
  // An unmounted shell still has its sheet state cleared, but no focus is requested for it.
  if (!isMounted()) return;
  // While multiview is on its key capture must keep the keys: a compact
  // sheet shown over the tiles (a tile added from the guide is a live
  // start) would otherwise leave them on the scaffold, which ignores them.
  auto target = [this] { return multi_view_on_ && multi_view_capture_node_ ? multi_view_capture_node_ : scaffold_node_; };
  logD("MyHomePage closeBottomSheet: Requesting focus on scaffold node.");
  target()->requestFocus();
  // The target is worked out again here because multiview may have come on meanwhile:
  // enableMultiViewMode closes the sheet first, so the request above goes to the scaffold and this
  // one to the capture node.
  addPostFrameCallback([this, target] {
    if (target()->hasFocus()) return;
    logD("MyHomePage closeBottomSheet: Scaffold still lacks focus post-frame, requesting again.");
    target()->requestFocus();
  });
}

void MyHomePage::updateBottomSheetFocus(int index, const QString& area) {
  // A repeated position returns early: at "history" 2, another "history" 2 changes nothing, while
  // "history" 3 is stored.
  if (area == focus_area_ && ((area == "history" && index == history_index_) ||
                              (area == "actions" && index == actions_index_))) {
    return;
  }
  focus_area_ = area;
  if (area == "history") {
    history_index_ = index;
    actions_index_ = -1;
  } else if (area == "actions") {
    actions_index_ = index;
  }
}

void MyHomePage::closeWindowsAndShowVideo() {
  logVLC("MyHomePageState: closeWindowsAndShowVideo() START");
  // The flag is read and cleared in one step, so a second call for the same start does not arm the
  // reopening again.
  if (StartReturn& back = context_.service<StartReturn>(); std::exchange(back.guideZap, false)) {
    // The callback is kept in a service and can outlive the shell, hence the guarded pointer.
    QPointer<MyHomePage> self(this);
    back.reopen = [self] {
      if (!self || !self->isMounted() || self->drawersOpen()) return;
      logVLC("MyHomePageState: the start failed; the browse lists it closed open again");
      // A sheet still waiting on its timer would otherwise open over the lists.
      self->sheet_after_video_.cancel();
      self->handleLeftArrow();
    };
  }
  closeDrawers();
  closeBottomSheet();
  if (!isMounted()) return;
  addPostFrameCallback([this] { refresh(); });
  // A new call replaces the pending timer: calls at 0 and 300 ms open one sheet at 800 ms. Whether
  // the stream is live is read only then.
  sheet_after_video_ = context_.clock().start(toolkit::Millis(500), [this] {
    if (ports_.playback && ports_.playback->isLiveStream()) openBottomSheet(false);
  });
}

}  // namespace app
