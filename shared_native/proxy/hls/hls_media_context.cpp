#include "proxy/hls/hls_media_context.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "frame/credential_mask.h"
#include "hls/hls_playlist.h"
#include "proxy/http_fetcher.h"
#include "proxy/leading_number.h"

namespace vp {

namespace {

constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Leading blanks and a sign allowed, trailing text ignored.
bool begins_with_number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  std::strtod(begin, &end);
  return end != begin;
}


// Calls `fn(raw, trimmed, has_newline)` for each line of `body` (ending at LF).
template <typename Fn>
void for_each_line(const std::string& body, Fn&& fn) {
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    bool has_newline = end != std::string::npos;
    if (!has_newline) end = body.size();
    std::string_view raw(body.data() + start, end - start);
    fn(raw, catalog::hls::trim(raw), has_newline);
    start = end + 1;
  }
}

// Replaces the value of the URI attribute (a whole attribute name, quoted
// or not) with `value`, written quoted. Unchanged when there is none.
std::string replace_uri_attribute(std::string_view line, const std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  size_t i = colon + 1;
  while (i < line.size()) {
    size_t equals = line.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string_view name = catalog::hls::trim(line.substr(i, equals - i));
    size_t value_start = equals + 1;
    size_t value_end;
    if (value_start < line.size() && line[value_start] == '"') {
      size_t close = line.find('"', value_start + 1);
      value_end = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      value_end = std::min(line.find(',', value_start), line.size());
    }
    if (name == "URI") {
      return std::string(line.substr(0, value_start)) + "\"" + value + "\"" + std::string(line.substr(value_end));
    }
    size_t comma = line.find(',', value_end);
    if (comma == std::string_view::npos) break;
    i = comma + 1;
  }
  return std::string(line);
}

// Media extensions a segment address may carry: players (ffmpeg's HLS
// reader among them) refuse segments whose name does not fit their format.
constexpr std::string_view kSegmentExtensions[] = {".ts", ".m4s", ".mp4", ".m4v", ".m4a", ".aac", ".vtt",
                                                   ".webvtt", ".cmfv", ".cmfa", ".mp3", ".ac3", ".ec3"};

std::string segment_extension(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string ext = path.substr(dot);
  for (std::string_view known : kSegmentExtensions) {
    if (ext == known) return ext;
  }
  return "";
}

std::string content_type_for(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  auto ends = [&](std::string_view suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends(".m4s") || ends(".mp4") || ends(".m4v") || ends(".cmfv")) return "video/mp4";
  if (ends(".aac")) return "audio/aac";
  if (ends(".vtt") || ends(".webvtt")) return "text/vtt";
  return "video/mp2t";
}

bool is_known_extension(std::string_view ext) {
  for (std::string_view known : kSegmentExtensions) {
    if (ext == known) return true;
  }
  return false;
}

