#pragma once
// The object behind the proxy handle of the function table: the
// configuration, the local server, the range cache, the registry of prepared
// VOD media, the proxy log and the platform callbacks.
//
// Preparing a media registers an upstream URL (http or https only) under a
// caller's media id ([A-Za-z0-9._-], no "..") and answers the loopback URL
// the player opens; the proxy fetches nothing but URLs it prepared (or
// resolved itself from the catalogue for "/movie/", "/series/" and "/live/").
//
// Routing: the media prefixes ("/mp4/", "/movie/", "/series/", "/hls/",
// "/seg/", "/key/", "/sub/", "/live/") are routes of their own, so a route
// registered later under "/" (the web console) never hides them; the same
// router is also the server's fallback. A GET without a usable Range header
// on a media path is streamed whole by a stream route. A live path of a
// catalogue channel without a running session starts that session and is
// answered by it (the live-session manager's serve_live_path).
//
// Lifetime: made and started by vod_proxy_create, stopped and deleted by
// vod_proxy_destroy; stop is idempotent and there is no restart. Threads:
// server workers call the router concurrently; prepare, release and the
// cache calls come from any thread. Lock order: the registry lock, then the
// cache's lock, then the log's lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proxy/hls/hls_media_context.h"
#include "proxy/live/iptv_log.h"
#include "proxy/live/proxy_manager.h"
#include "proxy/media_registry.h"
#include "proxy/platform_callbacks.h"
#include "proxy/proxy_log.h"
#include "proxy/static_files_control.h"
#include "proxy/vod/media_cache.h"
#include "proxy/vod/media_context.h"
#include "proxy/vod_proxy_config.h"
#include "server/vod_proxy_server.h"

namespace vp {

struct PreparedMedia {
  std::string media_id;
  std::string local_url;
  std::string original_url;
  std::string to_json() const;
};

class ProxyCore {
 public:
  static constexpr uint16_t kPreferredPorts[] = {6969, 6868, 6767};

  // `config.cache_dir` is the cache folder; it is created when missing.
  explicit ProxyCore(VodProxyConfig config);
  ~ProxyCore();
  ProxyCore(const ProxyCore&) = delete;
  ProxyCore& operator=(const ProxyCore&) = delete;

  // Binds the configured preferred port, else 6969, else 6868, else 6767,
  // else any free port. True when running.
  bool start();
  void stop();
  bool running() const { return running_.load(); }

  HttpResponse route_request(const HttpRequest& request);
  std::optional<HttpStreamResponse> stream_request(const HttpRequest& request);

  // Throws std::invalid_argument for an unsafe media id or a URL that is not
  // http or https. A second preparation of an id keeps its context and
  // cached bytes but takes the new URL and headers (a fresh token).
  PreparedMedia prepare_media(const std::string& media_id, const std::string& url, const std::string& headers_json,
                              int32_t resume_ms);
  // Registers an HLS item under `media_id`; an existing one is kept as it
  // is. variant_mode 0, 1 or 2 (lowest, middle, highest bandwidth).
  PreparedMedia prepare_hls_media(const std::string& media_id, const std::string& url,
                                  const std::string& headers_json, int32_t variant_mode);
  std::shared_ptr<HlsMediaContext> find_hls_media(const std::string& media_id) const { return hls_.find(media_id); }
  void release_media(const std::string& media_id);
  std::shared_ptr<MediaContext> find_media(const std::string& media_id) const { return media_.find(media_id); }

  void emit_log(const std::string& line) { log_.emit(line); }
  ProxyLog& log() { return log_; }

  // Consulted before every media and fallback request: a non-empty answer
  // is sent instead (a streamed request is then declined and answered by
  // the buffered route). The management API installs its access check here
  // so that peers off the machine need a token for streams too.
  using AccessGate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
  void set_access_gate(AccessGate gate);

  // The web console's file server, held weakly (the server's routes own
  // the management API that provides it); null when none is attached.
  void set_static_files_control(std::weak_ptr<StaticFilesControl> control);
  std::shared_ptr<StaticFilesControl> static_files_control() const;

  // Published under a lock: workers that read them keep their copy.
  void set_platform_callbacks(std::shared_ptr<vyk::api::PlatformCallbacks> callbacks);
  std::shared_ptr<vyk::api::PlatformCallbacks> platform_callbacks() const;

  const VodProxyConfig& config() const { return config_; }
  MediaCache& cache() { return cache_; }
  ProxyManager& live_sessions() { return *live_sessions_; }
  IptvLog& iptv_log() { return *iptv_log_; }
  VodProxyServer& server() { return *server_; }
  std::shared_ptr<VodProxyServer> shared_server() const { return server_; }
  uint16_t port() const { return server_->port(); }
  std::string base_url() const;

 private:
  std::shared_ptr<MediaContext> resolve_media(const std::vector<std::string>& pieces);
  void register_routes();
  HttpResponse route_hls_request(const HttpRequest& request, const std::vector<std::string>& pieces);
  std::optional<HttpResponse> gate(const HttpRequest& request) const;

  const VodProxyConfig config_;
  ProxyLog log_;
  MediaCache cache_;
  std::shared_ptr<VodProxyServer> server_;
  MediaRegistry<MediaContext> media_;
  MediaRegistry<HlsMediaContext> hls_;
  std::shared_ptr<IptvLog> iptv_log_ = std::make_shared<IptvLog>();
  std::unique_ptr<ProxyManager> live_sessions_;
  mutable std::mutex callbacks_mutex_;
  std::shared_ptr<vyk::api::PlatformCallbacks> platform_callbacks_;
  std::shared_ptr<const AccessGate> access_gate_;  // under callbacks_mutex_
  std::weak_ptr<StaticFilesControl> static_files_;  // under callbacks_mutex_
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};
  mutable std::mutex base_url_mutex_;
  std::string base_url_;
};

}  // namespace vp
