#pragma once
// The app's wiring of each screen's ports, one function a port: each binds
// the members of `port` to the real services and screens of the window of
// `context`. `buildWindowPorts` (app/window_ports.cpp) calls them, in its
// order, on the window's own ports; a test may fill a port of its own. The
// host's player event hooks are app/player_event_hooks_fill.h.
// GUI thread only.
namespace toolkit {
class WindowContext;
}

namespace app {

struct DrawerEnvironment;
namespace browse {
class BrowseEnvironment;
}
namespace details {
struct DetailsServices;
}

// The browse drawer's live start: VideoControl's.
void fillBrowseEnvironment(toolkit::WindowContext& context, browse::BrowseEnvironment& port);
// The details pages' catalogue, launch API, watch history, downloads and
// watch-options menu.
void fillDetailsServices(toolkit::WindowContext& context, details::DetailsServices& port);
// The right drawer's pages, sync, caches, exit, about and web console.
void fillDrawerEnvironment(toolkit::WindowContext& context, DrawerEnvironment& port);
// The three above on the window's own ports, then the features' own sets
// (the sheets', the search's, the histories', the guide's) with their
// defaults. What only the window's start adds (the embedded guide, the exit,
// the host's hooks) is `buildWindowPorts`'.
void fillScreenPorts(toolkit::WindowContext& context);

}  // namespace app
