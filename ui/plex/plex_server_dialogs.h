#pragma once
// The ways into Plex set-up from the menus: `showPlexPreviewDialog` lists
// the linked servers (or opens the setup page when none is linked), and
// `showPlexServerManagementDialog` lets the user choose one server's
// collections or remove it.
//
// The management dialog loads the server's collections first, on a fresh
// PlexService disposed when loading ends. A server that the account no
// longer lists fails the loading with "Server not found" and saves nothing:
// another server's sections must never be stored under this entry.
// Every dialog sits on the window's navigator; the futures complete on the
// GUI loop when the dialogs have closed. GUI-thread only.
#include "plex/plex_provider_registry.h"
#include "clock/clock.h"
#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct PlexManagementLimits {
  toolkit::Millis discovery{30000};
  toolkit::Millis savedConnection{10000};
};

plex::Future<plex::Done> showPlexPreviewDialog(toolkit::WindowContext& context);
plex::Future<plex::Done> showPlexServerManagementDialog(toolkit::WindowContext& context,
                                                        const PlexProviderEntry& entry,
                                                        PlexManagementLimits limits = {});

}  // namespace app