bool is_segment_id(const std::string& id) {
  if (id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<uint8_t> to_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

HlsMediaContext::HlsMediaContext(std::string media_id, std::string master_url, HlsMediaConfig config, Headers headers,
                                 LogSink log_sink, int32_t variant_mode)
    : media_id_(std::move(media_id)),
      master_url_(std::move(master_url)),
      config_(std::move(config)),
      headers_(std::move(headers)),
      log_sink_(std::move(log_sink)),
      variant_mode_(variant_mode),
      cache_(config_.cache_dir, master_url_, config_.segment_budget) {
  log("[HLS] Created context for " + media_id_ + " url=" + catalog::log::mask_credentials(master_url_));
}

HlsMediaContext::~HlsMediaContext() {
  stopped_ = true;
  // The last reference may be the prefetch thread's own: it cannot join
  // itself and ends on its own right after.
  std::lock_guard lock(prefetch_mutex_);
  if (prefetch_thread_.joinable()) {
    if (prefetch_thread_.get_id() == std::this_thread::get_id()) {
      prefetch_thread_.detach();
    } else {
      prefetch_thread_.join();
    }
  }
}

void HlsMediaContext::stop() {
  stopped_ = true;
  {
    std::lock_guard lock(mutex_);
    log_sink_ = nullptr;
  }
  // Taken out under the lock so no pass can start after it; joined without
  // it, since the pass takes the lock once more as it ends.
  std::thread pass;
  {
    std::lock_guard lock(prefetch_mutex_);
    if (prefetch_thread_.joinable() && prefetch_thread_.get_id() != std::this_thread::get_id()) {
      pass = std::move(prefetch_thread_);
    }
  }
  if (pass.joinable()) pass.join();
}

void HlsMediaContext::log(const std::string& message) {
  if (stopped_) return;
  LogSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = log_sink_;
  }
  if (sink) sink("[" + media_id_ + "] " + message);
}

void HlsMediaContext::log_verbose(const std::string& message) {
  if (config_.log_level >= 2) log(message);
}

std::vector<HlsVariant> HlsMediaContext::variants() const {
  std::lock_guard lock(mutex_);
  return variants_;
}

std::vector<std::string> HlsMediaContext::segment_ids() const {
  std::lock_guard lock(mutex_);
  return segment_ids_;
}

bool HlsMediaContext::is_live() const {
  std::lock_guard lock(mutex_);
  return is_live_;
}

std::optional<std::vector<uint8_t>> HlsMediaContext::fetch_bytes(const std::string& url) {
  Headers headers = headers_;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  HttpFetcher fetcher([this](const std::string& line) { log_verbose("[HTTP] " + line); });
  RetryPolicy policy{3, 100, true};
  std::optional<HttpFetchResult> result = fetcher.fetch(url, 0, -1, headers, 0, policy);
  if (!result || (result->status != 200 && result->status != 206) || result->truncated) return std::nullopt;
  return std::move(result->body);
}

std::optional<std::string> HlsMediaContext::fetch_text(const std::string& url) {
  auto bytes = fetch_bytes(url);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string HlsMediaContext::issue_address(const std::string& base, const std::string& route,
                                           const std::string& absolute_url) {
  {
    std::lock_guard lock(mutex_);
    issued_urls_.insert(absolute_url);
  }
  return base + route + url_encode(absolute_url);
}

std::string HlsMediaContext::issue_segment(const std::string& absolute_url) {
  std::string id = SegmentCache::segment_name(absolute_url);
  std::lock_guard lock(mutex_);
  segment_urls_.emplace(id, absolute_url);
  return id;
}

bool HlsMediaContext::was_issued(const std::string& url) const {
  std::lock_guard lock(mutex_);
  return issued_urls_.count(url) > 0;
}

// ---- master ----

HttpResponse HlsMediaContext::handle_master(const std::string& base) {
  log("[HLS] Fetching master playlist: " + catalog::log::mask_credentials(master_url_));
  std::optional<std::string> body = fetch_text(master_url_);
  if (!body) {
    log("[HLS] Failed to fetch master playlist");
    return HttpResponse::internal_error("Failed to fetch HLS playlist");
  }
  // A media playlist handed over as the master is served as one.
  bool has_variants = body->find("#EXT-X-STREAM-INF") != std::string::npos;
  if (!has_variants && (body->find("#EXTINF") != std::string::npos ||
                        body->find("#EXT-X-TARGETDURATION") != std::string::npos)) {
    log("[HLS] Master URL names a media playlist");
    return serve_media_playlist(*body, master_url_, base, PlaylistKind::Media);
  }
  if (auto error = parse_master(*body)) return HttpResponse::internal_error(*error);
  return HttpResponse::ok(to_bytes(rewrite_master(*body, base)), kPlaylistType);
}

std::optional<std::string> HlsMediaContext::parse_master(const std::string& body) {
  std::lock_guard lock(mutex_);
  variants_.clear();
  std::string pending;
  std::optional<std::string> error;
  for_each_line(body, [&](std::string_view, std::string_view line, bool) {
    if (line.empty() || error) return;
    if (starts_with(line, "#EXT-X-STREAM-INF:")) {
      pending = std::string(line);
    } else if (line[0] != '#' && !pending.empty()) {
      HlsVariant variant;
      variant.uri = std::string(line);
      if (auto text = catalog::hls::find_hls_attribute(pending, "BANDWIDTH")) {
        auto value = leading_int64(*text);
        if (!value) {
          error = "Invalid BANDWIDTH in HLS playlist";
          return;
        }
        variant.bandwidth = *value;
      }
      variant.resolution = catalog::hls::find_hls_attribute(pending, "RESOLUTION").value_or("");
      variant.codecs = catalog::hls::find_hls_attribute(pending, "CODECS").value_or("");
      variants_.push_back(std::move(variant));
      pending.clear();
    }
  });
  if (error) return error;
  log("[HLS] Parsed " + std::to_string(variants_.size()) + " variants");
  if (const HlsVariant* chosen = select_variant()) {
    log("[HLS] Selected variant: " + std::to_string(chosen->bandwidth) + " bps");
  }
  return std::nullopt;
}

const HlsVariant* HlsMediaContext::select_variant() const {
  if (variants_.empty()) return nullptr;
  std::vector<const HlsVariant*> sorted;
  for (const auto& variant : variants_) sorted.push_back(&variant);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HlsVariant* a, const HlsVariant* b) { return a->bandwidth < b->bandwidth; });
  if (variant_mode_ == 0) return sorted.front();
  if (variant_mode_ == 1) return sorted[sorted.size() / 2];
  return sorted.back();
}

