// The function table's live-session functions. No error crosses the C
// boundary: a failed start gives null and the thread's proxy error text.

#include <exception>
#include <string>

#include "frame/last_error.h"
#include "frame/vyk_functions.h"
#include "proxy/catalog_media_url.h"
#include "proxy/proxy_core.h"
#include "proxy/proxy_last_error.h"

namespace {

// The cast checks nothing: the handle must point to a ProxyCore, and each exported function rules
// out null before it gets here.
vp::ProxyCore* core_of(void* proxy) { return static_cast<vp::ProxyCore*>(proxy); }

// Starts the session before the address is built, so a throw reaches guarded_text and no address
// is handed out. Provider 4 and channel 12 give the path /live/4/12 on the core's port.
char* start_live(vp::ProxyCore& core, int64_t provider_id, int64_t channel_id, const std::string& url) {
  core.live_sessions().start_held_session(provider_id, channel_id, url);
  return vyk::api::copy_to_c_string("http://127.0.0.1:" + std::to_string(core.port()) + "/live/" +
                                    std::to_string(provider_id) + "/" + std::to_string(channel_id));
}

// Turns an exception from the body into null plus the proxy error text. A body that returns null
// by its own choice sets no error text here.
template <typename Body>
char* guarded_text(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    vp::set_proxy_last_error(std::string("Exception: ") + e.what());
  } catch (...) {
    vp::set_proxy_last_error("Exception: unknown");
  }
  return nullptr;
}

// For functions with no result to report through: an exception ends the body where it was thrown
// and is dropped without an error text.
template <typename Body>
void swallowing(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

void vod_proxy_set_iptv_logging_enabled(void* proxy, bool enabled) {
  if (!proxy) return;
  swallowing([&] {
    // Switching off raises the minimum level to errors instead of closing the log.
    core_of(proxy)->iptv_log().set_min_level(enabled ? vp::kIptvDebug : vp::kIptvError);
    core_of(proxy)->emit_log(std::string("[Core] IPTV logging ") + (enabled ? "enabled" : "disabled"));
  });
}

char* vod_proxy_iptv_start(void* proxy, int64_t provider_id, int64_t channel_id) {
  if (!proxy) return nullptr;
  return guarded_text([&]() -> char* {
    vp::ProxyCore& core = *core_of(proxy);
    std::string url = vp::catalog_channel_url(core.config().db_path, provider_id, channel_id);
    // A channel without a URL is no exception: the caller gets null, and the reason goes to the
    // log, not to the error text.
    if (url.empty()) {
      core.emit_log("[Core] IPTV Start Proxy: No URL found for provider=" + std::to_string(provider_id) +
                    ", channel=" + std::to_string(channel_id));
      return nullptr;
    }
    return start_live(core, provider_id, channel_id, url);
  });
}

char* vod_proxy_iptv_start_url(void* proxy, int64_t provider_id, int64_t channel_id, const char* url) {
  if (!proxy || !url) return nullptr;
  return guarded_text([&]() -> char* {
    vp::ProxyCore& core = *core_of(proxy);
    core.emit_log("[Core] IPTV Start Proxy with URL: provider=" + std::to_string(provider_id) +
                  ", channel=" + std::to_string(channel_id) + ", url=" + url);
    // An empty URL is still logged above, then answered with null before any session is started.
    if (!*url) return nullptr;
    return start_live(core, provider_id, channel_id, url);
  });
}

void vod_proxy_iptv_stop(void* proxy, int64_t provider_id, int64_t channel_id) {
  if (!proxy) return;
  swallowing([&] { core_of(proxy)->live_sessions().stop_session(provider_id, channel_id); });
}

void vod_proxy_iptv_seek(void* proxy, int64_t provider_id, int64_t channel_id, const char* url) {
  if (!proxy || !url) return;
  swallowing([&] {
    // seek takes the session's key where stop and seek_to_time take the two ids; the tests find
    // provider 4, channel 12 under "4_12".
    core_of(proxy)->live_sessions().seek(vp::ProxyManager::session_key(provider_id, channel_id), url);
  });
}

void vod_proxy_iptv_seek_ts(void* proxy, int64_t provider_id, int64_t channel_id, int64_t timestamp) {
  if (!proxy) return;
  swallowing([&] { core_of(proxy)->live_sessions().seek_to_time(provider_id, channel_id, timestamp); });
}

}  // extern "C"
