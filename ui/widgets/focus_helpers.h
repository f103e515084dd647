#pragma once
// The standard arrow-and-back handling of simple pages (provider forms,
// free-stream pages): down and up walk the page's focus scope in order, back
// leaves the page. GUI-thread only.
#include <functional>

#include <QWidget>

#include "focus/key_event.h"

namespace app::FocusHelpers {

// Gives `child` a focus node whose keys (downs and repeats, no modifiers) are:
// Down → next focus, Up → previous focus, Escape or Back → pop the navigator
// that holds `context`. Returns `child`.
QWidget* createShortcutsWidget(QWidget* child, QWidget* context);

// Downs only: a back key runs `onBack`, Down and Up move to the next and
// previous focus of the window; everything else is ignored.
toolkit::KeyResult handleStandardKeyEvents(const toolkit::KeyEvent& event, QWidget* context,
                                           const std::function<void()>& onBack);

}  // namespace app::FocusHelpers
