/*
 * Joins the server, the cache, the media registries and the live sessions into one proxy.
 * Preparing a medium registers a context under its id and returns a local address whose path leads
 * a later request back to that context. Streamed routes may decline a request with an empty
 * result, which leaves the answer, errors included, to the buffered route_request. The access gate
 * is asked on both ways, before the path is looked at. stop does its work once and ends the
 * contexts before the server.
 */
#include "proxy/proxy_core.h"

#include "content/content_store.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "frame/json_writer.h"
#include "parsers/json_document.h"
#include "proxy/catalog_media_url.h"
#include "proxy/leading_number.h"
#include "proxy/vod/byte_range.h"
#include "server/intake_turn.h"

namespace vp {

namespace {

// Registered one by one although the fallback handler runs the same function: these paths must
// still reach it when a route is added under "/", as the web console does.
constexpr const char* kMediaPrefixes[] = {"/mp4/", "/movie/", "/series/", "/hls/", "/seg/", "/key/", "/sub/", "/live/"};
// Each of these is in the list above as well, because a request that stream_request declines needs
// the buffered route behind it.
constexpr const char* kStreamedPrefixes[] = {"/mp4/", "/movie/", "/series/"};


bool is_http_url(const std::string& url) {
  auto starts = [&](const char* scheme) {
    size_t n = std::char_traits<char>::length(scheme);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// An empty text means no headers, while a text that is not a JSON object gives nullopt, so callers
// can warn about it. Values that are not strings are skipped: {"A":"1","B":2} yields A alone.
std::optional<MediaContext::Headers> parse_headers(const std::string& json) {
  MediaContext::Headers headers;
  if (json.empty()) return headers;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::dom::object object;
  if (catalog::parsers::parse_json(parser, json, root) != simdjson::SUCCESS ||
      root.get_object().get(object) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  for (auto [key, value] : object) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) headers[std::string(key)] = std::string(text);
  }
  return headers;
}

// The "_HLS_..." pieces of a request's query (a low-latency player's
// blocking-reload directives), joined by "&" exactly as they came.
std::string delivery_directives(const std::string& target) {
  const size_t question = target.find('?');
  if (question == std::string::npos) return "";
  // Without a "#", find gives npos and the count stays larger than the rest, so substr takes all
  // of it. In "/v?u=x#f" the marks are at 2 and 6, and 6 - 2 - 1 leaves the 3 characters "u=x".
  std::string query = target.substr(question + 1, target.find('#', question) - question - 1);
  std::string out;
  size_t at = 0;
  // Each round takes one piece, and the last sets at to size + 1, which ends the loop.
  // "u=a&_HLS_msn=7&_HLS_part=2" yields "_HLS_msn=7&_HLS_part=2".
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(at, end - at);
    if (piece.rfind("_HLS_", 0) == 0) out += (out.empty() ? "" : "&") + piece;
    at = end + 1;
  }
  return out;
}

// A range header that cannot be parsed counts as no range, so stream_request then streams the
// whole medium.
bool has_usable_range(const HttpRequest& request) {
  auto value = request.get_header("range");
  return value && parse_range_header(*value).has_value();
}

}  // namespace

std::string PreparedMedia::to_json() const {
  catalog::json::JsonWriter w;
  w.begin_object();
  w.field_string("media_id", media_id);
  w.field_string("local_url", local_url);
  w.field_string("original_url", original_url);
  w.end_object();
  return w.take();
}

ProxyCore::ProxyCore(VodProxyConfig config)
    : config_(std::move(config)),
      cache_(config_, [this](const std::string& line) { emit_log(line); }),
      server_(std::make_shared<VodProxyServer>([this](const std::string& line) { emit_log(line); })) {
  log_.set_level(config_.log_level);
  // This proxy's live records reach this proxy's log only.
  iptv_log_->set_listener([this](const LogEntry& entry) { log_.emit_iptv(entry); });
  live_sessions_ = std::make_unique<ProxyManager>(server_, iptv_log_);
  live_sessions_->set_access_gate([this](const HttpRequest& request) { return gate(request); });
  live_sessions_->set_provider_lookup([db_path = config_.db_path](
                                          int64_t provider_id) -> std::optional<catalog::content::ProviderRecord> {
    // No database path means no catalogue: the provider is reported as unknown and no store is
    // opened.
    if (db_path.empty()) return std::nullopt;
    catalog::content::ContentStore store(db_path, catalog::content::StoreLifetime::kShortLived);
    return store.get_provider(provider_id);
  });
  live_sessions_->set_channel_lookup([db_path = config_.db_path](int64_t provider_id, int64_t channel_id) {
    return catalog_channel_url(db_path, provider_id, channel_id);
  });
}

// Covers an owner that did not call stop; after an explicit stop this call does nothing.
ProxyCore::~ProxyCore() { stop(); }

std::string ProxyCore::base_url() const {
  std::lock_guard lock(base_url_mutex_);
  return base_url_;
}

// The handlers hold this, so the core must outlive their use; stop ends the server before the core
// goes away. start calls this before it binds a port, so the routes are in place for the first
// request.
void ProxyCore::register_routes() {
  server_->set_fallback_handler([this](const HttpRequest& request) { return route_request(request); });
  for (const char* prefix : kMediaPrefixes) {
    server_->add_route(prefix, [this](const HttpRequest& request) { return route_request(request); });
  }
  for (const char* prefix : kStreamedPrefixes) {
    server_->add_stream_route(
        prefix, [this](const HttpRequest& request) { return stream_request(request); },
        IntakeHandover::after_first_bytes);
  }
  // A live path without a session: started from the catalogue and answered by it.
  server_->add_stream_route("/live/", [this](const HttpRequest& request) {
    return live_sessions_->serve_live_path(request);
  });
}

// Tries the configured port, then the fixed list, then any free port. A call while running changes
// nothing and reports success.
bool ProxyCore::start() {
  if (running_) return true;
  register_routes();
  bool bound = false;
  std::vector<uint16_t> ports;
  const int32_t chosen = config_.preferred_port;
  // Values outside 1 to 65535 count as no choice; the check comes before the cast, which would
  // turn 65537 into 1.
  if (chosen > 0 && chosen < 65536) ports.push_back(static_cast<uint16_t>(chosen));
  for (uint16_t port : kPreferredPorts) {
    // The configured port is already first in the list, so it is not tried a second time.
    if (port != chosen) ports.push_back(port);
  }
  for (uint16_t port : ports) {
    if (server_->start(port)) {
      bound = true;
      break;
    }
    emit_log("[VodProxy] Preferred port unavailable: " + std::to_string(port));
  }
  // Port 0 leaves the choice to the system. If that fails too, the core stays marked as not
  // running.
  if (!bound && !server_->start(0)) return false;
  running_ = true;
  log_.set_running(true);
  {
    std::lock_guard lock(base_url_mutex_);
    // Read back from the server because the bound port may be none of the preferred ones; locked
    // because base_url may be called from other threads.
    base_url_ = server_->base_url();
  }
  emit_log("[VodProxy] Started on " + base_url());
  return true;
}

void ProxyCore::stop() {
  // The exchange lets one caller through; a second one returns at once, even while the first is
  // still stopping things.
  if (stopped_.exchange(true)) return;
  running_ = false;
  // Contexts first: their fetches then end at once, so the server's stop
  // does not wait out a stream's upstream transfer. The second pass catches
  // a media prepared by a request that was still running.
  media_.stop_all();
  hls_.stop_all();
  live_sessions_->stop_all();
  server_->stop();
  media_.stop_all();
  hls_.stop_all();
  live_sessions_->stop_all();
  // iptv_log_ is shared with the sessions and can outlive the core, so the listener that holds
  // this must go. It goes after the last stop_all, so records of the stopping sessions still reach
  // the log.
  iptv_log_->set_listener({});
  log_.stop();
}

// Needs three pieces, which both callers check. An mp4 path finds media prepared earlier and
// nothing else; the other kinds are prepared from the catalogue on first use under an id such as
// "series_4_12". Null means not found, and std::invalid_argument means ids that cannot be read.
std::shared_ptr<MediaContext> ProxyCore::resolve_media(const std::vector<std::string>& pieces) {
  if (pieces[0] == "mp4") return media_.find(pieces[1]);
  auto provider_id = leading_int64(pieces[1]);
  auto stream_id = leading_int64(pieces[2]);
  if (!provider_id || !stream_id) throw std::invalid_argument("Invalid ID format");
  std::string media_id = pieces[0] + "_" + std::to_string(*provider_id) + "_" + std::to_string(*stream_id);
  // Looked up before the catalogue, so later requests for the same item need no database.
  if (auto context = media_.find(media_id)) return context;
  release_intake_turn();  // the catalogue's database
  std::string url = catalog_media_url(config_.db_path, pieces[0], *provider_id, *stream_id);
  if (url.empty()) return nullptr;
  // A catalogue URL that is not http or https makes this throw the same exception type as a bad
  // id, so both callers handle the two alike.
  prepare_media(media_id, url, "", 0);
  // Two first requests may both get this far; find_or_add keeps one context, and both find it
  // here.
  return media_.find(media_id);
}

void ProxyCore::set_access_gate(AccessGate gate) {
  // Held through a shared pointer so that gate can copy it cheaply and a replaced gate lives until
  // its running calls end. An empty gate is stored as null, which lets every request through.
  auto shared = gate ? std::make_shared<const AccessGate>(std::move(gate)) : nullptr;
  std::lock_guard lock(callbacks_mutex_);
  access_gate_ = std::move(shared);
}

void ProxyCore::set_static_files_control(std::weak_ptr<StaticFilesControl> control) {
  std::lock_guard lock(callbacks_mutex_);
  // Kept as a weak pointer: the core does not keep the control alive, and static_files_control
  // gives null once its owner has dropped it.
  static_files_ = std::move(control);
}

std::shared_ptr<StaticFilesControl> ProxyCore::static_files_control() const {
  std::lock_guard lock(callbacks_mutex_);
  return static_files_.lock();
}

// An empty result lets the request pass; a response is the refusal to send.
std::optional<HttpResponse> ProxyCore::gate(const HttpRequest& request) const {
  std::shared_ptr<const AccessGate> gate;
  {
    std::lock_guard lock(callbacks_mutex_);
    gate = access_gate_;
  }
  if (!gate) return std::nullopt;
  // Called without the lock, so a slow gate holds up no other request, and one that sets a new
  // gate does not deadlock.
  return (*gate)(request);
}

HttpResponse ProxyCore::route_request(const HttpRequest& request) {
  if (auto denied = gate(request)) return *denied;
  std::vector<std::string> pieces = request.split_path();
  if (pieces.empty()) return HttpResponse::not_found();
  const std::string& kind = pieces[0];
  // Streaming paths of other kinds (HLS, live sessions) are served by the
  // routes their own components register; nothing is prepared for them here.
  if (kind == "key" && pieces.size() >= 2 && !request.get_query_param("u")) {
    return HttpResponse::internal_error("Missing key URL parameter");
  }
  // Checked before the registry is asked, so a missing "u" gives this error even for an id that
  // was not prepared.
  if (kind == "hls" && pieces.size() >= 3 && pieces[2] == "variant.m3u8" && !request.get_query_param("u")) {
    return HttpResponse::internal_error("Missing variant URL parameter");
  }
  if (kind == "hls" || kind == "seg" || kind == "key" || kind == "sub") return route_hls_request(request, pieces);
  // The third piece must exist, but for mp4 it plays no part in the lookup: any name after the id
  // finds the same context.
  if (pieces.size() < 3) return HttpResponse::not_found();
  if (kind != "mp4" && kind != "movie" && kind != "series") {
    // Nothing is started for a live path here: unreadable ids give the error, readable ones
    // not_found.
    if (kind == "live" && (!leading_int64(pieces[1]) || !leading_int64(pieces[2]))) {
      return HttpResponse::internal_error("Invalid ID format");
    }
    return HttpResponse::not_found();
  }
  std::shared_ptr<MediaContext> context;
  try {
    context = resolve_media(pieces);
  } catch (const std::invalid_argument& e) {
    return HttpResponse::internal_error(e.what());
  }
  if (!context) return HttpResponse::not_found();
  return context->handle_request(request);
}

// Dispatches on the kind and the exact number of pieces, so a path with extra pieces ends in
// not_found. An id without a prepared HLS context does too.
HttpResponse ProxyCore::route_hls_request(const HttpRequest& request, const std::vector<std::string>& pieces) {
  const std::string& kind = pieces[0];
  if (pieces.size() < 2) return HttpResponse::not_found();
  std::shared_ptr<HlsMediaContext> context = hls_.find(pieces[1]);
  if (!context) return HttpResponse::not_found();
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  if (kind == "hls" && pieces.size() == 3 && pieces[2] == "master.m3u8") return context->handle_master(base);
  if (kind == "seg" && pieces.size() == 3) return context->handle_segment(pieces[2], request.get_header("range"));
  // The master list and the segments are answered above without "u"; the paths below carry their
  // upstream address in it. A key or variant path that lacks it was already answered by
  // route_request.
  std::optional<std::string> upstream = request.get_query_param("u");
  if (!upstream) return HttpResponse::not_found();
  if (kind == "hls" && pieces.size() == 3 && pieces[2] == "variant.m3u8") {
    return context->handle_variant(*upstream, base, delivery_directives(request.path));
  }
  if (kind == "key" && pieces.size() == 2) return context->handle_key(*upstream, request.get_header("range"));
  if (kind == "sub" && pieces.size() == 2) return context->handle_subtitles(*upstream, base);
  return HttpResponse::not_found();
}

std::optional<HttpStreamResponse> ProxyCore::stream_request(const HttpRequest& request) {
  // A client off this machine is checked against the passcode's store.
  if (!request.is_loopback) release_intake_turn();
  // The refusal itself is not sent from here: route_request asks the gate again and answers with
  // what it returns.
  if (gate(request)) return std::nullopt;
  bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) return std::nullopt;
  std::vector<std::string> pieces = request.split_path();
  if (pieces.size() < 3) return std::nullopt;
  std::shared_ptr<MediaContext> context;
  try {
    context = resolve_media(pieces);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // the buffered route answers with the error
  }
  if (!context) return std::nullopt;
  // A ranged answer is streamed too, so its first bytes need not wait for the chunk.
  if (has_usable_range(request)) return context->stream_range(request);
  // Reached without a usable range; the flag tells the context that this is a HEAD request.
  return context->stream_whole(head);
}

