#pragma once
// The two list dialogs of the settings screen: the theme picker and the
// list of texts. Both are modal dialog routes over the window; back or a
// click outside closes them without a choice. Highlights use the listed
// theme's own colours (theme picker) or the current theme's (list dialog):
// focused: accent at 30 % with a border of 2, current: accent at 15 %.
//
// `SelectionDialogs` is owned by the screen that asks (the settings
// screen): its open flag is set from the request until the dialog has
// closed, and a request while it is set yields no value at once.
// GUI thread only.
#include <optional>

#include <QString>
#include <QStringList>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class ThemeState;

// Lists the built-in themes and switches to the chosen one; completes when
// the dialog closes.
toolkit::Future<toolkit::Done> showThemeSelectionDialog(toolkit::WindowContext& context, ThemeState& theme);

class SelectionDialogs {
 public:
  bool dialogOpen() const { return open_; }
  // The chosen text, or none when dismissed or when a dialog is already open.
  toolkit::Future<std::optional<QString>> _showSelectionDialog(toolkit::WindowContext& context, const QString& current,
                                                               const QStringList& options, const QString& title);

 private:
  bool open_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~SelectionDialogs() { *alive_ = false; }
};

}  // namespace app
