#pragma once
// How the download manager reaches the local server's push clients from the
// proxy handle that the table hands it: the proxy core registers a lookup
// from its handle to its server; the broadcaster keeps a shared reference to
// that server for as long as it is installed.
//
// Threads: the lookup is set once at start-up by the proxy core and read
// under a mutex by any thread.

#include <functional>
#include <memory>

#include "downloads/download_manager.h"

namespace vp {
class VodProxyServer;
}

namespace catalog::downloads {

using ProxyServerLookup = std::function<std::shared_ptr<vp::VodProxyServer>(void* proxy)>;

void set_proxy_server_lookup(ProxyServerLookup lookup);

// Passes every event to `server->broadcast_text`; an empty function for a
// null server.
DownloadManager::EventBroadcaster broadcaster_for(std::shared_ptr<vp::VodProxyServer> server);

// The broadcaster for a proxy handle; empty when no lookup is registered or
// the proxy has no server.
DownloadManager::EventBroadcaster broadcaster_for_proxy(void* proxy);

}  // namespace catalog::downloads
