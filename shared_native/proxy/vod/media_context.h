#pragma once
// One prepared VOD file served through the proxy: answers the player's byte
// ranges from the range cache, fetches what is missing from upstream, and
// keeps the cache ahead of the player (read-ahead window, rewind window
// after a seek, a minimum play time buffered before answering, and one
// prefetch after the first answer).
//
// Answers: a streamed ranged request (`stream_range`) gets every byte it
// names, an open range to the end of the file, chunk after chunk as the
// cache fills (the next chunk fetched while one is sent), as a 206 with the
// true Content-Length; only max_response_bytes, when set, cuts it short. A
// request without a range is streamed whole with its full Content-Length
// (`stream_whole`). While the file's length is unknown, and in a collected
// answer (`handle_request`), a ranged answer holds at most one chunk, which
// HTTP allows. The first bytes leave as soon as they arrive from upstream,
// while their chunk is still filling (ChunkFill).
// Upstream failures: when upstream gives no bytes the player is answered at
// once with the cause (upstream_failure.h), never with an empty 200. A
// lasting refusal (403, 404, 410) is kept: nothing is asked upstream for this
// media until it is prepared again (`set_upstream`), which every playback
// start does; so a player that asks again and again after a 404 costs the
// upstream one request, not a storm.
// Other requests for a filling chunk read what is there and wait only for
// the rest, or, when their byte lies far past it, fetch the run from that
// byte to the chunk's end beside the chunk's fetch. No chunk is claimed by
// two fetches; when two of its fetches meet in one run, the one behind ends
// (or, for the chunk's own fetch, goes on with the next chunk), so bytes are
// not fetched twice beyond a piece. A chunk reaches the cache only once it
// is whole, so a cut fetch leaves no short chunk file. A fetch holds
// at most the chunk being written in memory, also when upstream ignores Range.
// The minimum play time is fetched behind the answer, never before it.
//
// Ownership: always held by shared_ptr (the core's registry, each background
// task and the prefetch worker hold references). The configuration and the
// cache belong to the proxy core, which stops every context before it goes.
//
// Threads: handle_request runs on server workers, possibly several at once.
// Lock order: prefetch lock, then the fills lock, then the cache's lock.
// stop() waits for the background work and is idempotent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proxy/vod/chunk_fill.h"
#include "proxy/vod/media_cache.h"
#include "proxy/http_fetcher.h"
#include "proxy/vod_proxy_config.h"
#include "server/http_request.h"
#include "server/http_response.h"

namespace vp {

class MediaContext : public std::enable_shared_from_this<MediaContext> {
 public:
  using LogSink = std::function<void(const std::string&)>;
  using Headers = std::map<std::string, std::string>;
  // Whether a line of a level ("[D]" lines 2, others 1) would be received;
  // lines nobody receives are not built. Empty: every line is built.
  using LogCheck = std::function<bool(int32_t level)>;

  MediaContext(std::string media_id, std::string upstream_url, const VodProxyConfig& config, MediaCache& cache,
               LogSink log_sink, Headers upstream_headers, LogCheck listening = {});
  ~MediaContext();
  MediaContext(const MediaContext&) = delete;
  MediaContext& operator=(const MediaContext&) = delete;

  // The answer to a ranged request, streamed from its first bytes on (an
  // error or a 416 as a short stream). Waits only for the first bytes. Never
  // throws.
  HttpStreamResponse stream_range(const HttpRequest& request);
  // The same answer collected whole. Never throws.
  HttpResponse handle_request(const HttpRequest& request);
  // The whole file as one 200 stream (with its length once known), for a
  // GET or HEAD without a usable Range header; a HEAD gets the head only.
  std::optional<HttpStreamResponse> stream_whole(bool head_only = false);

  // Brings the whole chunks holding [start, end] into the cache (joining
  // fetches already under way); true when every one of them is stored.
  bool fetch_range(int64_t start, int64_t end, int32_t timeout_ms);
  // A later preparation of the same id with a fresh URL (a new token): a
  // new playback, so a kept refusal is forgotten and upstream asked again.
  void set_upstream(std::string url, Headers headers);
  // The kept refusal's status (403, 404, 410), 0 for none.
  int32_t refusal() const { return refusal_.load(); }

  // From the cache's stored total, else from the head of a 1 KiB probe
  // (its bytes are not stored: they would make a short chunk).
  bool learn_total_length();
  void adopt_total_length(int64_t total);
  int64_t total_length() const { return total_length_.load(); }
  bool total_known() const { return total_known_.load(); }
  const std::string& media_id() const { return media_id_; }

  void log(const std::string& message);
  // Whether a line of `level` would reach the log: the caller builds it only then.
  bool logs(int32_t level = 1) const { return has_sink_ && !stopped_ && (!listening_ || listening_(level)); }
  void log_debug(const std::string& message);
  void log_verbose(const std::string& message);

