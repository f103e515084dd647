#pragma once
// One HLS video-on-demand item proxied through the local server: the master
// playlist and every playlist it names are fetched on request and rewritten
// so that the player comes back to the loopback server for variants,
// renditions, subtitles, keys, initialisation sections and segments.
// Segments are always downloaded whole into the segment cache and served
// from there; a prefetch thread fills the cache ahead of the player after
// every served media playlist. Keys pass through and are never stored.
//
// Addresses handed to the player (base = "http://127.0.0.1:<port>"):
//   base/hls/<id>/variant.m3u8?u=<url>   media playlists (variants, audio,
//                                        I-frame playlists)
//   base/sub/<id>?u=<url>                subtitle playlists
//   base/key/<id>?u=<url>                keys
//   base/seg/<id>/<segment id><ext>      segments, EXT-X-MAP sections, parts
//                                        and preload hints
// Rendition reports of low-latency playlists must be relative references:
// they name the route of the reported playlist by its path from the root
// ("/hls/<id>/variant.m3u8?u=<url>", "/sub/<id>?u=<url>"), so they reach the
// proxy whichever route served the playlist that holds them. Every other
// tag's URI that the proxy does not serve is resolved to its upstream URL.
// Byte ranges in playlists (EXT-X-BYTERANGE, BYTERANGE attributes) stay as
// written: the player asks the segment address for those bytes with Range,
// and the segment, init and key routes answer a Range with 206 and
// Content-Range (416 past the end), from the cache when the whole resource
// or that exact piece is there, else by fetching only those bytes upstream
// (a piece fetched so is cached under its own name). The delivery directives
// of a blocking playlist reload ("_HLS_msn", "_HLS_part", "_HLS_skip") reach
// the upstream playlist request unchanged.
// The proxy fetches only URLs it wrote into a playlist it served: a "u" or a
// segment id it never issued is answered 404, so the loopback port is no
// open relay. Segment ids are the SHA-256 of the upstream URL (hex), opaque
// to the player and the cache's file names.
//
// Every playlist answer is checked before anything in it is fetched: one
// whose first line is not "#EXTM3U", that is empty, or whose Content-Type
// names media is refused with 502, its transfer ended after its first bytes
// (a live TS stream never ends), and none of its bytes reach the log.
// Upstream failures reach the player at once as themselves (404, 403, 410)
// or as 502/504 (upstream_failure.h). An address that answered 404, 403 or
// 410 is not asked again until the media is prepared again (`new_playback`).
//
// Ownership and threads: held by shared_ptr in the proxy core's registry;
// handlers run on server workers, several at once; at most one prefetch
// thread per context, which holds a shared reference for its pass. `stop`
// (idempotent) ends logging and prefetch and joins the prefetch thread; a
// stopped context still answers but keeps nothing it downloads. The
// configuration's budget function must stay callable while the context lives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hls/hls_playlist.h"
#include "proxy/hls/segment_cache.h"
#include "server/http_response.h"

namespace vp {

struct ByteRange;
struct HttpFetchResult;

struct HlsVariant {
  std::string uri;  // as written in the playlist, trimmed
  int64_t bandwidth = 0;
  std::string resolution;
  std::string codecs;
};

// What a context needs of the proxy's configuration, copied when it is made.
struct HlsMediaConfig {
  std::string cache_dir;   // the segment folders are made below it
  std::string user_agent;  // sent upstream when not empty
  int32_t log_level = 2;   // 2 or more: the verbose lines too
  int32_t read_ahead_bytes = 33554432;  // sets the prefetch depth (one segment a 512 KiB, 4 to 20)
  // How many bytes the segment folders may use now (what the range cache
  // leaves free of the global limit); called on server and prefetch threads.
  std::function<int64_t()> segment_budget;
};

class HlsMediaContext : public std::enable_shared_from_this<HlsMediaContext> {
 public:
  using Headers = std::map<std::string, std::string>;
  using LogSink = std::function<void(const std::string&)>;

  // variant_mode: 0 lowest, 1 middle, other highest bandwidth (the pick is
  // logged; the served master lists every variant).
  HlsMediaContext(std::string media_id, std::string master_url, HlsMediaConfig config, Headers headers, LogSink log_sink,
                  int32_t variant_mode);
  ~HlsMediaContext();
  HlsMediaContext(const HlsMediaContext&) = delete;
  HlsMediaContext& operator=(const HlsMediaContext&) = delete;

  HttpResponse handle_master(const std::string& base);
  // `directives`: the "_HLS_..." query pieces of the player's request, joined
  // by "&" as they came, appended to the upstream URL when not empty.
  HttpResponse handle_variant(const std::string& variant_url, const std::string& base,
                              const std::string& directives = "");
  HttpResponse handle_subtitles(const std::string& playlist_url, const std::string& base);
  // `range`: the player's Range header, when it sent one.
  HttpResponse handle_key(const std::string& key_url, const std::optional<std::string>& range = std::nullopt);
  // `segment_name`: an issued id, optionally followed by its media extension.
  HttpResponse handle_segment(const std::string& segment_name,
                              const std::optional<std::string>& range = std::nullopt);
  void stop();
  // A new playback of this media (it was prepared again): addresses refused
  // before are asked again.
  void new_playback();

