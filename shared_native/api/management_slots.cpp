// Slot 229: attaches the management API to the proxy's server.

#include "api/management_api.h"
#include "api/sync_engine_control.h"
#include "frame/logger.h"
#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"
#include "sync/sync_engine.h"

extern "C" void vod_proxy_register_management_api(void* proxy, void* content, void* epg, void* sync, void* settings) {
  if (!proxy || !content || !sync) return;
  try {
    auto* core = static_cast<vp::ProxyCore*>(proxy);
    auto api = catalog::api::ManagementApi::create(static_cast<catalog::content::ContentStore*>(content),
                                                   static_cast<catalog::epg::EpgStore*>(epg),
                                                   static_cast<catalog::settings::SettingsStore*>(settings),
                                                   catalog::api::borrow_sync_engine(sync));
    // The gate holds the API weakly: the server's routes own it, and the
    // core (which owns the server) must not keep it alive past them.
    std::weak_ptr<catalog::api::ManagementApi> weak = api;
    core->set_access_gate([weak](const vp::HttpRequest& request) -> std::optional<vp::HttpResponse> {
      if (auto live = weak.lock()) return live->check_auth(request);
      return std::nullopt;
    });
    api->set_control_key(core->config().control_key);
    core->set_static_files_control(std::weak_ptr<catalog::api::ManagementApi>(api));
    // Web sources share the sync engine's client and its cache.
    api->set_http_client(static_cast<catalog::sync::SyncEngine*>(sync)->http_client);
    api->set_callbacks_source([core] { return core->platform_callbacks(); });
    api->register_routes(core->shared_server());
  } catch (const std::exception& e) {
    catalog::log::error(std::string("Registering the management API failed: ") + e.what(), "ManagementApi");
  } catch (...) {
    catalog::log::error("Registering the management API failed", "ManagementApi");
  }
}
