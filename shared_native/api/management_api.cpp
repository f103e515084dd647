/*
 * Builds the management API's route table and guards requests before their handlers run. create
 * makes the object and ties catalogue changes to the event channel; register_routes then gives the
 * routes to a server, points the channel at that server's broadcast and starts the sync
 * maintenance. Apart from exemptions for the sign-in and the static files, a request passes a path
 * match, the access check and a check of its method and content type before its handler is called.
 * The control key, the callbacks source, the event sink and the static file handler can be
 * replaced while requests run, each under a mutex.
 */
#include "api/management_api.h"

#include <cerrno>
#include <cstdlib>

#include "api/json_fields.h"
#include "content/content_store.h"
#include "content/read_connections.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "frame/push_channel.h"
#include "frame/text_util.h"
#include "server/vod_proxy_server.h"
#include "settings/settings_store.h"

namespace catalog::api {

bool route_key_matches(const std::string& key, const std::string& path) { return vp::route_key_begins(key, path); }

// The first matching part wins, and name must be given in lower case because only the query's own
// keys are folded. For the name lang, "Lang=en&lang=de" gives "en", and a bare "lang" gives true
// with an empty value. When nothing matches, value is left as it was.
bool url_query_value(const std::string& query, const std::string& name, std::string& value) {
  for (const auto& part : util::split(query, '&')) {
    const auto equals = part.find('=');
    std::string key = util::url_decode(part.substr(0, equals));
    for (auto& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (key != name) continue;
    value = equals == std::string::npos ? std::string() : util::url_decode(part.substr(equals + 1));
    return true;
  }
  return false;
}

// The provider id is written as text, "7" and not 7, so whoever reads the event must not expect a
// JSON number.
std::string catalog_changed_event(content::ContentChange change, int64_t provider_id) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_string("type", push_channel::event::kCatalogChanged);
  writer.key("data");
  writer.begin_object();
  writer.field_string("what", content::content_change_text(change));
  writer.field_string("provider_id", std::to_string(provider_id));
  writer.end_object();
  writer.end_object();
  return writer.str();
}

// Stricter than leading_integer, because the whole text has to be the number. "-12" and "+5" pass,
// while an empty text, a lone "-", " 5" and "5x" give nothing.
std::optional<int64_t> whole_integer(const std::string& text) {
  size_t digits_from = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (text.size() == digits_from) return std::nullopt;
  for (size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would make a
  // good number look out of range. The check is needed because strtoll clamps:
  // "99999999999999999999" would come back as the largest long long.
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

namespace {

// Parameters after the semicolon are ignored and case does not matter: "Application/JSON ;
// charset=utf-8" is cut to "Application/JSON ", trimmed, lowered and accepted. Without a semicolon
// the whole value is compared.
bool is_json_media_type(const std::string& value) {
  std::string type = value.substr(0, value.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (auto& c : type) c = util::ascii_lower(c);
  return type == "application/json";
}

vp::HttpResponse refusal(int32_t status, const char* reason, const std::string& message) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", false);
  writer.field_string("error", message);
  writer.end_object();
  return json_response(writer.str(), status, reason);
}

// Every answer of the API is JSON, its failures too. A JSON value of an
// unexpected type that a handler did not check is still the request's
// fault; anything else that escapes is the server's own and says no more
// than that (the details go to the log, masked).
vp::HttpResponse answer_safely(const vp::RouteHandler& handler, const vp::HttpRequest& request) {
  try {
    return handler(request);
  } catch (const simdjson::simdjson_error& e) {
    return bad_request_response(std::string("Invalid request body: ") + e.what());
  } catch (const std::exception& e) {
    // The path is cut at the question mark so that query values stay out of the log.
    log::error(std::string("Request to ") + request.path.substr(0, request.path.find('?')) + " failed: " + e.what(),
               "ManagementApi");
  } catch (...) {
    log::error("Request to " + request.path.substr(0, request.path.find('?')) + " failed", "ManagementApi");
  }
  // Reached only after one of the two logging branches, since a handler's answer and a JSON type
  // error have already returned.
  return server_error_response("Internal error");
}

}  // namespace

// Gives the refusal to send, or nothing when the request may go on to its handler. Internal routes
// take POST with the control key, changing routes take POST, PUT or DELETE, and other routes have
// no method check here.
std::optional<vp::HttpResponse> refuse_request_form(const vp::HttpRequest& request, RouteEffect effect,
                                                    const std::string& control_key) {
  const std::string& method = request.method;
  if (effect == RouteEffect::internal) {
    auto key = request.get_header("x-control-key");
    // An empty control key refuses everyone instead of matching an empty header. The key is tested
    // before the method, so a caller without it gets 403 even for a GET, and 405 is seen only by a
    // holder of the key.
    if (control_key.empty() || !key || !constant_time_equal(*key, control_key)) {
      return refusal(403, "Forbidden", "Only the program itself may use this route");
    }
    if (method != "POST") {
      auto answer = refusal(405, "Method Not Allowed", "Use POST");
      answer.headers["Allow"] = "POST";
      return answer;
    }
  } else if (effect == RouteEffect::changes && method != "POST" && method != "PUT" && method != "DELETE") {
    auto answer = refusal(405, "Method Not Allowed", "This route changes state: use POST, PUT or DELETE");
    answer.headers["Allow"] = "POST, PUT, DELETE";
    return answer;
  }
  // This holds for a POST to a route of any effect, even one with an empty body, since the header
  // itself is required. PUT and DELETE are not asked for it. A plain HTML form cannot send this
  // content type.
  if (method == "POST") {
    auto type = request.get_header("content-type");
    if (!type || !is_json_media_type(*type)) {
      return refusal(415, "Unsupported Media Type", "Send the body as Content-Type: application/json");
    }
  }
  return std::nullopt;
}

// Use this rather than the bare constructor: weak_self_ can be set only once a shared pointer owns
// the object, and routes() throws without it.
std::shared_ptr<ManagementApi> ManagementApi::create(content::ContentStore* content_store, epg::EpgStore* epg_store,
                                                     settings::SettingsStore* settings_store,
                                                     std::shared_ptr<SyncControl> sync_engine) {
  std::shared_ptr<ManagementApi> api(
      new ManagementApi(content_store, epg_store, settings_store, std::move(sync_engine)));
  api->weak_self_ = api;
  if (content_store && content_store->is_open()) {
    // The listener holds the event channel and not the API, so a change reported from elsewhere
    // neither keeps the API alive nor reaches into one being destroyed.
    api->change_ticket_ = content::add_content_change_listener(
        content_store->path(), [events = api->events_](content::ContentChange change, int64_t provider_id) {
          events->send(catalog_changed_event(change, provider_id));
        });
  }
  return api;
}

// Members are initialised in the order of their declaration, whatever the order here. sync_engine_
// copies the pointer and runs_ moves it away, so runs_ must stay declared after sync_engine_, or
// sync_engine_ would be left null. readers_ is null when the content store is absent or not open.
// The control key starts out generated and holds until set_control_key replaces it.
ManagementApi::ManagementApi(content::ContentStore* content_store, epg::EpgStore* epg_store,
                             settings::SettingsStore* settings_store, std::shared_ptr<SyncControl> sync_engine)
    : content_store_(content_store),
      epg_store_(epg_store),
      settings_store_(settings_store),
      sync_engine_(sync_engine),
      readers_(content_store && content_store->is_open()
                   ? std::make_unique<content::ReadConnections>(content_store->path())
                   : nullptr),
      access_([this] { return get_auth_code(); }, [this] { return platform_callbacks(); }),
      static_files_(std::make_shared<const StaticFileHandler>("", "index.html", true)),
      control_key_(generate_token() + generate_token()),
      runs_(std::move(sync_engine)) {}

ManagementApi::~ManagementApi() {
  if (change_ticket_) content::remove_content_change_listener(change_ticket_);
  // The ticket means something only once maintenance has started, hence the flag. The exception is
  // caught because one that leaves a destructor ends the program.
  if (maintenance_started_ && sync_engine_) {
    try {
      sync_engine_->stop_maintenance(maintenance_ticket_);
    } catch (...) {
      log::error("Stopping the sync maintenance failed", "ManagementApi");
    }
  }
}

// web_server_password wins over webServerPassword, which is read only when the first is empty. The
// result is empty when neither is set or there is no settings store.
std::string ManagementApi::get_auth_code() const {
  if (!settings_store_) return {};
  std::string code = settings_store_->get("web_server_password", "");
  if (!code.empty()) return code;
  return settings_store_->get("webServerPassword", "");
}

void ManagementApi::set_control_key(const std::string& key) {
  // An empty key is ignored, so the previous one stays in force and the internal routes remain
  // usable by its holder.
  if (key.empty()) return;
  std::lock_guard lock(control_key_mutex_);
  control_key_ = key;
}

std::string ManagementApi::control_key() const {
  std::lock_guard lock(control_key_mutex_);
  return control_key_;
}

// Takes effect for later sends. A send that has already copied the old sink may still call it
// after this returns, so the old sink must tolerate a late call.
void ManagementApi::set_event_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(events_->mutex);
  events_->sink = nullptr;
  events_->sink = std::move(sink);
}

void ManagementApi::set_platform_callbacks(std::shared_ptr<vyk::api::PlatformCallbacks> callbacks) {
  set_callbacks_source([callbacks = std::move(callbacks)] { return callbacks; });
}

void ManagementApi::set_callbacks_source(std::function<std::shared_ptr<vyk::api::PlatformCallbacks>()> source) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_source_ = std::move(source);
}

std::shared_ptr<vyk::api::PlatformCallbacks> ManagementApi::platform_callbacks() const {
  std::function<std::shared_ptr<vyk::api::PlatformCallbacks>()> source;
  {
    // The source is copied under the lock and called after it is released, so a source that itself
    // calls back into these accessors does not deadlock. With no source set the result is null.
    std::lock_guard lock(callbacks_mutex_);
    source = callbacks_source_;
  }
  return source ? source() : nullptr;
}

// The sink runs outside the lock, so a slow one does not hold up set_event_sink, and one that
// replaces the sink does not deadlock. Without a sink the text is dropped.
void ManagementApi::EventChannel::send(const std::string& text) {
  std::function<void(const std::string&)> target;
  {
    std::lock_guard lock(mutex);
    target = sink;
  }
  if (target) target(text);
}

void ManagementApi::send_event(const std::string& text) const { events_->send(text); }

SyncControl::Progress ManagementApi::progress_sink() const {
  // The sync threads hold the channel, never the API: an API whose last
  // holder were a sink would be destroyed on the sync thread it joins.
  std::shared_ptr<EventChannel> channel = events_;
  return [channel](const std::string& event_json) { channel->send(event_json); };
}

bool ManagementApi::start_sync(int64_t provider_id, bool force) {
  return runs_.start(provider_id, force, progress_sink());
}

// A queued run is never forced, whereas start_sync passes on its caller's choice.
void ManagementApi::queue_sync(int64_t provider_id) { runs_.start_or_queue(provider_id, false, progress_sink()); }

vp::HttpResponse ManagementApi::route_providers(const vp::HttpRequest& request) {
  const auto pieces = request.split_path();
  // The sub-resources come first: "/api/v1/providers/7/filters" splits into api, v1, providers, 7
  // and filters, so pieces[4] names what is asked of provider 7. Tested later, a PUT of filters
  // would be taken for a save of the provider itself.
  if (pieces.size() >= 5 && pieces[4] == "filters") return route_filters(request);
  if (pieces.size() >= 5 && pieces[4] == "refresh") {
    return request.method == "POST" ? handle_sync_trigger(request) : vp::HttpResponse::not_found();
  }
  // Three pieces mean the list itself, with no id. A GET or POST that carries an id matches
  // nothing below and gets not found, while PUT and DELETE go to their handlers with or without
  // one.
  const bool collection = pieces.size() == 3;
  if (collection && request.method == "GET") return handle_list_providers(request);
  if (request.method == "PUT" || (collection && request.method == "POST")) return handle_save_provider(request);
  if (request.method == "DELETE") return handle_delete_provider(request);
  return vp::HttpResponse::not_found();
}

vp::HttpResponse ManagementApi::handle_store_status(const vp::HttpRequest&) {
  // Ready means that all three stores and the sync engine were supplied; one null pointer is
  // enough to report the error text.
  const bool ready = content_store_ && epg_store_ && settings_store_ && sync_engine_;
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("nativeStoreReady", ready);
  writer.field_string("nativeStoreError", ready ? "" : "One or more native stores are unavailable");
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_sync_status(const vp::HttpRequest&) {
  return json_response(sync_running() ? "{\"is_running\":true}" : "{\"is_running\":false}");
}

vp::HttpResponse ManagementApi::route_settings(const vp::HttpRequest& request) {
  if (request.method == "GET") return handle_get_settings(request);
  if (request.method == "POST") return handle_post_settings(request);
  return vp::HttpResponse::not_found();
}

// Serves both "/api/v1/filters" and the filters path below a provider, which route_providers
// passes on, so a change here affects both.
vp::HttpResponse ManagementApi::route_filters(const vp::HttpRequest& request) {
  if (request.method == "GET") return handle_list_filters(request);
  if (request.method == "PUT") return handle_update_filters(request);
  return vp::HttpResponse::not_found();
}

vp::HttpResponse ManagementApi::route_filters_info(const vp::HttpRequest& request) {
  const auto pieces = request.split_path();
  // "/api/v1/filters-info/7/channels/x" has six pieces with channels at index 4. Without a piece
  // after channels the request goes to the general handler.
  if (pieces.size() >= 6 && pieces[4] == "channels") return handle_filters_info_channels(request);
  return handle_filters_info(request);
}

// Each handler holds a shared reference to the API, so a server that keeps the routes keeps the
// API alive too. Throws when the object was not made by create.
std::vector<ApiRoute> ManagementApi::routes() {
  auto self = weak_self_.lock();
  if (!self) throw std::logic_error("ManagementApi is not owned by a shared reference");
  auto bind = [self](vp::HttpResponse (ManagementApi::*member)(const vp::HttpRequest&)) {
    return [self, member](const vp::HttpRequest& request) { return ((*self).*member)(request); };
  };
  auto browse = [self](std::string kind) {
    return [self, kind](const vp::HttpRequest& request) { return self->handle_browse(request, kind); };
  };
  auto control = [self](std::string action) {
    return [self, action](const vp::HttpRequest& request) { return self->handle_playback_control(request, action); };
  };
  // An entry that names no effect takes the default of ApiRoute. Routes such as providers and
  // settings serve reads and writes under one key, so their route functions sort the methods
  // instead. A new route that changes state whatever the method should be marked as changes.
  std::vector<ApiRoute> table = {
      {"/api/v1/providers", bind(&ManagementApi::route_providers)},
      {"/api/v1/providers/", bind(&ManagementApi::route_providers)},
      {"/api/v1/filters-info", bind(&ManagementApi::handle_filters_info)},
      {"/api/v1/filters-info/", bind(&ManagementApi::route_filters_info)},
      {"/api/v1/filters", bind(&ManagementApi::route_filters)},
      {"/api/v1/settings", bind(&ManagementApi::route_settings)},
      {"/api/v1/sync/trigger", bind(&ManagementApi::handle_sync_trigger), RouteEffect::changes},
      {"/api/v1/playlist/test", bind(&ManagementApi::handle_test_playlist)},
      {"/api/v1/sync/status", bind(&ManagementApi::handle_sync_status)},
      {"/api/status", bind(&ManagementApi::handle_store_status)},
      {"/api/v1/catalog/stats", bind(&ManagementApi::handle_catalog_stats)},
      {"/api/v1/catalog/categories", bind(&ManagementApi::handle_catalog_categories)},
      {"/api/v1/catalog/summaries", bind(&ManagementApi::handle_catalog_summaries)},
      {"/api/v1/catalog/items", bind(&ManagementApi::handle_catalog_items)},
      {"/api/v1/search", bind(&ManagementApi::handle_search)},
      {"/api/v1/browse/live", browse("live")},
      {"/api/v1/browse/movies", browse("vod")},
      {"/api/v1/browse/series", browse("series")},
      {"/api/v1/browse/", browse("")},
      {"/api/v1/series/details", bind(&ManagementApi::handle_get_series_details)},
      {"/api/v1/series/", bind(&ManagementApi::handle_get_series_details)},
      {"/api/v1/catalog/items/details", bind(&ManagementApi::handle_get_vod_details)},
      {"/api/v1/epg/events", bind(&ManagementApi::handle_epg_events)},
      {"/api/v1/epg/batch", bind(&ManagementApi::handle_epg_batch)},
      {"/api/v1/epg/coverage", bind(&ManagementApi::handle_epg_coverage)},
      {"/api/v1/catalog/location", bind(&ManagementApi::handle_catalog_location)},
      {"/api/v1/catalog/favorites", bind(&ManagementApi::handle_catalog_favorites)},
      {"/api/v1/catalog/free-streams", bind(&ManagementApi::handle_free_streams)},
      {"/api/v1/catalog/search", bind(&ManagementApi::handle_catalog_search)},
      {"/api/v1/playback/status", bind(&ManagementApi::handle_playback_status)},
      {"/api/v1/playback/play", control("play"), RouteEffect::changes},
      {"/api/v1/playback/pause", control("pause"), RouteEffect::changes},
      {"/api/v1/playback/stop", control("stop"), RouteEffect::changes},
      {"/api/playback/status", bind(&ManagementApi::handle_playback_status)},
      {"/api/playback/play-pause", control("play-pause"), RouteEffect::changes},
      {"/api/playback/stop", control("stop"), RouteEffect::changes},
      {"/api/playback/seek", control("seek"), RouteEffect::changes},
      {"/api/play", bind(&ManagementApi::handle_play), RouteEffect::changes},
      {"/api/play-episode", bind(&ManagementApi::handle_play_episode), RouteEffect::changes},
      {"/api/remote/press", bind(&ManagementApi::handle_remote_press), RouteEffect::changes},
      {"/api/hide-instructions", bind(&ManagementApi::handle_hide_instructions), RouteEffect::changes},
      {"/api/shutdown", bind(&ManagementApi::handle_shutdown), RouteEffect::changes},
      {"/api/internal/control/next", bind(&ManagementApi::handle_control_next), RouteEffect::internal},
      {"/api/internal/control/status", bind(&ManagementApi::handle_control_status), RouteEffect::internal},
      {"/api/v1/thumbnails/generate", bind(&ManagementApi::handle_generate_thumbnail)},
      {"/api/import", bind(&ManagementApi::handle_import), RouteEffect::changes},
      {"/api/export", bind(&ManagementApi::handle_export)},
      {"/api/auth", bind(&ManagementApi::handle_auth)},
      {"/", bind(&ManagementApi::handle_static_files)},
  };
  // Wraps each handler in the common checks. The key and effect are copied into the wrapper, so it
  // does not depend on the table, and the original handler is moved inside it.
  for (auto& route : table) {
    route.handler = [self, key = route.key, effect = route.effect,
                     handler = std::move(route.handler)](const vp::HttpRequest& request) {
      // The path is matched again here, so a request brought to this handler under a key that does
      // not fit gets not found before any other check.
      if (!route_key_matches(key, request.path)) return vp::HttpResponse::not_found();
      // The sign-in and the console's own files are open to every peer; the
      // files answer GET and HEAD alone and need no body.
      if (key != "/api/auth" && key != "/") {
        if (auto denied = self->check_auth(request)) return *denied;
      }
      // The access check comes first, so a caller without access learns nothing about the method
      // or content type a route wants. The sign-in skips that check but not this one, so its POST
      // must be JSON too. The control key is read per request, so a new key applies to routes
      // already registered.
      if (key != "/") {
        if (auto refused = refuse_request_form(request, effect, self->control_key())) return *refused;
      }
      return answer_safely(handler, request);
    };
  }
  return table;
}

std::shared_ptr<const StaticFileHandler> ManagementApi::static_file_handler() const {
  std::lock_guard lock(static_files_mutex_);
  return static_files_;
}

vp::HttpResponse ManagementApi::handle_static_files(const vp::HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return vp::HttpResponse::not_found();
  // The copy keeps this handler alive even when the folder is replaced meanwhile.
  auto handler = static_file_handler();
  // The handler is null after set_static_files_root was given an empty root, which turns file
  // serving off.
  if (!handler) return vp::HttpResponse::not_found();
  return handler->serve(request);
}

// The replacement is built before the lock is taken, so requests wait only for the swap of two
// pointers. An empty root leaves it null.
void ManagementApi::set_static_files_root(const std::string& root) {
  std::shared_ptr<const StaticFileHandler> replacement;
  if (!root.empty()) replacement = std::make_shared<const StaticFileHandler>(root, "index.html", true);
  // Declared outside the locked block so that, if this is the last reference, the old handler is
  // destroyed after the mutex is released. A request still using it holds its own reference.
  std::shared_ptr<const StaticFileHandler> previous;
  {
    std::lock_guard lock(static_files_mutex_);
    previous = std::move(static_files_);
    static_files_ = std::move(replacement);
  }
  if (!root.empty()) log::info("Static files root set to: " + root, "ManagementApi");
}

std::string ManagementApi::static_files_root() const {
  auto handler = static_file_handler();
  return handler ? handler->root() : std::string();
}

// Call it on an object made by create, since routes() throws otherwise. A repeated call adds the
// routes to the new server and moves the events to it, but does not start maintenance twice.
void ManagementApi::register_routes(const std::shared_ptr<vp::VodProxyServer>& server) {
  if (!server) return;
  for (auto& route : routes()) server->add_route(route.key, std::move(route.handler));
  // The server holds the handlers, they hold the API, and the API holds the sink. A strong
  // reference here would close that circle and keep all of them alive for good. Once the server is
  // gone, events are dropped.
  std::weak_ptr<vp::VodProxyServer> weak_server = server;
  set_event_sink([weak_server](const std::string& text) {
    if (auto live = weak_server.lock()) live->broadcast_text(text);
  });
  // Maintenance starts after the sink is in place, so its first progress events have somewhere to
  // go. The flag is set only when start_maintenance has returned, so if it throws the destructor
  // does not stop a ticket that was never given.
  if (sync_engine_ && !maintenance_started_) {
    maintenance_ticket_ = sync_engine_->start_maintenance(progress_sink());
    maintenance_started_ = true;
  }
}

}  // namespace catalog::api
