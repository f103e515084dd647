#pragma once
// The colour roles a window's screens paint with, and the window's current
// set of them. The named palettes themselves (and which one the user chose)
// belong to the UI code; it puts the chosen one into the window's
// `ThemeHolder`, whose listeners repaint. GUI-thread only.

#include <QColor>
#include <QString>

#include "notify/change_notifier.h"

namespace toolkit {

struct ThemeColors {
  QString name;
  QColor primaryColor;
  QColor backgroundColor;
  QColor surfaceColor;
  QColor cardColor;
  QColor textColor;
  QColor secondaryTextColor;
  QColor errorColor;
  QColor dialogBackgroundColor;
  QColor listBackgroundColor;
  QColor selectedItemColor;
  QColor focusedItemColor;

  bool operator==(const ThemeColors&) const = default;
};

// `color` with its alpha replaced by `opacity` (0 to 1) of full.
QColor withOpacity(const QColor& color, double opacity);

class ThemeHolder : public ValueNotifier<ThemeColors> {
 public:
  using ValueNotifier<ThemeColors>::ValueNotifier;
  const ThemeColors& colors() const { return value(); }
};

}  // namespace toolkit
