/*
 * Builds the fixed table of themes and switches a window between them. Lookups go by name through
 * the one table, and a name that is not found gives the first theme. ThemeState keeps its own copy
 * of the chosen theme and treats the name as its identity, so a change is stored first and
 * announced to listeners afterwards.
 */
#include "state/theme_state.h"

namespace app {
namespace {

// The colours are read by position, so a list must hold eleven values in exactly the order of the
// assignments below; a shorter one would be read past its end, and swapped values would compile
// unnoticed.
AppTheme make(const char* name, std::initializer_list<QRgb> c) {
  AppTheme t;
  auto it = c.begin();
  t.name = QString::fromLatin1(name);
  // fromRgba keeps the alpha byte, which the plain QColor constructor from a QRgb ignores;
  // 0xB3FFFFFF thus becomes white at alpha 179.
  t.primaryColor = QColor::fromRgba(*it++);
  t.backgroundColor = QColor::fromRgba(*it++);
  t.surfaceColor = QColor::fromRgba(*it++);
  t.cardColor = QColor::fromRgba(*it++);
  t.textColor = QColor::fromRgba(*it++);
  t.secondaryTextColor = QColor::fromRgba(*it++);
  t.errorColor = QColor::fromRgba(*it++);
  t.dialogBackgroundColor = QColor::fromRgba(*it++);
  t.listBackgroundColor = QColor::fromRgba(*it++);
  t.selectedItemColor = QColor::fromRgba(*it++);
  t.focusedItemColor = QColor::fromRgba(*it++);
  return t;
}

}  // namespace

AppTheme AppTheme::orvelBlue() {
  return make("Orvel Blue", {0xFF1976D2, 0xFF0F1419, 0xFF1C2128, 0xFF262C36, 0xFFECEFF4, 0xFFD8DEE9, 0xFFBF616A,
                             0xFF0A0E14, 0xFF262C36, 0xFF455A64, 0xFF607D8B});
}

AppTheme AppTheme::deepPurple() {
  return make("Deep Purple", {0xFF7B1FA2, 0xFF120012, 0xFF2D002D, 0xFF3D003D, 0xFFFFFFFF, 0xB3FFFFFF, 0xFFB71C1C,
                              0xFF1A001A, 0xFF2D002D, 0xFF4D004D, 0xFF9C27B0});
}

const std::vector<AppTheme>& AppTheme::allThemes() {
  // Built once, on the first call, and kept until the program ends, so references to the table and
  // its entries stay valid.
  static const std::vector<AppTheme> themes = {
      orvelBlue(),
      make("Midnight Dark", {0xFF3F51B5, 0xFF02040A, 0xFF0D1117, 0xFF161B22, 0xFFFFFFFF, 0xB3FFFFFF, 0xFF8B0000,
                             0xFF0D1117, 0xFF0D1117, 0xFF30363D, 0xFF3F51B5}),
      deepPurple(),
      make("Neon Gradient", {0xFF00BCD4, 0xFF0A0E1A, 0xFF131829, 0xFF1A1F35, 0xFFFFFFFF, 0xFFB0BEC5, 0xFFE91E63,
                             0xFF0F1419, 0xFF1A1F35, 0xFF00ACC1, 0xFF00BCD4}),
      make("Retro Broadcast", {0xFFFF6F00, 0xFF1A0F0A, 0xFF2D1810, 0xFF3E2315, 0xFFFFE0B2, 0xFFBCAAA4, 0xFFD32F2F,
                               0xFF0F0905, 0xFF3E2315, 0xFFF57C00, 0xFFFF6F00}),
      make("Nordic Ice", {0xFF0097A7, 0xFF0F1419, 0xFF1C2128, 0xFF262C36, 0xFFECEFF4, 0xFFD8DEE9, 0xFFBF616A,
                          0xFF0A0E14, 0xFF262C36, 0xFF00838F, 0xFF00BCD4}),
      make("Sunset Cinema", {0xFFFF5722, 0xFF0D0604, 0xFF1A0D08, 0xFF2D1810, 0xFFFFCCBC, 0xFFBCAAA4, 0xFFD32F2F,
                             0xFF080402, 0xFF2D1810, 0xFFFF7043, 0xFFFF5722}),
      make("Emerald Matrix", {0xFF00C853, 0xFF0A0F0A, 0xFF0D1810, 0xFF1B2820, 0xFFB9F6CA, 0xFF81C784, 0xFFE53935,
                              0xFF050805, 0xFF1B2820, 0xFF00E676, 0xFF00C853}),
  };
  return themes;
}

AppTheme AppTheme::byName(const QString& name) {
  for (const AppTheme& theme : allThemes())
    if (theme.name == name) return theme;
  // Reached for an unknown name, one in different case, or an empty one.
  return orvelBlue();
}

// backgroundColor is not part of the palette, because the Window role is transparent and lets what
// lies behind a widget show through.
QPalette AppTheme::toPalette() const {
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::transparent);
  palette.setColor(QPalette::Base, cardColor);
  palette.setColor(QPalette::AlternateBase, surfaceColor);
  palette.setColor(QPalette::Text, textColor);
  palette.setColor(QPalette::WindowText, textColor);
  palette.setColor(QPalette::Button, primaryColor);
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Highlight, primaryColor);
  palette.setColor(QPalette::HighlightedText, Qt::black);
  palette.setColor(QPalette::ToolTipBase, dialogBackgroundColor);
  palette.setColor(QPalette::ToolTipText, textColor);
  palette.setColor(QPalette::PlaceholderText, secondaryTextColor);
  return palette;
}

// Starting up neither calls the callback nor notifies, so a stored name that fell back to the
// default is not overwritten here.
ThemeState::ThemeState(const QString& storedThemeName, ChosenCallback onChosen)
    : current_(AppTheme::byName(storedThemeName)), on_chosen_(std::move(onChosen)) {}

void ThemeState::setTheme(const AppTheme& theme) {
  // Only names are compared; a theme with the same name but other colours would be ignored.
  if (theme.name == current_.name) return;
  current_ = theme;
  // The current theme is already replaced here, so the callback and the listeners both see the new
  // one. An empty callback is allowed.
  if (on_chosen_) on_chosen_(theme.name);
  notifyListeners();
}

}  // namespace app
