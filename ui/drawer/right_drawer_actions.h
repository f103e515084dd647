#pragma once
// What each entry of the right drawer does: the main view's actions, the
// provider actions dialog, the two confirmations and the submenus' entries.
//
// The drawer hands in how it closes itself and its submenu; everything after
// the drawer closed runs on the window (the app navigator and the toast
// layer), so the actions handed out may outlive the drawer and this object.
//
// Borrowed: the window's context and its DrawerEnvironment, which outlive
// every drawer. GUI thread only.
#include <functional>
#include <vector>

#include <QString>

#include "drawer/menu_item_data.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct DrawerEnvironment;

class RightDrawerActions {
 public:
  // The drawer's own steps; each does nothing once the drawer is gone.
  struct DrawerSteps {
    std::function<void()> closeDrawer;   // pops the drawer's route
    std::function<void()> closeSubmenu;  // slides the shown submenu out
  };

  RightDrawerActions(toolkit::WindowContext& context, DrawerEnvironment& env, std::function<void()> onResetApp,
                     DrawerSteps drawer);

  // The action of the main view's entry `label`; empty for an entry that has none.
  std::function<void()> actionFor(const QString& label) const;
  // Closes the drawer, then shows `provider`'s actions (edit, filter, statistics).
  void openProviderActions(const QString& provider) const;
  std::vector<MenuItemData> developerToolsSubmenu() const;
  std::vector<MenuItemData> cacheManagementSubmenu() const;

 private:
  toolkit::WindowContext& context_;
  DrawerEnvironment& env_;
  std::function<void()> onResetApp_;
  DrawerSteps drawer_;
};

}  // namespace app
