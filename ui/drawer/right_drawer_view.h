#pragma once
// The right drawer: the program's main menu. It lists the providers with
// their counts and load state, the linked Plex servers and the app-wide
// actions, with two submenus (Cache Management, Developer Tools), and runs
// the action of the entry chosen by select or click.
//
// The home shell makes one per opening (its `rightDrawer` factory) and
// drops it when the drawer has closed, so every opening builds the menu
// afresh. The drawer registers the endDrawer focus zone while it lives.
// Actions that close the drawer finish on the window (the app navigator and
// the toast layer), never on the destroyed drawer.
//
// Borrowed: the window's context and its DrawerEnvironment, LV and catalogue
// layer, which outlive every drawer. GUI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

#include "clock/clock.h"
#include "drawer/menu_item_data.h"
#include "drawer/plex_port.h"
#include "view/view.h"

class QScrollArea;

namespace toolkit {
class Tween;
}
class QVBoxLayout;

namespace toolkit {
class FocusScope;
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

class MenuRow;
class ProviderStatusModel;
class RightDrawerActions;
struct DrawerEnvironment;

class RightDrawerView : public toolkit::View {
  Q_OBJECT
 public:
  RightDrawerView(toolkit::WindowContext& context, std::function<void()> onResetApp,
                  std::function<void()> onHandleCategories, QWidget* parent = nullptr);
  ~RightDrawerView() override;

  std::vector<MenuItemData> _generateMenuItems();
  void _openSubmenu(const QString& title, std::vector<MenuItemData> items);
  void _closeSubmenu();
  std::vector<MenuItemData> _buildDeveloperToolsSubmenu();
  std::vector<MenuItemData> _buildCacheManagementSubmenu();

  // For the screens around it and tests.
  const std::vector<MenuItemData>& menuItems() const { return _menuItems; }
  bool submenuShown() const { return _submenuItems.has_value(); }
  // Where the shown column stands, in drawer widths to the right of its
  // place: 1 as a submenu starts to slide in, 0 once it is in (and always
  // for the main view).
  double submenuSlideOffset() const;
  const QString& submenuTitle() const { return _submenuTitle; }
  // The visible rows, top to bottom (the submenu's while it is shown).
  QList<MenuRow*> rows() const;
  MenuRow* row(const QString& firstLine) const;
  ProviderStatusModel& status() { return *status_; }
  toolkit::FocusScope* scopeNode() const { return _scopeNode; }
  void reloadPlexEntries();
  // Pops the drawer's route (the drawer goes with it).
  void closeDrawer();

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fillList(QVBoxLayout* layout, const std::vector<MenuItemData>& items, QList<MenuRow*>& rows);
  void showMain();
  void showSubmenu();
  void refreshStatusLines();
  void ensureVisible(QWidget* row);
  void placeColumn();
  void finishCloseSubmenu();

  toolkit::WindowContext& context_;
  DrawerEnvironment& env_;
  std::function<void()> onHandleCategories_;
  // What the entries do (right_drawer_actions.h).
  std::unique_ptr<RightDrawerActions> actions_;
  toolkit::FocusScope* _scopeNode = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* main_ = nullptr;
  QWidget* submenu_ = nullptr;
  QList<MenuRow*> main_rows_;
  QList<MenuRow*> submenu_rows_;
  std::vector<MenuItemData> _menuItems;
  std::vector<DrawerPlexEntry> _plexEntries;
  std::optional<std::vector<MenuItemData>> _submenuItems;
  QString _submenuTitle;
  // The submenu's slide: its controller's value (0 out, 1 in), run for
  // 300 ms forward on opening and back on closing, on the window's clock.
  double _submenuAnimation = 0;
  std::unique_ptr<toolkit::Tween> _submenuAnimationController;
  toolkit::Timer submenu_slide_;
  std::unique_ptr<ProviderStatusModel> status_;
  bool regenerate_ = false;
  QMetaObject::Connection plex_listener_;
};

// The shell's `rightDrawer` factory over the window's home shell.
QWidget* makeRightDrawerView(toolkit::WindowContext& context);

}  // namespace app
