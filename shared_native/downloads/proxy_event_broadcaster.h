#pragma once
// How the download manager reaches the local server's push clients from the
// proxy handle that the table hands it. The broadcaster keeps a shared
// reference to the proxy's server for as long as it is installed, so it stays
// valid even after the proxy handle is destroyed.

#include <memory>

#include "downloads/download_manager.h"

namespace vp {
class VodProxyServer;
}

namespace catalog::downloads {

// Passes every event to `server->broadcast_text`; an empty function for a
// null server.
DownloadManager::EventBroadcaster broadcaster_for(std::shared_ptr<vp::VodProxyServer> server);

// The broadcaster for a proxy handle (a vp::ProxyCore made by
// vod_proxy_create); empty for a null handle.
DownloadManager::EventBroadcaster broadcaster_for_proxy(void* proxy);

}  // namespace catalog::downloads
