#pragma once
// The management API: the REST interface over the catalogue, the guide, the
// settings and provider sync, served by the local proxy's server next to its
// media routes.
//
// Ownership: the stores are borrowed (the caller of slot 229 keeps them
// alive as long as the server); the sync control is shared. The server's
// routes hold shared references to the API, so the API lives as long as the
// server keeps its routes; it holds only a weak reference to the server
// (for push events), so there is no cycle. Destruction stops the sync
// engine's maintenance and joins every sync run the API started.
//
// Routing: a route key matches a path that begins with it and continues
// with nothing, "/" or "?" (keys ending in "/" match any continuation), so
// "/api/v1/providersX" reaches no provider route. Every route except
// "/api/auth" and the web console's "/" runs check_auth first; "/" gets
// every target no other route claims (unknown "/api/" paths answer 404).
//
// Threads: handlers run on the server's workers, several at once; the stores
// guard themselves, the API's own state is guarded by its members' locks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/access_control.h"
#include "api/control_queue.h"
#include "api/static_file_handler.h"
#include "api/sync_runs.h"
#include "content/content_changes.h"
#include "frame/repeat_limiter.h"
#include "proxy/platform_callbacks.h"
#include "proxy/static_files_control.h"
#include "server/route_handler.h"

namespace catalog::content {
class ContentStore;
class ReadConnections;
}
namespace catalog::epg {
class EpgStore;
}
namespace catalog::settings {
class SettingsStore;
}
namespace catalog::http {
class HttpClient;
}
namespace vp {
class VodProxyServer;
}

namespace catalog::api {

// What a route may do, which decides the requests it takes:
// - reads: any method its handler answers;
// - changes: POST, PUT or DELETE only (405 otherwise), so no link, image tag
//   or navigation changes anything;
// - internal: POST only, and only with the process's control key in the
//   header "X-Control-Key" (403 otherwise): the UI's own control poll.
// A POST to any route must say "Content-Type: application/json" (415
// otherwise): a page of another site cannot send that without a preflight,
// which the server never grants, while a form or a no-cors fetch can send
// the other types.
enum class RouteEffect { reads, changes, internal };

struct ApiRoute {
  std::string key;
  vp::RouteHandler handler;
  RouteEffect effect = RouteEffect::reads;
};

// The refusal a request gets before its route's handler runs, if any.
std::optional<vp::HttpResponse> refuse_request_form(const vp::HttpRequest& request, RouteEffect effect,
                                                    const std::string& control_key);

// {"type":"catalog_changed","data":{"what":"providers"|"filters"|"favorites",
// "provider_id":"<id>"}}, the id as a decimal text ("0": several or none),
// so no reader takes it for a double.
std::string catalog_changed_event(content::ContentChange change, int64_t provider_id);

// True when `path` continues `key` at a segment boundary.
bool route_key_matches(const std::string& key, const std::string& path);
// Value of the query parameter `name` (names compared case-insensitively).
bool url_query_value(const std::string& query, const std::string& name, std::string& value);
// The whole text is an optional sign and decimal digits fitting int64.
std::optional<int64_t> whole_integer(const std::string& text);

class ManagementApi : public vp::StaticFilesControl {
 public:
  static std::shared_ptr<ManagementApi> create(content::ContentStore* content_store, epg::EpgStore* epg_store,
                                               settings::SettingsStore* settings_store,
                                               std::shared_ptr<SyncControl> sync_engine);
  ~ManagementApi();
  ManagementApi(const ManagementApi&) = delete;
  ManagementApi& operator=(const ManagementApi&) = delete;

  // Adds every route to the server and starts the sync maintenance.
  void register_routes(const std::shared_ptr<vp::VodProxyServer>& server);
  // The route table as register_routes installs it (boundary check included).
  std::vector<ApiRoute> routes();

  void set_event_sink(std::function<void(const std::string&)> sink);
  void set_platform_callbacks(std::shared_ptr<vyk::api::PlatformCallbacks> callbacks);
  // Read at every use, so callbacks installed later reach the API too.
  void set_callbacks_source(std::function<std::shared_ptr<vyk::api::PlatformCallbacks>()> source);
  std::shared_ptr<vyk::api::PlatformCallbacks> platform_callbacks() const;

