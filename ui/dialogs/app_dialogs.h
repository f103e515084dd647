#pragma once
// The confirmation and text input dialogs every screen uses. Dialogs are
// modal routes on the window's navigator; their futures complete when the
// dialog leaves. The text dialog never writes the entered text to any log.
// GUI thread only.
#include <QString>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// "Are you sure?": "OK", "Cancel" or an empty text when dismissed.
toolkit::Future<QString> showAlertDialog(toolkit::WindowContext& context);
// "No" (focused first) or "Yes"; a dismissal counts as false.
toolkit::Future<bool> onWillPopConfirm(toolkit::WindowContext& context, const QString& title, const QString& message);
// The entered text on OK or submit; every other way out gives `initial`, and
// leaving with a changed text asks "Discard changes?" first.
toolkit::Future<QString> openTextDialog(toolkit::WindowContext& context, const QString& title, const QString& hint,
                                        const QString& initial, bool obscure);

}  // namespace app
