#pragma once
// Toasts on the window's toast overlay: bottom centre, 5 s (long) or 3 s
// (short), each logged at info level first. They never fail for the caller;
// without a window the text goes to the console. GUI thread only.
#include <QString>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

toolkit::Future<toolkit::Done> showToastLong(toolkit::WindowContext* context, const QString& text);
toolkit::Future<toolkit::Done> showToastShort(toolkit::WindowContext* context, const QString& text);

}  // namespace app
