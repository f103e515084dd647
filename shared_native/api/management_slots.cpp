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

// The slot reports in the core's log alone: it leaves the thread's last error
// to the slots that set it, and the host reads these lines in its log.
namespace {

constexpr const char* kComponent = "vyk_api";

std::string pointer_text(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// A line that cannot be written never keeps the slot from its work.
template <typename Line>
void report(catalog::log::Level at, Line&& line) noexcept {
  try {
    catalog::log::Logger::instance().log(at, line(), kComponent);
  } catch (...) {
  }
}

}  // namespace

extern "C" void vod_proxy_register_management_api(void* proxy, void* content, void* epg, void* sync, void* settings) {
  if (!proxy || !content || !sync) {
    report(catalog::log::kWarning,
           [] { return std::string("vod_proxy_register_management_api skipped (proxy/content/sync missing)"); });
    return;
  }
  report(catalog::log::kInfo, [&] {
    return "register_management_api proxy=" + pointer_text(proxy) + " core=" + pointer_text(proxy) +
           " content=" + pointer_text(content) + " epg=" + pointer_text(epg) + " sync=" + pointer_text(sync) +
           " settings=" + pointer_text(settings);
  });
  if (!settings) {
    // Without it the passcode that peers off the machine present cannot be read.
    report(catalog::log::kWarning, [] {
      return std::string("Management API registered without settings store; non-loopback auth settings unavailable");
    });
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
    report(catalog::log::kInfo, [] { return std::string("Management API routes registered"); });
  } catch (const std::exception& e) {
    catalog::log::error(std::string("Registering the management API failed: ") + e.what(), "ManagementApi");
  } catch (...) {
    catalog::log::error("Registering the management API failed", "ManagementApi");
  }
}
