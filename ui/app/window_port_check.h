#pragma once
// The window's ports that nobody filled. A member left empty used to do
// nothing where it was called, far from the start-up that forgot it; the
// start-up now names each one (`buildWindowPorts` logs them as errors) and
// the ports' test fails on them. Members that their owners fill later (the
// Plex side's, once it is wired) are not listed. GUI thread only.
#include <QStringList>

namespace toolkit {
class WindowContext;
}

namespace app {

// "Port::member" of each listed member still empty on the window's ports.
QStringList unfilledWindowPorts(toolkit::WindowContext& context);

// Logs each unfilled port as an error; returns them.
QStringList reportUnfilledWindowPorts(toolkit::WindowContext& context);

}  // namespace app
