#pragma once
// A titled empty panel: what a screen shows in place of one that is not
// plugged in yet (the shell's empty slots, a page a list opens before its
// screen exists). GUI-thread only.
#include <QString>
#include <QWidget>

namespace toolkit {
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

enum class FocusZone;

// Gives `panel` its object name, a minimum size and a title label at the
// top; returns `panel`.
QWidget* titlePanel(QWidget* panel, const QString& objectName, const QString& title);

// Registers `zone` with the window's FocusService for as long as `scope`
// lives.
void registerZoneWhileAlive(toolkit::WindowContext& context, FocusZone zone, toolkit::FocusScope* scope);

// A titled empty panel; it registers `zone` with the window's FocusService
// while it lives, with its own focus scope.
QWidget* makeTitledPlaceholder(toolkit::WindowContext& context, const QString& objectName, const QString& title,
                               const FocusZone* zone);

}  // namespace app
