#pragma once
// What the window runs on its local server besides the proxy: the web
// console's control bridge, which polls the server's command queue while it
// runs, and the downloads' progress events, broadcast through it.
namespace toolkit {
class WindowContext;
}

namespace app {

class ControlBridge;

// Attaches both to the window's LocalVodProxyManager (once per window); the
// bridge lives as long as the manager.
ControlBridge& attachWindowProxyServices(toolkit::WindowContext& context);

}  // namespace app
