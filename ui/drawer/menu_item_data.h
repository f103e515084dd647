#pragma once
// One entry of the right drawer and of its submenus: a label (the text "-"
// makes it a divider), an optional Material icon by code point, the action
// run on select or click, whether it takes the focus when first built,
// whether it is a section header (bold, not focusable, no action), the
// entries of its submenu, a second line and the colour of its focus border
// and focused icon. Immutable value; GUI thread only (the action is).
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

namespace app {

struct MenuItemData {
  QString label{};
  char32_t icon = 0;  // 0: none
  std::function<void()> onTap{};
  bool autofocus = false;
  bool isHeader = false;
  std::vector<MenuItemData> submenu{};
  std::optional<QString> subtitle{};
  std::optional<QColor> accentColor{};

  bool hasSubmenu() const { return !submenu.empty(); }
  bool isDivider() const { return label == QStringLiteral("-"); }
};

// The Material icons of the menus, by code point.
namespace menu_icons {
inline constexpr char32_t kAdd = 0xe145;
inline constexpr char32_t kSettingsInputComponent = 0xe8c0;
inline constexpr char32_t kSettingsApplications = 0xe8b9;
inline constexpr char32_t kSettingsRemote = 0xe8c4;
inline constexpr char32_t kRefresh = 0xe5d5;
inline constexpr char32_t kDeleteSweep = 0xe16c;
inline constexpr char32_t kBrokenImage = 0xe3ad;
inline constexpr char32_t kCleaningServices = 0xf0ff;
inline constexpr char32_t kDeleteForever = 0xe92b;
inline constexpr char32_t kSync = 0xe627;
inline constexpr char32_t kSystemUpdate = 0xe62a;
inline constexpr char32_t kInfoOutline = 0xe88f;
inline constexpr char32_t kInfo = 0xe88e;
inline constexpr char32_t kDangerous = 0xe002;  // warning: the bundled font has no "dangerous"
inline constexpr char32_t kReport = 0xe868;  // insect
inline constexpr char32_t kExitToApp = 0xe879;
inline constexpr char32_t kCloud = 0xe2bd;
inline constexpr char32_t kConstruction = 0xea3c;
inline constexpr char32_t kAnalytics = 0xef3e;
inline constexpr char32_t kStorage = 0xe1db;
inline constexpr char32_t kPlayCircleOutline = 0xe038;
inline constexpr char32_t kCalendarToday = 0xe935;
inline constexpr char32_t kImage = 0xe3f4;
inline constexpr char32_t kEdit = 0xe3c9;
inline constexpr char32_t kFilterList = 0xe152;
inline constexpr char32_t kBarChart = 0xe26b;
inline constexpr char32_t kChevronRight = 0xe5cc;
inline constexpr char32_t kArrowBack = 0xe5c4;
inline constexpr char32_t kClose = 0xe5cd;
inline constexpr char32_t kError = 0xe000;
inline constexpr char32_t kPerson = 0xe7fd;
inline constexpr char32_t kCheck = 0xe5ca;
inline constexpr char32_t kCheckCircle = 0xe86c;
inline constexpr char32_t kLiveTv = 0xe639;
inline constexpr char32_t kMovie = 0xe02c;
inline constexpr char32_t kTv = 0xe333;
inline constexpr char32_t kMusicNote = 0xe405;
inline constexpr char32_t kPhoto = 0xe410;
inline constexpr char32_t kFolder = 0xe2c7;
inline constexpr char32_t kDelete = 0xe872;
}  // namespace menu_icons

}  // namespace app
