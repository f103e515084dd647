#pragma once
// Plugs the Plex package into one window: the browse drawer's Plex ports
// (the process's registry of linked servers, a PlexService made per
// opening, the library grid and live TV pages), and the playback bridge's
// Plex hooks (the window's tracker, the live keep-alive, and the end of
// both when anything else starts playing). Called for each window before
// its restore at start and again when its home shell is made; a later call
// makes nothing twice. GUI thread only.
namespace toolkit {
class WindowContext;
}

namespace app {

void usePlexIntegration(toolkit::WindowContext& context);

}  // namespace app