std::string HlsMediaContext::rewrite_master(const std::string& body, const std::string& base) {
  const std::string variant_route = "/hls/" + media_id_ + "/variant.m3u8?u=";
  std::string out;
  out.reserve(body.size() * 2);
  for_each_line(body, [&](std::string_view raw, std::string_view line, bool has_newline) {
    if (line.empty() || (line[0] == '#' && !catalog::hls::find_hls_attribute(line, "URI"))) {
      out.append(raw);
      if (has_newline) out += '\n';
      return;
    }
    if (line[0] != '#') {
      out += issue_address(base, variant_route, catalog::hls::resolve_url(master_url_, std::string(line)));
    } else {
      std::string uri = catalog::hls::resolve_url(master_url_, *catalog::hls::find_hls_attribute(line, "URI"));
      std::string address;
      if (starts_with(line, "#EXT-X-MEDIA:") && catalog::hls::find_hls_attribute(line, "TYPE") == "SUBTITLES") {
        address = issue_address(base, "/sub/" + media_id_ + "?u=", uri);
      } else if (starts_with(line, "#EXT-X-SESSION-KEY:")) {
        address = issue_address(base, "/key/" + media_id_ + "?u=", uri);
      } else if (starts_with(line, "#EXT-X-MEDIA:") || starts_with(line, "#EXT-X-I-FRAME-STREAM-INF:")) {
        // Audio and video renditions, I-frame playlists: media playlists.
        address = issue_address(base, variant_route, uri);
      } else {
        // Anything else (session data) is no playlist: the player fetches
        // it upstream, resolved so that it does not point at loopback.
        address = uri;
      }
      out += replace_uri_attribute(line, address);
    }
    out += '\n';
  });
  return out;
}

// ---- media playlists ----

HttpResponse HlsMediaContext::handle_variant(const std::string& variant_url, const std::string& base) {
  return fetch_media_playlist(variant_url, base, PlaylistKind::Media);
}

HttpResponse HlsMediaContext::handle_subtitles(const std::string& playlist_url, const std::string& base) {
  return fetch_media_playlist(playlist_url, base, PlaylistKind::Subtitles);
}

HttpResponse HlsMediaContext::fetch_media_playlist(const std::string& url, const std::string& base,
                                                   PlaylistKind kind) {
  if (!was_issued(url)) return HttpResponse::not_found();
  const std::string what = kind == PlaylistKind::Media ? "variant" : "subtitle";
  log("[HLS] Fetching " + what + " playlist: " + catalog::log::mask_credentials(url));
  std::optional<std::string> body = fetch_text(url);
  if (!body) {
    log("[HLS] Failed to fetch " + what + " playlist");
    return HttpResponse::internal_error("Failed to fetch " + what + " playlist");
  }
  return serve_media_playlist(*body, url, base, kind);
}