  void start_first_request_prefetch(int64_t request_start, int64_t request_end);
  void stop();

 private:
  struct Upstream {
    std::string url;
    Headers headers;
  };
  using Fills = std::map<int64_t, std::shared_ptr<ChunkFill>>;
  struct Claim {
    Fills mine;    // made by this claim: its fetch fills them
    Fills others;  // already on their way
  };
  enum class Piece { kData, kPending, kFailed };
  struct Prepared {
    std::optional<HttpResponse> done;  // answered as it stands (errors, 416)
    bool ranged = false;
    int64_t start = 0;
    int64_t end = 0;  // inclusive
    int64_t fetch_end = 0;  // the end of what the first fetch brings (at most a chunk on)
    std::vector<uint8_t> first;
    int64_t number = 0;
  };

  Upstream upstream() const;
  // The fetch's log: none while nobody listens.
  HttpFetcher::LogSink fetch_log();
  // `streamed`: the answer may run past one chunk (to the range's end).
  Prepared prepare_answer(const HttpRequest& request, bool streamed);
  // Books a fetch's outcome: its failure (what a player is answered) and a
  // lasting refusal.
  void note_outcome(const std::optional<HttpFetchResult>& result, const HttpFetcher& fetcher);
  // The answer for a player while upstream fails; none while it does not.
  std::optional<HttpResponse> failure_answer() const;
  // Keeps the chunks after pos's own (up to `last`) coming while it is sent.
  void fetch_next_chunk(int64_t pos, int64_t last);
  // What an answer starts beyond its own bytes: the read-ahead, the buffer
  // for playback and the first request's prefetch. A streamed answer starts
  // it once its first bytes are sent, so they never wait for it.
  void look_ahead(int64_t start, int64_t end, int64_t number);
  // Bytes from pos on (up to end_exclusive, the end of pos's chunk and
  // max_bytes): from the cache, else from the fill under way, else from a
  // fetch started here.
  Piece read_piece(int64_t pos, int64_t end_exclusive, std::chrono::milliseconds wait, std::vector<uint8_t>& out,
                   int64_t max_bytes = 1024 * 1024);
  Claim claim_chunks(int64_t first, int64_t last);
  // Claims the chunks of [first, last] and fetches the claimed ones in the
  // background, from `first` on; the fill of first's chunk, or null when it
  // is stored.
  std::shared_ptr<ChunkFill> ensure_fetching(int64_t first, int64_t last);
  // Fills `mine` from upstream (from first_byte on when it lies in the first
  // of them) and stores each chunk once whole; true when all were stored.
  bool fetch_claimed(Fills mine, int32_t timeout_ms, int64_t first_byte = -1);
  std::shared_ptr<ChunkFill> claim_passing(int64_t chunk_start);
  // When pos lies far past the end of the run before it in `fill`: fetches
  // the run from pos to the chunk's end in the background, beside the
  // chunk's own fetch (which still settles the chunk).
  void fetch_own_run_if_far(const std::shared_ptr<ChunkFill>& fill, int64_t pos);
  void fetch_run(const std::shared_ptr<ChunkFill>& fill, int64_t offset);
  void finish_fill(const std::shared_ptr<ChunkFill>& fill, bool whole);
  void learn_total_from(const HttpFetchResult& head);
  void start_read_ahead(int64_t start);
  void start_background_fetch(int64_t first, int64_t last);
  void buffer_ahead(int64_t start, int64_t available_end);

  const std::string media_id_;
  const VodProxyConfig& config_;
  MediaCache& cache_;
  mutable std::mutex upstream_mutex_;
  Upstream upstream_;
  std::mutex log_mutex_;
  LogSink log_sink_;
  std::atomic<bool> has_sink_;
  const LogCheck listening_;
  std::atomic<bool> stopped_{false};
  std::atomic<int64_t> total_length_{0};
  std::atomic<bool> total_known_{false};
  std::mutex prefetch_mutex_;
  std::vector<std::future<void>> tasks_;
  std::vector<std::future<void>> fetches_;  // started for readers, beside the read-ahead tasks
  std::mutex fills_mutex_;
  Fills fills_;
  std::set<int64_t> in_flight_;
  std::thread first_request_worker_;
  std::atomic<int64_t> last_request_start_{-1};
  std::atomic<bool> seek_pending_{false};
  std::atomic<int64_t> request_count_{0};
  std::atomic<bool> first_prefetch_started_{false};
  std::atomic<int32_t> refusal_{0};  // a lasting refusal's status, until set_upstream
  std::atomic<int32_t> failure_{0};  // the last fetch's failure answer, 0 after a success
};

}  // namespace vp
