#pragma once
// The window's `AppState`, following the window's catalogue service as well
// as the settings, playback and navigation services, and passing the sort
// orders to the catalogue.
namespace toolkit {
class WindowContext;
}

namespace app {

class AppState;

// Made on the first call (which also makes the window's catalogue when the
// root services come before the start-up's, as in the emergency switch to
// the main app); later calls return the same.
AppState& windowAppState(toolkit::WindowContext& context);

}  // namespace app