HttpResponse HlsMediaContext::serve_media_playlist(const std::string& body, const std::string& url,
                                                   const std::string& base, PlaylistKind kind) {
  if (auto error = parse_variant(body, url, kind)) return HttpResponse::internal_error(*error);
  std::string rewritten = rewrite_variant(body, url, base);
  if (kind == PlaylistKind::Media) start_prefetch();
  return HttpResponse::ok(to_bytes(rewritten), kPlaylistType);
}

std::optional<std::string> HlsMediaContext::parse_variant(const std::string& body, const std::string& url,
                                                          PlaylistKind kind) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  bool ended = false;
  std::optional<std::string> error;
  for_each_line(body, [&](std::string_view, std::string_view line, bool) {
    if (line.empty() || error) return;
    if (starts_with(line, "#EXT-X-TARGETDURATION:")) {
      if (!begins_with_number(std::string(line.substr(22)))) error = "Invalid EXT-X-TARGETDURATION in HLS playlist";
    } else if (starts_with(line, "#EXT-X-ENDLIST")) {
      ended = true;
    } else if (starts_with(line, "#EXTINF:")) {
      std::string_view rest = line.substr(8);
      if (!begins_with_number(std::string(rest.substr(0, rest.find(','))))) error = "Invalid EXTINF in HLS playlist";
    } else if (starts_with(line, "#EXT-X-MAP:")) {
      if (auto uri = catalog::hls::find_hls_attribute(line, "URI")) {
        ids.push_back(issue_segment(catalog::hls::resolve_url(url, *uri)));
      }
    } else if (line[0] != '#') {
      ids.push_back(issue_segment(catalog::hls::resolve_url(url, std::string(line))));
    }
  });
  if (error) return error;
  if (kind == PlaylistKind::Media) {
    segment_ids_ = std::move(ids);
    is_live_ = !ended;
    log("[HLS] Parsed " + std::to_string(segment_ids_.size()) + " segments, live=" + (is_live_ ? "true" : "false"));
  }
  return std::nullopt;
}

std::string HlsMediaContext::rewrite_variant(const std::string& body, const std::string& url,
                                             const std::string& base) {
  const std::string segment_route = base + "/seg/" + media_id_ + "/";
  std::string out;
  out.reserve(body.size() * 2);
  for_each_line(body, [&](std::string_view raw, std::string_view line, bool has_newline) {
    std::optional<std::string> uri;
    bool key = starts_with(line, "#EXT-X-KEY:");
    bool map = starts_with(line, "#EXT-X-MAP:");
    if (key || map) uri = catalog::hls::find_hls_attribute(line, "URI");
    if (line.empty() || (line[0] == '#' && !uri)) {
      out.append(raw);
      if (has_newline) out += '\n';
      return;
    }
    if (key) {
      out += replace_uri_attribute(
          line, issue_address(base, "/key/" + media_id_ + "?u=", catalog::hls::resolve_url(url, *uri)));
    } else if (map) {
      std::string absolute = catalog::hls::resolve_url(url, *uri);
      out += replace_uri_attribute(line, segment_route + issue_segment(absolute) + segment_extension(absolute));
    } else {
      std::string absolute = catalog::hls::resolve_url(url, std::string(line));
      out += segment_route + issue_segment(absolute) + segment_extension(absolute);
    }
    out += '\n';
  });
  return out;
}

// ---- keys ----

HttpResponse HlsMediaContext::handle_key(const std::string& key_url) {
  if (!was_issued(key_url)) return HttpResponse::not_found();
  log_verbose("[HLS] Key request: " + catalog::log::mask_credentials(key_url));
  if (auto bytes = fetch_bytes(key_url)) return HttpResponse::ok(std::move(*bytes), "application/octet-stream");
  log("[HLS] Failed to fetch encryption key: " + catalog::log::mask_credentials(key_url));
  return HttpResponse::internal_error("Failed to fetch key");
}

// ---- segments ----

