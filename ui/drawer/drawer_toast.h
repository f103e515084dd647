#pragma once
// A toast on the window's toast layer for `ms` milliseconds, logged first.
#include <QString>

namespace toolkit {
class WindowContext;
}

namespace app {
void drawerToast(toolkit::WindowContext& context, const QString& text, int ms);
}
