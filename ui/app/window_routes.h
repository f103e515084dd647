#pragma once
// Every named route of one window's navigator, registered in one place: the
// root application calls it once, before it mounts the home shell, so every
// page a screen opens by name is there from the shell's first frame.
// GUI thread only.
namespace toolkit {
class WindowContext;
}

namespace app {

void registerWindowRoutes(toolkit::WindowContext& context);

}  // namespace app
