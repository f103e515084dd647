#pragma once
// Makes and fills every port service of one window, in one fixed order, with
// the app's wiring. The entry calls it once, right after it made the window's
// context and channel client and before the start-up, the shell or any
// screen runs, so no screen ever makes a port of its own by asking for it
// first (each port's constructor is neutral; its meaning is bound here).
//
// Later, defined steps add to some ports: the Plex integration
// (plex/plex_integration.h: it reads the user's preferences, so it runs at the
// playback restore and when the shell is made) and the shell's mount
// (app/shell_mount.h). GUI thread only.
namespace toolkit {
class WindowContext;
}

namespace app {

class NativeAppCommunication;

// `host`: the window's channel client; null for a window without one (tests),
// which then gets no host link, event hooks or host steps of the exit.
void buildWindowPorts(toolkit::WindowContext& context, NativeAppCommunication* host);

}  // namespace app
