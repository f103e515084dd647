#pragma once
// What a saved Plex playback needs before the playback bridge restores it at
// start-up: the saved state holds no account token (it lives only in the
// token store), so the token goes back into the URL and the header
// overrides, and only when the URL is on the saved server itself (scheme,
// host and port of one of its connections). The window's tracker then
// follows the saved item again from the saved position, through a service
// of its own.
//
// GUI thread only; the window must outlive the returned future.
#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// Completes once the playback state is ready to launch; never fails (a
// missing context or token leaves the state as it was saved).
toolkit::Future<toolkit::Done> preparePlexRestore(toolkit::WindowContext& context);

}  // namespace app
