#include "app/proxy_attachments.h"

#include <memory>

#include "downloads/download_manager.h"
#include "services/local_vod_proxy_manager.h"
#include "webconsole/control_bridge.h"
#include "window_context/window_context.h"

namespace app {

ControlBridge& attachWindowProxyServices(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  auto bridge = std::make_shared<ControlBridge>(context);
  LocalVodProxyManager::instance(context).attach(
      {[bridge, window](int port, const std::shared_ptr<zenthra::VodProxy>& proxy) {
         bridge->start(port);
         DownloadManager& downloads = DownloadManager::instance(*window);
         downloads.setEventBroadcaster(proxy);
         // The core's manager queues again, when it is made, what a kill, a
         // crash or a quit interrupted: made here, with the proxy, those
         // downloads resume at the start rather than when the page opens.
         downloads.ensureInitialized();
       },
       [bridge] { bridge->stop(); }});
  return *bridge;
}

}  // namespace app
