#pragma once
// The Plex server flow of the right drawer: a loading dialog, the home-user
// picker when the account has several users, then the collections dialog
// where the user ticks the server's sections (and Live TV) for the browse
// drawer, saves, or removes the server.
//
// The flow closes the drawer first and runs on the window; the drawer hands
// in its own steps (`PlexServerDrawerSteps`), so the flow knows nothing of
// the drawer's view and the drawer is only told to reload its Plex entries
// while it still exists. The session made
// by bootstrap is disposed at every end of the load. The server list has a
// 30 s limit and the first section request 10 s (then all connections are
// tested at once, the winner is stored under "plex.connection." + the
// server's id and the request is retried without a limit), both on the
// window's clock; an answer that comes after its limit is dropped.
// Cancelling the loading dialog abandons the load quietly. GUI thread only.
#include <functional>

#include "drawer/plex_port.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// The steps of the drawer that opened the flow; each does nothing once that
// drawer is gone.
struct PlexServerDrawerSteps {
  std::function<void()> closeDrawer;  // pops the drawer's route
  // Rereads the drawer's Plex rows; false when the drawer is gone.
  std::function<bool()> reloadPlexEntries;
};

void showPlexServerActions(toolkit::WindowContext& context, const DrawerPlexEntry& entry,
                           PlexServerDrawerSteps drawer);

// Asks "Remove Plex Server?" and removes on "Remove".
toolkit::Future<toolkit::Done> _confirmRemovePlexServer(toolkit::WindowContext& context,
                                                        const DrawerPlexEntry& entry, PlexServerDrawerSteps drawer);

}  // namespace app
