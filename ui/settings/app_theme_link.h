#pragma once
// Where a window's screens find the window's theme state: the root
// application sets it when it makes the state and clears it never (the
// state lives as long as the window). Null in windows without one (tests
// that do not need it). A WindowContext service; GUI thread only.
namespace app {

class ThemeState;

struct AppThemeLink {
  ThemeState* state = nullptr;
};

}  // namespace app
