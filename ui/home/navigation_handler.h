#pragma once
// The home shell's key map: arrows, select and back act on the bare video as
// on a television (left: browse lists or the last movie/series grid; right:
// the menu; down: the full playback sheet; select/space: play and pause;
// back: close what is open, else act as left; F11: full screen), and the
// operations behind them, which the root app's gestures, the web remote and
// other screens also call through the shell.
//
// Drawer state is never stored here: every decision asks the shell. One per
// home shell, which owns it and outlives it. GUI-thread only.
#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "future/future.h"

namespace app {

class MyHomePage;
class BottomSheetState;

class NavigationHandler {
 public:
  NavigationHandler(MyHomePage& shell, toolkit::FocusNode* scaffoldNode);

  toolkit::KeyResult handleKeyEvent(const toolkit::KeyEvent& event);
  // Always true: the shell never exits on a back key.
  toolkit::Future<bool> handleBackKey();
  toolkit::Future<toolkit::Done> handleLeftArrow();
  void handleRightArrow();
  void handleDownArrow();
  BottomSheetState& bsState();
  void setSearchListScopeNode();

 private:
  void openDrawerOrGuide();
  // True (in the future) when it opened the movie or series grid.
  toolkit::Future<bool> handleDirectVodSeriesNavigation();
  bool liveStream() const;
  void showVexelView();

  MyHomePage& shell_;
  toolkit::FocusNode* scaffold_node_;
};

}  // namespace app