// Both checks throw before anything is registered, so a refused call leaves the cache and the
// registry as they were. The id "movie_4_12" gives the path /mp4/movie_4_12/video.mp4.
PreparedMedia ProxyCore::prepare_media(const std::string& media_id, const std::string& url,
                                       const std::string& headers_json, int32_t resume_ms) {
  emit_log("[Core] Preparing media: " + media_id + " (resume: " + std::to_string(resume_ms) + "ms)");
  if (!is_safe_media_id(media_id)) throw std::invalid_argument("Invalid media id");
  if (!is_http_url(url)) throw std::invalid_argument("Only http and https URLs can be proxied");
  PreparedMedia result{media_id, "http://127.0.0.1:" + std::to_string(port()) + "/mp4/" + media_id + "/video.mp4",
                       url};
  std::optional<MediaContext::Headers> headers = parse_headers(headers_json);
  if (!headers) {
    emit_log("[Core] Warning: Failed to parse headers JSON");
    // Unreadable headers do not fail the call: the media is prepared with none.
    headers.emplace();
  }
  cache_.register_asset(media_id, url);
  // An id prepared before keeps its context and gets the new URL and headers, so players already
  // using it stay on the same object.
  media_.find_or_add(
      media_id,
      [&] {
        return std::make_shared<MediaContext>(
            media_id, url, config_, cache_, [this](const std::string& line) { emit_log(line); }, *headers,
            [this](int32_t level) { return log_.listening(level); });
      },
      [&](MediaContext& existing) { existing.set_upstream(url, *headers); });
  return result;
}