  std::optional<vp::HttpResponse> check_auth(const vp::HttpRequest& request) { return access_.check_auth(request); }
  vp::HttpResponse handle_auth(const vp::HttpRequest& request) { return access_.handle_auth(request); }
  std::string get_auth_code() const;
  AccessControl& access() { return access_; }
  // The secret the internal control routes ask for. Random from creation;
  // the host replaces it with the one it gave its UI (an empty text keeps
  // the current one).
  void set_control_key(const std::string& key);
  std::string control_key() const;

  // Providers.
  vp::HttpResponse handle_list_providers(const vp::HttpRequest& request);
  vp::HttpResponse handle_save_provider(const vp::HttpRequest& request);
  vp::HttpResponse handle_delete_provider(const vp::HttpRequest& request);
  vp::HttpResponse handle_sync_trigger(const vp::HttpRequest& request);
  vp::HttpResponse handle_import(const vp::HttpRequest& request);
  // Whether an address serves an M3U playlist, read up to its first entry
  // (playlist_test_endpoint.cpp); loopback clients only.
  vp::HttpResponse handle_test_playlist(const vp::HttpRequest& request);
  // GET: {"success":true,"providers":[...]} with every provider's restorable
  // columns; passwords in clear only to a trusted loopback client, else
  // masked with a "note" saying so (an import keeps stored passwords).
  vp::HttpResponse handle_export(const vp::HttpRequest& request);
  // Query "provider_id", "id", "provider_name"/"provider", then the fourth
  // path segment of ".../providers/P", ".../filters-info/P" or
  // ".../browse/P/kind"; digits only are an id, anything else a name.
  std::optional<int64_t> resolve_provider_id(const vp::HttpRequest& request);

  // Whether every store and the sync engine were given.
  vp::HttpResponse handle_store_status(const vp::HttpRequest& request);
  // {"is_running":b}: a sync pass of the engine or of a run started here.
  vp::HttpResponse handle_sync_status(const vp::HttpRequest& request);

  // Settings: GET all (a peer off the machine never sees the passcode), POST
  // an object whose members of the writable keys are stored by type.
  vp::HttpResponse handle_get_settings(const vp::HttpRequest& request);
  vp::HttpResponse handle_post_settings(const vp::HttpRequest& request);

  // POST {"mediaId","proxyUrl","timeSeconds","width","height"}: JPEG bytes.
  vp::HttpResponse handle_generate_thumbnail(const vp::HttpRequest& request);

  // Filters.
  std::optional<int64_t> resolve_category_id(const vp::HttpRequest& request);
  vp::HttpResponse handle_filters_info(const vp::HttpRequest& request);
  vp::HttpResponse handle_filters_info_channels(const vp::HttpRequest& request);
  vp::HttpResponse handle_list_filters(const vp::HttpRequest& request);
  vp::HttpResponse handle_update_filters(const vp::HttpRequest& request);

  // Catalogue and guide reads.
  vp::HttpResponse handle_search(const vp::HttpRequest& request);
  vp::HttpResponse handle_browse(const vp::HttpRequest& request, std::string kind);
  vp::HttpResponse handle_get_series_details(const vp::HttpRequest& request);
  vp::HttpResponse handle_get_vod_details(const vp::HttpRequest& request);
  vp::HttpResponse handle_epg_events(const vp::HttpRequest& request);
  vp::HttpResponse handle_epg_batch(const vp::HttpRequest& request);
  vp::HttpResponse handle_catalog_location(const vp::HttpRequest& request);
  // GET forms for one kind: the favourites list and a page of search rows.
  vp::HttpResponse handle_catalog_favorites(const vp::HttpRequest& request);
  // GET "lang", "country", "force": the free-streams document built from
  // the index that CATALOG_FREE_STREAMS_INDEX names (free_streams_index.h),
  // else from the community site's lists (free_streams_community_index.h);
  // 503 {"success":false,"error":...} when that fails, 504 when the source's
  // host gave no answer.
  vp::HttpResponse handle_free_streams(const vp::HttpRequest& request);
  // The client (and cache) that fetches web sources such as that index;
  // without one they go through a client without cache.
  void set_http_client(std::shared_ptr<http::HttpClient> client);
  vp::HttpResponse handle_catalog_search(const vp::HttpRequest& request);
  // Search rows of one kind ("channels", "vod", "series") as a JSON array:
  // on the store's connection when it is free, else on a reader connection
  // from the last committed indexes, so a running ingest never delays it.
  std::string search_kind_json(std::string_view kind, const std::string& query, int limit, int offset,
                               bool include_hidden, bool include_adult);
  // Counts, category index, summaries and category pages, read on reader
  // connections of their own so an ingest holding the store never blocks them.
  vp::HttpResponse handle_catalog_stats(const vp::HttpRequest& request);
  vp::HttpResponse handle_catalog_categories(const vp::HttpRequest& request);
  vp::HttpResponse handle_catalog_summaries(const vp::HttpRequest& request);
  vp::HttpResponse handle_catalog_items(const vp::HttpRequest& request);
  vp::HttpResponse handle_epg_coverage(const vp::HttpRequest& request);

