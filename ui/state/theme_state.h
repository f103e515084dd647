#pragma once
// The built-in colour themes and the chosen one of a window.
//
// `AppTheme` is a named palette of the eleven colour roles the screens paint
// with; `AppTheme::allThemes()` lists the eight built-in ones, "Orvel Blue"
// first (the default and the fall-back). `ThemeState` holds the window's
// current theme: it starts from the stored theme name (exact match only)
// and, on a real change, reports the new name to its `onChosen` callback
// (which stores and saves the setting) and notifies. GUI-thread only.
#include <functional>
#include <vector>

#include <QPalette>
#include <QString>

#include "notify/change_notifier.h"
#include "theme/theme_colors.h"

namespace app {

struct AppTheme : toolkit::ThemeColors {
  static const std::vector<AppTheme>& allThemes();
  static AppTheme orvelBlue();
  static AppTheme deepPurple();
  // The theme with exactly this name, else "Orvel Blue".
  static AppTheme byName(const QString& name);

  // The widgets' palette of this theme (dark base, transparent page).
  QPalette toPalette() const;
};

class ThemeState : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  using ChosenCallback = std::function<void(const QString& themeName)>;
  ThemeState(const QString& storedThemeName, ChosenCallback onChosen);

  const AppTheme& currentTheme() const { return current_; }
  // Nothing happens when `theme` has the current theme's name.
  void setTheme(const AppTheme& theme);

 private:
  AppTheme current_;
  ChosenCallback on_chosen_;
};

}  // namespace app