HttpResponse HlsMediaContext::handle_segment(const std::string& segment_name) {
  // "<id>" or "<id><extension>" as the rewritten playlists write it.
  std::string segment_id = segment_name.substr(0, segment_name.find('.'));
  if (segment_id.size() != segment_name.size() && !is_known_extension(segment_name.substr(segment_id.size()))) {
    return HttpResponse::not_found();
  }
  if (!is_segment_id(segment_id)) return HttpResponse::not_found();
  std::string url;
  {
    std::lock_guard lock(mutex_);
    auto it = segment_urls_.find(segment_id);
    if (it == segment_urls_.end()) return HttpResponse::not_found();
    url = it->second;
    last_segment_id_ = segment_id;
  }
  log_verbose("[HLS] Segment request: " + segment_id);
  if (auto data = read_cached_segment(segment_id)) {
    log_verbose("[HLS] Serving cached segment: " + segment_id);
    return HttpResponse::ok(std::move(*data), content_type_for(url));
  }
  if (!download_segment(url, segment_id)) {
    log("[HLS] Failed to download segment: " + segment_id);
    return HttpResponse::internal_error("Failed to download segment");
  }
  if (auto data = read_cached_segment(segment_id)) return HttpResponse::ok(std::move(*data), content_type_for(url));
  log("[HLS] Segment download succeeded but cache retrieval failed");
  return HttpResponse::internal_error("Segment cache error");
}

std::optional<std::vector<uint8_t>> HlsMediaContext::read_cached_segment(const std::string& segment_id) const {
  return cache_.read(segment_id);
}

bool HlsMediaContext::download_segment(const std::string& url, const std::string& segment_id) {
  std::optional<std::vector<uint8_t>> body = fetch_bytes(url);
  if (stopped_) return false;
  if (!body || body->empty()) {
    log("[HLS] Failed to download segment: " + catalog::log::mask_credentials(url));
    return false;
  }
  std::string error;
  if (!cache_.store(segment_id, *body, error)) {
    log("[HLS] " + error + " (" + segment_id + ")");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    cached_ids_.insert(segment_id);
  }
  log_verbose("[HLS] Cached segment: " + segment_id + " (" + std::to_string(body->size()) + " bytes)");
  return true;
}

void HlsMediaContext::start_prefetch() {
  std::lock_guard lock(prefetch_mutex_);
  if (stopped_ || prefetch_running_.exchange(true)) return;
  int32_t quotient = config_.read_ahead_bytes / 524288;
  int32_t depth = quotient < 0 ? 20 : std::clamp(quotient, 4, 20);
  // The previous pass has cleared prefetch_running_ and is ending.
  if (prefetch_thread_.joinable()) prefetch_thread_.join();
  prefetch_thread_ = std::thread(&HlsMediaContext::prefetch_worker, weak_from_this(), depth);
}

void HlsMediaContext::wait_for_prefetch() {
  std::unique_lock lock(prefetch_mutex_);
  prefetch_done_.wait(lock, [&] { return !prefetch_running_.load(); });
}

void HlsMediaContext::prefetch_worker(std::weak_ptr<HlsMediaContext> weak, int32_t depth) {
  std::shared_ptr<HlsMediaContext> self = weak.lock();
  if (!self) return;
  std::vector<std::pair<std::string, std::string>> queue;
  {
    std::lock_guard lock(self->mutex_);
    const auto& ids = self->segment_ids_;
    size_t start = 0;
    if (!self->last_segment_id_.empty()) {
      auto it = std::find(ids.begin(), ids.end(), self->last_segment_id_);
      if (it != ids.end()) start = size_t(it - ids.begin()) + 1;
    }
    for (size_t i = start; i < ids.size() && queue.size() < size_t(depth); ++i) {
      if (self->cached_ids_.count(ids[i]) || self->cache_.contains(ids[i])) continue;
      queue.emplace_back(ids[i], self->segment_urls_[ids[i]]);
    }
  }
  for (const auto& [id, url] : queue) {
    if (self->stopped_) break;
    try {
      self->download_segment(url, id);
    } catch (const std::exception& e) {
      self->log(std::string("[HLS] Prefetch ended: ") + e.what());
      break;
    }
  }
  {
    std::lock_guard lock(self->prefetch_mutex_);
    self->prefetch_running_ = false;
  }
  self->prefetch_done_.notify_all();
}

}  // namespace vp
