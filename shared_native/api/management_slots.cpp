// Slot 229: attaches the management API to the proxy's server.

#include <cstdint>
#include <cstdio>
#include <string>

#include "api/management_api.h"
#include "api/sync_engine_control.h"
#include "frame/logger.h"
#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"
#include "sync/sync_engine.h"

// The slot reports on standard output alone: it leaves the thread's last
// error to the slots that set it, and the host reads these lines in its log.
namespace {
void print_line(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

extern "C" void vod_proxy_register_management_api(void* proxy, void* content, void* epg, void* sync, void* settings) {
  if (!proxy || !content || !sync) {
    print_line("[vyk_api] WARNING: vod_proxy_register_management_api skipped (proxy/content/sync missing)\n");
    return;
  }
  std::printf("[vyk_api] register_management_api proxy=%p core=%p content=%p epg=%p sync=%p settings=%p\n", proxy,
              proxy, content, epg, sync, settings);
  std::fflush(stdout);
  if (!settings) {
    // Without it the passcode that peers off the machine present cannot be read.
    print_line(
        "[vyk_api] WARNING: Management API registered without settings store; non-loopback auth settings "
        "unavailable\n");
  }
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
    // The API reads the stored callbacks through the core on every request,
    // so callbacks set before this registration reach the new API as well.
    const bool has_stored_callbacks = core->platform_callbacks() != nullptr;
    core->emit_log("[Core] register_management_api this=" + std::to_string(reinterpret_cast<uintptr_t>(core)) +
                   " management_api=" + std::to_string(reinterpret_cast<uintptr_t>(api.get())) +
                   " has_stored_callbacks=" + (has_stored_callbacks ? "true" : "false"));
    if (has_stored_callbacks) core->emit_log("[Core] Platform callbacks reattached after Management API registration");
    api.reset();
    print_line("[vyk_api] Management API routes registered\n");
  } catch (const std::exception& e) {
    catalog::log::error(std::string("Registering the management API failed: ") + e.what(), "ManagementApi");
  } catch (...) {
    catalog::log::error("Registering the management API failed", "ManagementApi");
  }
}