  const std::string& media_id() const { return media_id_; }
  std::vector<HlsVariant> variants() const;
  std::vector<std::string> segment_ids() const;
  bool is_live() const;
  bool prefetch_running() const { return prefetch_running_.load(); }
  std::string segment_cache_path(const std::string& segment_id) const { return cache_.path_of(segment_id); }
  // Blocks until no prefetch pass runs (for callers that must see its end).
  void wait_for_prefetch();

 private:
  // The rewrite's fuzz target drives rewrite_master and rewrite_variant
  // directly: they are pure apart from the addresses they issue.
  friend struct HlsRewriteProbe;

  enum class PlaylistKind { Media, Subtitles };

  // One entry of the last media playlist: a resource, or a byte range of it.
  struct SegmentEntry {
    std::string id;
    std::optional<catalog::hls::HlsByteRange> range;
    // The cache name of what the entry names.
    std::string cache_name() const;
  };

  HttpResponse fetch_media_playlist(const std::string& url, const std::string& base, PlaylistKind kind,
                                    const std::string& directives = "");
  HttpResponse serve_media_playlist(const std::string& body, const std::string& url, const std::string& base,
                                    PlaylistKind kind);
  std::optional<std::string> parse_master(const std::string& body);
  std::optional<std::string> parse_variant(const std::string& body, const std::string& url, PlaylistKind kind);
  // `playlist_url`: where the master came from (empty: the master URL).
  std::string rewrite_master(const std::string& body, const std::string& base, const std::string& playlist_url = "");
  std::string rewrite_variant(const std::string& body, const std::string& url, const std::string& base);
  const HlsVariant* select_variant() const;
  std::string issue_address(const std::string& base, const std::string& route, const std::string& absolute_url);
  std::string issue_segment(const std::string& absolute_url);
  bool was_issued(const std::string& url) const;
  bool is_subtitle_playlist(const std::string& url) const;

  // `failure`, when given: the status to answer for a failed fetch (0 for a success).
  std::optional<std::vector<uint8_t>> fetch_bytes(const std::string& url, int32_t* failure = nullptr);
  // A playlist's text and the address it came from after redirects, which
  // its relative URIs resolve against; or, when upstream gave no playlist,
  // the answer for the player.
  struct FetchedText {
    std::string text;
    std::string url;
    std::optional<HttpResponse> refused;
  };
  FetchedText fetch_playlist(const std::string& url, const std::string& what);
  bool download_segment(const std::string& url, const std::string& segment_id, int32_t* failure = nullptr);
  // A Range request for `url`; `cache_id` names its cache entries (empty:
  // nothing is read from or written to the cache).
  HttpResponse serve_range(const std::string& url, const std::string& cache_id, const ByteRange& range,
                           const std::string& content_type);
  bool download_piece(const std::string& url, const std::string& segment_id, const catalog::hls::HlsByteRange& range);
  std::optional<std::vector<uint8_t>> read_cached_segment(const std::string& segment_id) const;
  void start_prefetch();
  static void prefetch_worker(std::weak_ptr<HlsMediaContext> weak, int32_t depth);
  // One upstream GET of [first, last] (last < 0: to the end; first < 0: the
  // last -first bytes), or of the whole resource when first is 0 and last
  // is kWhole; nothing without an answer.
  // `failure` as for fetch_bytes; `sink` as for HttpFetcher::fetch. An
  // address refused before is not asked: its refusal comes back as the result.
  static constexpr int64_t kWhole = -2;
  std::optional<HttpFetchResult> fetch_upstream(const std::string& url, int64_t first, int64_t last,
                                                int32_t* failure = nullptr,
                                                const std::function<bool(const HttpFetchResult&, const uint8_t*,
                                                                         size_t)>& sink = {});
  void log(const std::string& message);
  void log_verbose(const std::string& message);

  const std::string media_id_;
  const std::string master_url_;
  const HlsMediaConfig config_;
  const Headers headers_;
  LogSink log_sink_;
  const int32_t variant_mode_;
  SegmentCache cache_;
  std::atomic<bool> stopped_{false};

  mutable std::recursive_mutex mutex_;  // guards the fields down to last_segment_key_
  std::vector<HlsVariant> variants_;
  std::vector<SegmentEntry> segments_;
  bool is_live_ = false;
  std::unordered_map<std::string, std::string> segment_urls_;  // issued id -> upstream URL
  std::unordered_set<std::string> issued_urls_;                // playlists and keys handed out
  std::unordered_set<std::string> subtitle_urls_;              // the playlists among them served by /sub/
  std::unordered_set<std::string> cached_ids_;
  std::string last_segment_key_;  // cache name of the player's last segment request
  std::unordered_map<std::string, int32_t> refused_;  // upstream URL -> its lasting refusal, until new_playback

  std::mutex prefetch_mutex_;  // orders start_prefetch against stop
  std::condition_variable_any prefetch_done_;
  std::atomic<bool> prefetch_running_{false};
  std::thread prefetch_thread_;
};

}  // namespace vp
