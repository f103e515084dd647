#include "downloads/proxy_event_broadcaster.h"

#include <mutex>

#include "vp/vod_proxy_server.h"

namespace catalog::downloads {
namespace {

std::mutex g_lookup_mutex;
ProxyServerLookup g_lookup;

}  // namespace

void set_proxy_server_lookup(ProxyServerLookup lookup) {
  std::lock_guard lock(g_lookup_mutex);
  g_lookup = std::move(lookup);
}

DownloadManager::EventBroadcaster broadcaster_for(std::shared_ptr<vp::VodProxyServer> server) {
  if (!server) return {};
  return [server = std::move(server)](std::string_view text) { server->broadcast_text(text); };
}

DownloadManager::EventBroadcaster broadcaster_for_proxy(void* proxy) {
  ProxyServerLookup lookup;
  {
    std::lock_guard lock(g_lookup_mutex);
    lookup = g_lookup;
  }
  return lookup ? broadcaster_for(lookup(proxy)) : DownloadManager::EventBroadcaster{};
}

}  // namespace catalog::downloads
