/*
 * Turns a proxy handle into the server behind it, and that server into a function that shares its
 * ownership; null at either step gives an empty function.
 */
#include "downloads/proxy_event_broadcaster.h"

#include "proxy/proxy_core.h"
#include "server/vod_proxy_server.h"

namespace catalog::downloads {

DownloadManager::EventBroadcaster broadcaster_for(std::shared_ptr<vp::VodProxyServer> server) {
  if (!server) return {};
  return [server = std::move(server)](std::string_view text) { server->broadcast_text(text); };
}

DownloadManager::EventBroadcaster broadcaster_for_proxy(void* proxy) {
  if (!proxy) return {};
  return broadcaster_for(static_cast<vp::ProxyCore*>(proxy)->shared_server());
}

}  // namespace catalog::downloads