  // Remote control.
  void enqueue_control_command(ControlCommand command);
  vp::HttpResponse handle_control_next(const vp::HttpRequest& request);
  vp::HttpResponse handle_control_status(const vp::HttpRequest& request);
  vp::HttpResponse handle_playback_status(const vp::HttpRequest& request);
  vp::HttpResponse handle_playback_control(const vp::HttpRequest& request, const std::string& action);
  vp::HttpResponse handle_play(const vp::HttpRequest& request);
  vp::HttpResponse handle_play_episode(const vp::HttpRequest& request);
  vp::HttpResponse handle_remote_press(const vp::HttpRequest& request);
  vp::HttpResponse handle_hide_instructions(const vp::HttpRequest& request);
  vp::HttpResponse handle_shutdown(const vp::HttpRequest& request);
  ControlQueue& control_queue() { return control_; }

  bool sync_running() const { return runs_.running(); }

  // The web console's files ("/", no access check). The API starts with a
  // file server for the built-in files alone.
  vp::HttpResponse handle_static_files(const vp::HttpRequest& request);
  void set_static_files_root(const std::string& root) override;
  std::string static_files_root() const override;
  std::shared_ptr<const StaticFileHandler> static_file_handler() const;

 private:
  ManagementApi(content::ContentStore* content_store, epg::EpgStore* epg_store,
                settings::SettingsStore* settings_store, std::shared_ptr<SyncControl> sync_engine);
  void send_event(const std::string& text) const;
  SyncControl::Progress progress_sink() const;
  bool start_sync(int64_t provider_id, bool force);
  // A saved provider's sync: queued behind a run in flight, never dropped.
  void queue_sync(int64_t provider_id);
  vp::HttpResponse route_providers(const vp::HttpRequest& request);
  vp::HttpResponse route_filters(const vp::HttpRequest& request);
  vp::HttpResponse route_filters_info(const vp::HttpRequest& request);
  vp::HttpResponse route_settings(const vp::HttpRequest& request);
  void note_status_fallback(bool has_callbacks, bool has_status_callback);

  std::weak_ptr<ManagementApi> weak_self_;
  content::ContentStore* content_store_;
  epg::EpgStore* epg_store_;
  settings::SettingsStore* settings_store_;
  std::shared_ptr<SyncControl> sync_engine_;
  mutable std::mutex http_client_mutex_;
  std::shared_ptr<http::HttpClient> http_client_;
  std::unique_ptr<content::ReadConnections> readers_;  // null without an open content store
  // Where push events go: shared with the progress sinks of the sync runs.
  struct EventChannel {
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    void send(const std::string& text);
  };
  std::shared_ptr<EventChannel> events_ = std::make_shared<EventChannel>();
  mutable std::mutex callbacks_mutex_;
  std::function<std::shared_ptr<vyk::api::PlatformCallbacks>()> callbacks_source_;
  AccessControl access_;
  ControlQueue control_;
  log::RepeatLimiter fallback_log_{std::chrono::seconds(5)};
  uint64_t change_ticket_ = 0;  // the content database's change listener
  bool maintenance_started_ = false;
  uint64_t maintenance_ticket_ = 0;
  mutable std::mutex static_files_mutex_;
  std::shared_ptr<const StaticFileHandler> static_files_;  // null: no file server
  mutable std::mutex control_key_mutex_;
  std::string control_key_;
  SyncRuns runs_;  // last: joined before the members the runs use go away
};

}  // namespace catalog::api