PreparedMedia ProxyCore::prepare_hls_media(const std::string& media_id, const std::string& url,
                                           const std::string& headers_json, int32_t variant_mode) {
  emit_log("[Core] Preparing HLS media: " + media_id);
  if (!is_safe_media_id(media_id)) throw std::invalid_argument("Invalid media id");
  if (!is_http_url(url)) throw std::invalid_argument("Only http and https URLs can be proxied");
  PreparedMedia result{media_id, "http://127.0.0.1:" + std::to_string(port()) + "/hls/" + media_id + "/master.m3u8",
                       url};
  std::optional<MediaContext::Headers> headers = parse_headers(headers_json);
  if (!headers) {
    emit_log("[Core] Warning: Failed to parse headers JSON for HLS");
    headers.emplace();
  }
  // For an id already registered just new_playback runs: the context keeps the URL, headers and
  // variant mode it was made with.
  hls_.find_or_add(media_id, [&] {
    // The last member is a function, so the space left is worked out anew at each call. With a
    // limit of 1000 bytes and 1200 used it gives 0, not -200.
    HlsMediaConfig hls_config{config_.cache_dir, config_.user_agent, config_.log_level, config_.read_ahead_bytes,
                              [this] { return std::max<int64_t>(config_.global_max_bytes - cache_.used_bytes(), 0); }};
    return std::make_shared<HlsMediaContext>(
        media_id, url, std::move(hls_config), *headers, [this](const std::string& line) { emit_log(line); },
        variant_mode);
  }, [](HlsMediaContext& existing) { existing.new_playback(); });
  return result;
}

// The id may be in either registry, so both are asked; one that does not hold it has no context to
// stop.
void ProxyCore::release_media(const std::string& media_id) {
  hls_.release(media_id);
  // The cache forgets the asset under the registry's lock, so no new context for the id can be
  // registered between the removal and the forgetting. It runs even when there was no context.
  media_.release(media_id, [&] { cache_.forget_asset(media_id); });
}

void ProxyCore::set_platform_callbacks(std::shared_ptr<vyk::api::PlatformCallbacks> callbacks) {
  // Taken before the move below, which leaves callbacks null.
  uintptr_t address = reinterpret_cast<uintptr_t>(callbacks.get());
  {
    std::lock_guard lock(callbacks_mutex_);
    platform_callbacks_ = std::move(callbacks);
  }
  emit_log("[Core] set_platform_callbacks this=" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
           " callbacks=" + std::to_string(address) + " has_management_api=false");
}

// Hands out a shared copy, so a caller can go on using the callbacks after another set has been
// installed.
std::shared_ptr<vyk::api::PlatformCallbacks> ProxyCore::platform_callbacks() const {
  std::lock_guard lock(callbacks_mutex_);
  return platform_callbacks_;
}

}  // namespace vp
