/*
 * Serves byte ranges of one media file to a player, from a chunked cache where it can and from an
 * upstream HTTP server where it must. A request becomes a checked range in prepare_answer, which
 * starts the fetch and waits for the first bytes; the rest is then read piece by piece through
 * read_piece. Whoever fetches a chunk first enters a ChunkFill in fills_ under fills_mutex_;
 * readers take bytes from it while it grows, and finish_fill moves it to the cache. Fetches and
 * read-ahead run on other threads that hold the context by shared_from_this, so it must be owned
 * by a shared_ptr. stop() raises stopped_, which the loops and fetches check, and waits for that
 * work.
 */
#include "proxy/vod/media_context.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "proxy/fetch_threads.h"
#include "proxy/http_fetcher.h"
#include "proxy/upstream_failure.h"
#include "proxy/vod/byte_range.h"
#include "server/intake_turn.h"

namespace vp {

namespace {

// The length probe asks for bytes 0-1023 and throws them away; what it is after is the file length
// in the answer's head.
constexpr int32_t kProbeBytes = 1024;
// A player waits on the probe for its first bytes: an upstream that has not
// sent 1 KiB in this time is taken as silent and the player told so.
constexpr int32_t kProbeTimeoutMs = 10000;
// Used by read-ahead only; fetches that a reader waits on pass 0 instead.
constexpr int32_t kBackgroundTimeoutMs = 30000;
// How long one read waits for a filling chunk before the server is told
// "nothing yet"; bytes that arrive sooner are handed on at once.
constexpr std::chrono::milliseconds kPieceWait{200};
constexpr const char* kContentType = "video/mp4";
// An answer's first piece is small, so its head and first bytes leave at
// once; later pieces are larger (fewer calls) but bounded, so an answer
// never copies a whole chunk before sending any of it.
constexpr int64_t kFirstPieceBytes = 16 * 1024;
// A reader whose byte lies further than this past what a filling chunk holds
// fetches its own run from that byte instead of waiting for the fill to get
// there (at 20 Mbit/s 256 KiB take about 100 ms; a fetch of its own costs one
// upstream round trip).
constexpr int64_t kOwnRunDistance = 256 * 1024;

// Bounds client text before it reaches the log: with limit 3, abcdef is written as "abc...", while
// abc stays "abc".
std::string quoted_cut(const std::string& value, size_t limit) {
  if (value.size() <= limit) return "\"" + value + "\"";
  return "\"" + value.substr(0, limit) + "...\"";
}

}  // namespace

// has_sink_ is computed from the member log_sink_, since the parameter has been moved from by
// then; log_sink_ must therefore be declared before has_sink_ in the class.
MediaContext::MediaContext(std::string media_id, std::string upstream_url, const VodProxyConfig& config,
                           MediaCache& cache, LogSink log_sink, Headers upstream_headers, LogCheck listening)
    : media_id_(std::move(media_id)),
      config_(config),
      cache_(cache),
      upstream_{std::move(upstream_url), std::move(upstream_headers)},
      log_sink_(std::move(log_sink)),
      has_sink_(static_cast<bool>(log_sink_)),
      listening_(std::move(listening)) {}

MediaContext::~MediaContext() { stop(); }

// Fetches already running keep the copy of the source they took at their start; the new one
// applies from the next fetch on.
void MediaContext::set_upstream(std::string url, Headers headers) {
  {
    std::lock_guard lock(upstream_mutex_);
    upstream_ = Upstream{std::move(url), std::move(headers)};
  }
  // Cleared after the new source is in place: a fetch let through by the zeroed refusal then
  // copies the new address and not the refused one.
  refusal_ = 0;
  failure_ = 0;
}

// Books how a fetch ended. failure_ follows the latest fetch, while refusal_ stays set until
// set_upstream and keeps new chunks from being claimed. The exchange makes several fetches refused
// with the same status log one line.
void MediaContext::note_outcome(const std::optional<HttpFetchResult>& result, const HttpFetcher& fetcher) {
  if (stopped_) return;  // a cancelled fetch says nothing about upstream
  const int32_t status = failure_status(result, fetcher.timed_out());
  failure_ = status;
  if (is_lasting_refusal(status) && refusal_.exchange(status) != status) {
    log("[Media] Upstream answered " + std::to_string(status) + ": not asked again until the media is prepared again");
  }
}

// A lasting refusal outranks the latest failure. Zero in both means upstream has nothing against
// it, and the caller picks its own answer.
std::optional<HttpResponse> MediaContext::failure_answer() const {
  const int32_t refused = refusal_;
  const int32_t status = refused ? refused : failure_.load();
  if (status == 0) return std::nullopt;
  return failure_response(status);
}

// Returns a copy taken under the lock, so a fetch works with an address and headers that belong
// together even if set_upstream runs meanwhile.
MediaContext::Upstream MediaContext::upstream() const {
  std::lock_guard lock(upstream_mutex_);
  return upstream_;
}

// The sink is copied under the lock and called outside it, so a slow sink, or one that logs
// through this context again, does not block on log_mutex_.
void MediaContext::log(const std::string& message) {
  if (stopped_) return;
  LogSink sink;
  {
    std::lock_guard lock(log_mutex_);
    sink = log_sink_;
  }
  if (sink) sink("[" + media_id_ + "] " + message);
}

// Needs no stopped_ test of its own: stop() empties the sink, and an empty sink ends the call.
void MediaContext::log_debug(const std::string& message) {
  LogSink sink;
  {
    std::lock_guard lock(log_mutex_);
    sink = log_sink_;
  }
  if (sink) sink("[D][" + media_id_ + "] " + message);
}

void MediaContext::log_verbose(const std::string& message) {
  if (config_.log_level > 1) log_debug(message);
}

// The returned sink captures a bare this, so a fetcher that uses it must not outlive the context;
// the fetchers here are locals of member functions.
HttpFetcher::LogSink MediaContext::fetch_log() {
  if (!logs()) return {};
  return [this](const std::string& line) { log(line); };
}

// The length is written before the flag, because readers test total_known_ without a lock and then
// use total_length_ at once.
void MediaContext::adopt_total_length(int64_t total) {
  total_length_ = total;
  total_known_ = true;
}

// Content-Length counts as the file length only on a 200. On a 206 it is the size of the part: the
// probe's own answer would otherwise make a large file 1024 bytes long. Once a length is known,
// later answers do not change it.
void MediaContext::learn_total_from(const HttpFetchResult& head) {
  if (total_known_ || (head.status != 200 && head.status != 206)) return;
  int64_t learned = head.total_length > 0                                ? head.total_length
                    : (head.status == 200 && head.content_length > 0) ? head.content_length
                                                                      : 0;
  if (learned <= 0) return;
  adopt_total_length(learned);
  cache_.set_total_length(media_id_, learned);
  log("[Media] Learned total length from upstream: " + std::to_string(learned));
}

// Tries the cheapest source first: the value in memory, the one stored with the cache, then a
// blocking probe of upstream. False means the length is still unknown, and callers must cope with
// that.
bool MediaContext::learn_total_length() {
  if (total_known_) return true;
  if (auto stored = cache_.get_total_length(media_id_); stored && *stored > 0) {
    adopt_total_length(*stored);
    log("[Media] Loaded total length from cache: " + std::to_string(*stored));
    return true;
  }
  if (stopped_ || refusal_) return false;
  // Given up before the probe, which may wait on the network for seconds.
  release_intake_turn();
  Upstream source = upstream();
  Headers headers = source.headers;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  RetryPolicy policy{config_.max_http_retries, config_.http_retry_backoff_ms, config_.retry_on_410_gone, false};
  size_t got = 0;
  // Ends the transfer after 1024 bytes, which matters when upstream ignores Range and starts
  // sending the whole file.
  auto sink = [&](const HttpFetchResult&, const uint8_t*, size_t size) {
    got += size;
    return got < size_t(kProbeBytes) && !stopped_;
  };
  HttpFetcher fetcher(fetch_log(), [this] { return stopped_.load(); });
  std::optional<HttpFetchResult> result =
      fetcher.fetch(source.url, 0, kProbeBytes - 1, headers, kProbeTimeoutMs, policy, sink);
  note_outcome(result, fetcher);
  if (result) learn_total_from(*result);
  return total_known_;
}

// Sorts the chunks touching [first, last] by who brings them: mine holds new fills, others holds
// fills already running, and chunks whole in the cache appear in neither. With 1000-byte chunks,
// 2500-4200 covers the chunks at 2000, 3000 and 4000. The caller must see that each fill in mine
// is finished, or its readers wait for nothing. The claim is empty for a bad range, after stop()
// and after a lasting refusal.
MediaContext::Claim MediaContext::claim_chunks(int64_t first, int64_t last) {
  Claim claim;
  if (stopped_ || refusal_ || first < 0 || last < first) return claim;
  const int64_t chunk = config_.chunk_size;
  const int64_t total = total_known_ ? total_length_.load() : -1;
  // Lookup, cache check and insert share one lock, so two callers cannot both claim a chunk. As
  // finish_fill stores a chunk before taking it from the table, a finished one is not missed here
  // either.
  auto lock = lock_handing_on(fills_mutex_);
  for (int64_t c = first - first % chunk; c <= last && (total < 0 || c < total); c += chunk) {
    auto it = fills_.find(c);
    if (it != fills_.end()) {
      claim.others[c] = it->second;
    } else if (!cache_.has_whole_chunk(media_id_, c)) {
      auto fill = std::make_shared<ChunkFill>(c, chunk);
      fills_[c] = fill;
      claim.mine[c] = fill;
    }
  }
  return claim;
}

// A chunk that an upstream ignoring Range sends on the way to the bytes
// asked for: kept when nobody has it or fetches it.
std::shared_ptr<ChunkFill> MediaContext::claim_passing(int64_t chunk_start) {
  std::lock_guard lock(fills_mutex_);
  // With null the caller lets the bytes go by unstored.
  if (stopped_ || fills_.count(chunk_start) || cache_.has_whole_chunk(media_id_, chunk_start)) return nullptr;
  auto fill = std::make_shared<ChunkFill>(chunk_start, config_.chunk_size);
  fills_[chunk_start] = fill;
  return fill;
}

// Ends a fill as stored or failed. Called by the chunk's own fetch and by a helper run, whichever
// completes it.
void MediaContext::finish_fill(const std::shared_ptr<ChunkFill>& fill, bool whole) {
  // Two fetches may write one chunk; the chunk is stored and ended once.
  if (!fill->take_completion()) return;
  // Stored before it leaves the table, so a reader finds it in one or the
  // other; out of the table before its readers wake, so a reader that moves
  // on after a failure starts a fresh fetch instead of meeting this one.
  if (whole) cache_.store_chunk(media_id_, fill->start(), fill->data(), size_t(fill->head_end()));
  {
    std::lock_guard lock(fills_mutex_);
    auto it = fills_.find(fill->start());
    // Compares the pointer too, so that another fill under the same start is left alone.
    if (it != fills_.end() && it->second == fill) fills_.erase(it);
  }
  fill->finish(whole ? ChunkFill::State::kStored : ChunkFill::State::kFailed);
}

// Brings the claimed chunks with one request over their whole span where possible, and settles
// each of them before it returns. Chunks inside the span that others fetch are read past without
// being stored. mine is taken by value because finished chunks are erased from it as the bytes
// come in. True means each claimed chunk reached the cache.
bool MediaContext::fetch_claimed(Fills mine, int32_t timeout_ms, int64_t first_byte) {
  if (mine.empty()) return true;
  const int64_t chunk = config_.chunk_size;
  const int64_t from = mine.begin()->first;
  int64_t to = mine.rbegin()->first + chunk - 1;
  if (total_known_) to = std::min(to, total_length_.load() - 1);
  // A seek into the first chunk is fetched from the seeked byte on; the bytes
  // before it follow in a second request.
  const int64_t begin = first_byte > from && first_byte < from + chunk && first_byte <= to ? first_byte : from;

  Upstream source = upstream();
  Headers headers = source.headers;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  RetryPolicy policy{config_.max_http_retries, config_.http_retry_backoff_ms, config_.retry_on_410_gone};
  // Asks for the length anew on each call, since the first answer may reveal it mid-transfer. In a
  // file of 2500 bytes the chunk at 2000 ends at 2500 and is complete with 500 bytes.
  auto chunk_end = [&](int64_t c) {
    return total_known_ ? std::min(c + chunk, total_length_.load()) : c + chunk;
  };
  // Chunks before the span that are picked up when upstream starts earlier than asked.
  Fills passing;

  // One upstream request for [req_from, req_to]; true when it ended cleanly.
  int64_t resume_at = -1;  // where a transfer that left a chunk to another fetch goes on
  auto transfer = [&](int64_t req_from, int64_t req_to) {
    resume_at = -1;
    if (logs()) log("[Media] Fetching from upstream: " + std::to_string(req_from) + "-" + std::to_string(req_to));
    int64_t position = -1;
    auto sink = [&](const HttpFetchResult& head, const uint8_t* data, size_t size) {
      if (stopped_) return false;
      if (head.status != 200 && head.status != 206) return true;  // an error page: not media bytes
      if (position < 0) {
        // Where the body really starts: the range start the answer names; otherwise 0 for a 200,
        // which carries the whole file, or the requested byte for a 206.
        position = head.range_start >= 0 ? head.range_start : (head.status == 200 ? 0 : req_from);
        learn_total_from(head);
        if (position != req_from) log("[Media] Storing bytes to cache starting at " + std::to_string(position));
      }
      while (size > 0) {
        if (position > req_to) return false;
        int64_t c = position - position % chunk;
        // Cuts a network block at the chunk border: 50 bytes at position 990 with 1000-byte chunks
        // give 10 to the chunk at 0 and 40 to the next.
        size_t take = size_t(std::min<int64_t>(int64_t(size), c + chunk - position));
        std::shared_ptr<ChunkFill> fill;
        if (auto it = mine.find(c); it != mine.end()) {
          fill = it->second;
        } else if (auto it = passing.find(c); it != passing.end()) {
          fill = it->second;
        } else if (c < from && position == c) {
          // Tried only at a chunk's first byte, so a chunk kept in passing has no hole at its
          // front.
          fill = claim_passing(c);
          if (fill) passing[c] = fill;
        }
        if (fill) {
          // Read before the erase below. When a helper's bytes complete the chunk, mine no longer
          // names it, but the jump to the next chunk still has to know it was claimed.
          const bool claimed = mine.count(c) > 0;
          size_t fresh = fill->write_at(position - c, data, take);
          if (fill->holds(chunk_end(c) - c)) {
            finish_fill(fill, true);
            mine.erase(c);
            passing.erase(c);
          }
          if (fresh == 0 && claimed && position + int64_t(take) < chunk_end(c)) {
            // A reader's own fetch is ahead in this chunk (or completed it):
            // leave the rest of it to that fetch and go on with the next
            // chunk in a new request.
            resume_at = chunk_end(c);
            return false;
          }
        }
        position += int64_t(take);
        data += take;
        size -= take;
      }
      return true;
    };
    HttpFetcher fetcher(fetch_log(), [this] { return stopped_.load(); });
    std::optional<HttpFetchResult> result =
        fetcher.fetch(source.url, req_from, req_to, headers, timeout_ms, policy, sink);
    const bool media = result && (result->status == 200 || result->status == 206);
    note_outcome(result, fetcher);
    if (media) learn_total_from(*result);
    if (!result) log("[Media] Upstream fetch failed");
    if (result && !media) log("[Media] Upstream returned status " + std::to_string(result->status));
    // A transfer broken off on purpose at resume_at counts as clean, although its body was not
    // read to the end.
    return media && (!result->truncated || resume_at >= 0) && !stopped_;
  };

  // Goes on behind each chunk that another fetch has taken over. For 2000-4999 with a reader's run
  // already holding bytes from 2600 on, this stores 2000-2599, stops at the first block with
  // nothing new, and asks again for 3000-4999.
  bool clean = transfer(begin, to);
  while (clean && resume_at >= 0 && resume_at <= to && !stopped_) clean = transfer(resume_at, to);
  if (begin > from && !stopped_) {
    auto first = mine.find(from);
    // The front may be there already, for instance when upstream ignored Range and sent it on the
    // way; otherwise only the part from head_end() on is asked for.
    if (first != mine.end() && first->second->head_end() < begin - from) {
      // The transfer stands before the && so that the front is fetched even when the main request
      // failed.
      clean = transfer(from + first->second->head_end(), begin - 1) && clean;
    }
  }
  // What is left is whole only where a clean answer reached the end of the file.
  bool all_stored = true;
  // Ends what the transfers left open, so that no reader stays waiting on it. Only claimed chunks
  // count towards the result; losing one picked up in passing costs the caller nothing.
  auto settle = [&](Fills& fills, bool counted) {
    for (auto& [c, fill] : fills) {
      // A helper run may still be writing into this fill, so its state can be judged only after
      // the helpers are done.
      fill->wait_for_helpers();
      if (fill->state() == ChunkFill::State::kStored) continue;  // a helper completed it
      // Catches a last chunk whose end was not known while its bytes came in: with 2500 bytes in
      // total, the chunk at 2000 needs 500.
      bool whole = clean && total_known_ && fill->holds(total_length_.load() - c);
      if (!whole && counted) all_stored = false;
      if (!whole && fill->head_end() > 0) log("[Media] Dropped incomplete chunk at " + std::to_string(c));
      finish_fill(fill, whole);
    }
  };
  settle(mine, true);
  settle(passing, false);
  return all_stored && !stopped_;
}

// Blocks until the chunks touching the range are settled, those fetched by others included; true
// only if they were all stored.
bool MediaContext::fetch_range(int64_t start, int64_t end, int32_t timeout_ms) {
  if (stopped_ || start < 0 || end < start) return false;
  Claim claim = claim_chunks(start, end);
  // Own chunks come first, then the wait for others. Two callers with crossing claims would
  // otherwise wait for each other without either fetching.
  bool ok = fetch_claimed(std::move(claim.mine), timeout_ms);
  // The wait stands before "&& ok", so each fill is waited for even after one has failed.
  for (auto& [c, fill] : claim.others) ok = fill->wait_done() == ChunkFill::State::kStored && ok;
  return ok && !stopped_;
}

// Starts whatever is missing in [first, last] without waiting for it. Returns the fill of the
// chunk that holds first, or null when that chunk needs none or none may be started.
std::shared_ptr<ChunkFill> MediaContext::ensure_fetching(int64_t first, int64_t last) {
  Claim claim = claim_chunks(first, last);
  const int64_t at = first - first % config_.chunk_size;
  std::shared_ptr<ChunkFill> wanted;
  if (auto it = claim.mine.find(at); it != claim.mine.end()) {
    wanted = it->second;
    // Reserved before the fetch starts, so a reader of the same byte meets
    // this fetch instead of starting another.
    if (first > at) wanted->claim_tail(first - at);
  }
  if (auto it = claim.others.find(at); it != claim.others.end()) {
    wanted = it->second;
    fetch_own_run_if_far(wanted, first);
  }
  if (claim.mine.empty()) return wanted;
  release_intake_turn();  // a fetch starts; its reader will wait
  auto self = shared_from_this();
  std::lock_guard lock(prefetch_mutex_);
  // Tested under prefetch_mutex_, the lock under which stop() collects the futures: a fetch is
  // either in the list stop() waits for or is not started.
  if (stopped_) {
    // These fills are in the table already and nobody will fetch them now; failing them wakes any
    // reader that has met them.
    for (auto& [c, fill] : claim.mine) finish_fill(fill, false);
    return wanted;
  }
  // Drops futures that are done, polled with a zero wait, so the list does not grow with the
  // length of playback.
  std::erase_if(fetches_, [](std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  fetches_.push_back(FetchThreads::shared().run([self, first, mine = std::move(claim.mine)]() mutable {
    self->fetch_claimed(std::move(mine), 0, first);
  }));
  return wanted;
}

// Starts a helper fetch into a chunk that someone else is filling, when pos lies too far ahead of
// the bytes it holds.
void MediaContext::fetch_own_run_if_far(const std::shared_ptr<ChunkFill>& fill, int64_t pos) {
  const int64_t offset = pos - fill->start();
  // Small chunks get a smaller limit: 128 KiB for a chunk of 512 KiB, and the full 256 KiB from 1
  // MiB on.
  const int64_t distance = std::min<int64_t>(kOwnRunDistance, config_.chunk_size / 4);
  // After a successful claim_run each way out must reach helper_done() once, because the chunk's
  // own fetch waits for its helpers before it settles.
  if (!fill->claim_run(offset, distance)) return;
  auto self = shared_from_this();
  std::lock_guard lock(prefetch_mutex_);
  if (stopped_) {
    fill->helper_done();
    return;
  }
  std::erase_if(fetches_, [](std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  try {
    fetches_.push_back(FetchThreads::shared().run([self, fill, offset] { self->fetch_run(fill, offset); }));
  } catch (...) {
    fill->helper_done();  // no thread for it: the chunk's own fetch brings the run
  }
}

// Fetches one chunk from offset to its end in a single request and writes into a fill owned by
// another fetch. Whichever of the two closes the last gap finishes the chunk.
void MediaContext::fetch_run(const std::shared_ptr<ChunkFill>& fill, int64_t offset) {
  // Signs the helper off on each way out, early returns and exceptions included.
  struct Done {
    ChunkFill& fill;
    ~Done() { fill.helper_done(); }
  } done{*fill};
  const int64_t c = fill->start();
  int64_t end = c + config_.chunk_size;
  if (total_known_) end = std::min(end, total_length_.load());
  const int64_t from = c + offset;
  if (from >= end || stopped_ || refusal_) return;
  Upstream source = upstream();
  Headers headers = source.headers;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  // No retries: the chunk's own fetch brings the bytes unless this run was
  // ahead of it; then a cut run drops the chunk and the next reader fetches it anew.
  RetryPolicy policy{0, config_.http_retry_backoff_ms, config_.retry_on_410_gone};
  if (logs()) log("[Media] Fetching run from upstream: " + std::to_string(from) + "-" + std::to_string(end - 1));
  int64_t position = -1;
  auto sink = [&](const HttpFetchResult& head, const uint8_t* data, size_t size) {
    if (stopped_ || head.status != 206) return false;  // not the range asked for
    if (position < 0) {
      position = head.range_start;
      learn_total_from(head);
      // An answer that starts elsewhere is dropped, as the chunk's own fetch deals with shifted
      // answers.
      if (position != from) return false;
    }
    size_t take = size_t(std::min<int64_t>(int64_t(size), end - position));
    size_t fresh = take > 0 ? fill->write_at(position - c, data, take) : 0;
    position += int64_t(take);
    if (fill->holds(end - c)) {
      // Happens before the helper signs off, so the waiting owner finds the chunk stored and does
      // not judge it again.
      finish_fill(fill, true);
      return false;
    }
    // Nothing new: the chunk's own fetch has overtaken this one.
    return fresh > 0 && position < end;
  };
  HttpFetcher fetcher(fetch_log(),
                      [this, fill] { return stopped_.load() || fill->state() != ChunkFill::State::kFilling; });
  // Without a result the run was only cut short (its chunk settled, the
  // context stopped); an answer is booked like any other fetch's.
  if (std::optional<HttpFetchResult> result = fetcher.fetch(source.url, from, end - 1, headers, 0, policy, sink)) {
    note_outcome(result, fetcher);
  }
}

// Appends the next bytes from pos to out. kData means something was added, kPending that nothing
// came within wait and the caller may ask again, kFailed that this position cannot be served. One
// call stays inside one chunk: with 1000-byte chunks, pos 2900 and end 5000 it yields at most 100
// bytes.
MediaContext::Piece MediaContext::read_piece(int64_t pos, int64_t end_exclusive, std::chrono::milliseconds wait,
                                             std::vector<uint8_t>& out, int64_t max_bytes) {
  const int64_t chunk = config_.chunk_size;
  const int64_t chunk_start = pos - pos % chunk;
  const int64_t limit = std::min({end_exclusive, chunk_start + chunk, pos + std::max<int64_t>(max_bytes, 1)});
  if (pos < 0 || pos >= limit) return Piece::kFailed;
  // A few turns: a chunk may be evicted, or its fill end, between a look and a read.
  for (int turn = 0; turn < 3 && !stopped_; ++turn) {
    std::shared_ptr<ChunkFill> fill;
    bool stored = false;
    {
      // Looks in the table first and then in the cache under one lock, matching the order in
      // finish_fill; a chunk on its way from one to the other is found.
      auto lock = lock_handing_on(fills_mutex_);
      auto it = fills_.find(chunk_start);
      if (it != fills_.end()) {
        fill = it->second;
      } else {
        stored = cache_.has_whole_chunk(media_id_, chunk_start);
      }
    }
    if (stored) {
      // The chunk can be evicted after the look above. An empty result leads to another turn,
      // which then fetches it.
      auto data = cache_.get_range(media_id_, pos, limit);
      if (data && !data->empty()) {
        if (out.empty()) {
          out = std::move(*data);
        } else {
          out.insert(out.end(), data->begin(), data->end());
        }
        return Piece::kData;
      }
      continue;
    }
    // Not on the disk: the bytes come from a fetch, perhaps after a wait.
    release_intake_turn();
    if (fill) {
      fetch_own_run_if_far(fill, pos);
    } else {
      fill = ensure_fetching(pos, limit - 1);
    }
    // Null can mean that the chunk was stored since the look above, so look again; after a refusal
    // the turns simply run out.
    if (!fill) continue;
    // New bytes are checked before the state, so what a failed fill still held at this position is
    // handed on.
    size_t before = out.size();
    ChunkFill::State state = fill->read(pos - chunk_start, limit - pos, wait, out);
    if (out.size() > before) return Piece::kData;
    if (state == ChunkFill::State::kFilling) return Piece::kPending;
    return Piece::kFailed;
  }
  return Piece::kFailed;
}

// Turns a request into fixed bounds plus its first bytes. If done is set it is the complete
// answer, an error, and the other fields must not be used. Otherwise start and end are inclusive
// and first holds up to 16 KiB from start.
MediaContext::Prepared MediaContext::prepare_answer(const HttpRequest& request, bool streamed) {
  Prepared prepared;
  int64_t n = ++request_count_;
  prepared.number = n;
  std::string range_text = request.get_header("range").value_or("");
  std::optional<ByteRange> parsed = range_text.empty() ? std::nullopt : parse_range_header(range_text);
  // A missing Range and one that does not parse are treated alike: the answer is a 200, not a 206.
  const bool ranged = parsed.has_value();
  const ByteRange range = parsed.value_or(ByteRange{});
  if (config_.log_level >= 2 && logs(2)) {
    log_debug("[Req] id=" + std::to_string(n) + " method=" + request.method + " path=" + request.path +
              " range=" + quoted_cut(range_text, 120));
  }
  int64_t start = range.start;
  int64_t end = range.has_end ? range.end : -1;
  if (logs()) log("[Media] Request: " + std::to_string(start) + "-" + (range.has_end ? std::to_string(end) : ""));
  learn_total_length();

  const int64_t chunk = config_.chunk_size;
  // Fixed here for the rest of the method: a length learned later by the fetch below does not lift
  // the one-chunk limit of this answer.
  const bool whole = streamed && total_known_;
  if (range.suffix) {
    // A suffix range carries its length as a negative start. The last 500 of 2000 bytes become
    // 1500-1999, and a suffix longer than the file starts at 0.
    int64_t length = -start;
    if (length <= 0) {
      prepared.done = HttpResponse::range_not_satisfiable(total_known_ ? total_length_.load() : 0);
      return prepared;
    }
    if (!learn_total_length() || total_length_ <= 0) {
      prepared.done = failure_answer().value_or(HttpResponse::range_not_satisfiable(0));
      return prepared;
    }
    start = std::max<int64_t>(total_length_ - length, 0);
    end = total_length_ - 1;
  } else {
    // A streamed answer of a file of known length runs to the range's end,
    // reading one piece at a time. Any other answer holds at most a chunk:
    // a short 206 is legal and the player asks again, so memory stays
    // bounded whatever the range names (and no sum of its numbers overflows).
    std::optional<int64_t> last = bounded_last_byte(range, whole ? kMaxRangePosition : chunk);
    if (!last) {
      log("[Media] Invalid range " + quoted_cut(range_text, 120));
      prepared.done = HttpResponse::range_not_satisfiable(total_known_ ? total_length_.load() : 0);
      return prepared;
    }
    end = *last;
  }
  // Suffix ranges skip the limit above and get it here: with 1000-byte chunks, 1500-4999 becomes
  // 1500-2499.
  if (!whole && end - start >= chunk) end = start + chunk - 1;
  // Compares with end - start instead of a length, which would need a + 1. With a limit of 100,
  // 0-99 stays as it is and 0-100 is cut to 0-99.
  if (config_.max_response_bytes > 0 && config_.max_response_bytes <= end - start) {
    end = start + config_.max_response_bytes - 1;
  }
  int64_t total = total_length_;
  if (total_known_) {
    end = std::min(end, total - 1);
    if (total > 0 && (start < 0 || start >= total)) {
      log("[Media] Invalid range start " + std::to_string(start) + " for total_length=" + std::to_string(total));
      prepared.done = HttpResponse::range_not_satisfiable(total);
      return prepared;
    }
  }
  if (end < start) {
    log("[Media] Invalid range " + std::to_string(start) + "-" + std::to_string(end) +
        " for total_length=" + std::to_string(total));
    prepared.done = HttpResponse::range_not_satisfiable(total_known_ ? total : 0);
    return prepared;
  }

  // A jump of more than two chunks in either direction from the last request's start counts as a
  // seek: with 1000-byte chunks, 5000 to 7000 does not and 5000 to 7001 does. start_read_ahead
  // consumes the flag.
  int64_t previous = last_request_start_.exchange(start);
  if (previous < 0) {
    seek_pending_ = false;
  } else if (std::abs(start - previous) > 2 * chunk) {
    seek_pending_ = true;
    cache_.set_seek_position(media_id_, start);
    if (logs()) log("[Media] Detected seek: " + std::to_string(previous) + " -> " + std::to_string(start));
  } else {
    seek_pending_ = false;
  }

  // With no length and a failure on record, the answer is given now and not after another fetch.
  if (!total_known_) {
    if (auto failed = failure_answer()) {
      log("[Media] Returning " + std::to_string(failed->status) + ": upstream gave nothing");
      prepared.done = std::move(*failed);
      return prepared;
    }
  }
  // Both chunks an unaligned first chunk's worth touches come in one
  // upstream request; the rest follows while the answer is sent.
  prepared.fetch_end = std::min(end, start + chunk - 1);
  ensure_fetching(start, prepared.fetch_end);
  Piece piece = Piece::kPending;
  // Has no deadline of its own: it ends when bytes arrive, when the fill fails or when the context
  // stops.
  while (piece == Piece::kPending && !stopped_) {
    piece = read_piece(start, end + 1, kPieceWait, prepared.first, kFirstPieceBytes);
  }
  if (piece != Piece::kData) {
    if (auto failed = failure_answer()) {
      log("[Media] Returning " + std::to_string(failed->status) + ": upstream gave nothing");
      prepared.done = std::move(*failed);
      return prepared;
    }
    log("[Media] Returning 500 error - no data available");
    prepared.done = HttpResponse::internal_error("Failed to fetch data");
    return prepared;
  }
  // The fetch may have revealed the length only now, so the end is cut to it before any header is
  // built from it.
  if (total_known_) end = std::min(end, total_length_.load() - 1);
  prepared.fetch_end = std::min(prepared.fetch_end, end);
  prepared.ranged = ranged;
  prepared.start = start;
  prepared.end = end;
  return prepared;
}

// Called once the first bytes are in hand, so that read-ahead does not compete with them.
void MediaContext::look_ahead(int64_t start, int64_t end, int64_t number) {
  if (stopped_) return;
  start_read_ahead(start);
  buffer_ahead(start, end + 1);
  if (config_.enable_first_request_prefetch && number == 1) start_first_request_prefetch(start, end);
}

// Collects the answer in memory, which prepare_answer has limited to one chunk. A read that fails
// midway shortens the answer instead of turning it into an error.
HttpResponse MediaContext::handle_request(const HttpRequest& request) {
  if (stopped_) return HttpResponse::internal_error("Context stopped");
  try {
    Prepared prepared = prepare_answer(request, false);
    if (prepared.done) return std::move(*prepared.done);
    look_ahead(prepared.start, prepared.end, prepared.number);
    std::vector<uint8_t> body = std::move(prepared.first);
    while (!stopped_) {
      int64_t pos = prepared.start + int64_t(body.size());
      if (pos > prepared.end) break;
      Piece piece = read_piece(pos, prepared.end + 1, kPieceWait, body);
      if (piece == Piece::kFailed) break;
    }
    // Taken from the bytes really collected: 300 bytes from 1000 on are reported as 1000-1299,
    // whatever was planned.
    int64_t last = prepared.start + int64_t(body.size()) - 1;
    return prepared.ranged
               ? HttpResponse::partial_content(std::move(body), prepared.start, last, total_length_, kContentType)
               : HttpResponse::ok(std::move(body), kContentType);
  } catch (const std::exception& e) {
    log(std::string("[Media] ERROR: Exception in handle_request: ") + e.what());
    return HttpResponse::internal_error("Internal server error");
  } catch (...) {
    log("[Media] ERROR: Unknown exception in handle_request");
    return HttpResponse::internal_error("Unknown internal error");
  }
}

namespace {

HttpStreamResponse as_stream(HttpResponse answer) {
  HttpStreamResponse stream;
  stream.status = answer.status;
  stream.reason = answer.reason;
  for (auto& [name, value] : answer.headers) stream.headers[name] = value;
  auto body = std::make_shared<std::vector<uint8_t>>(std::move(answer.body));
  // The first call hands over the whole body and leaves an empty vector behind, so the next call
  // returns nothing and the stream ends.
  stream.data_provider = [body](bool*) { return std::exchange(*body, {}); };
  return stream;
}

}  // namespace

// Sends the head and first bytes at once and lets the server pull the rest through data_provider.
// The head commits to a length, so this way is taken only when the file length is known.
HttpStreamResponse MediaContext::stream_range(const HttpRequest& request) {
  if (stopped_) return as_stream(HttpResponse::internal_error("Context stopped"));
  try {
    Prepared prepared = prepare_answer(request, true);
    if (prepared.done) return as_stream(std::move(*prepared.done));
    if (!total_known_) {
      // Without the file's length the answer's end is a guess: collect it
      // whole so its headers tell the truth.
      look_ahead(prepared.start, prepared.end, prepared.number);
      std::vector<uint8_t> body = std::move(prepared.first);
      while (!stopped_ && prepared.start + int64_t(body.size()) <= prepared.end &&
             read_piece(prepared.start + int64_t(body.size()), prepared.end + 1, kPieceWait, body) != Piece::kFailed) {
      }
      int64_t last = prepared.start + int64_t(body.size()) - 1;
      return as_stream(prepared.ranged ? HttpResponse::partial_content(std::move(body), prepared.start, last, 0,
                                                                       kContentType)
                                       : HttpResponse::ok(std::move(body), kContentType));
    }
    HttpResponse head = prepared.ranged
                            ? HttpResponse::partial_content({}, prepared.start, prepared.end, total_length_, kContentType)
                            : HttpResponse::ok({}, kContentType);
    // Set from the range, because the body handed to the head above is empty: 1000-1999 announces
    // 1000 bytes.
    head.headers["Content-Length"] = std::to_string(prepared.end - prepared.start + 1);
    HttpStreamResponse stream = as_stream(std::move(head));
    if (request.method == "HEAD") {
      look_ahead(prepared.start, prepared.fetch_end, prepared.number);
      return stream;
    }
    // Carries one answer's progress from one provider call to the next, after this method has
    // returned.
    struct State {
      int64_t position;
      int64_t end_exclusive;
      int64_t start;
      int64_t fetch_end;
      int64_t number;
      bool looked_ahead;
      int64_t chunk_seen;
    };
    // Reads the size of prepared.first, so it must come before the move below.
    auto state = std::make_shared<State>(State{prepared.start + int64_t(prepared.first.size()), prepared.end + 1,
                                               prepared.start, prepared.fetch_end, prepared.number, false, -1});
    stream.first_bytes = std::move(prepared.first);
    auto self = shared_from_this();
    // An empty result with pending set means "ask again"; an empty one without it ends the answer.
    stream.data_provider = [self, state](bool* pending) -> std::vector<uint8_t> {
      // The first call comes after the head and the first bytes went out.
      if (!std::exchange(state->looked_ahead, true)) {
        self->look_ahead(state->start, state->fetch_end, state->number);
      }
      if (self->stopped_ || state->position >= state->end_exclusive) return {};
      const int64_t chunk = self->config_.chunk_size;
      // Read-ahead is asked for once per chunk entered, not for each piece, which would claim the
      // same chunks again and again.
      if (int64_t c = state->position - state->position % chunk; c != state->chunk_seen) {
        state->chunk_seen = c;
        self->fetch_next_chunk(state->position, state->end_exclusive - 1);
      }
      std::vector<uint8_t> out;
      Piece piece = self->read_piece(state->position, state->end_exclusive, kPieceWait, out);
      if (piece == Piece::kData) {
        state->position += int64_t(out.size());
        return out;
      }
      if (piece == Piece::kPending) *pending = true;
      if (piece == Piece::kFailed) self->log("[Media] Answer cut at " + std::to_string(state->position));
      return {};
    };
    return stream;
  } catch (const std::exception& e) {
    log(std::string("[Media] ERROR: Exception in stream_range: ") + e.what());
    return as_stream(HttpResponse::internal_error("Internal server error"));
  } catch (...) {
    log("[Media] ERROR: Unknown exception in stream_range");
    return as_stream(HttpResponse::internal_error("Unknown internal error"));
  }
}

// Streams the file from its first byte for requests without a range. Returns nullopt only when the
// context is stopped; an unknown length is no obstacle unless upstream has failed as well.
std::optional<HttpStreamResponse> MediaContext::stream_whole(bool head_only) {
  if (stopped_) return std::nullopt;
  learn_total_length();
  if (!total_known_) {
    if (auto failed = failure_answer()) {
      log("[Media] Returning " + std::to_string(failed->status) + ": upstream gave nothing");
      return as_stream(std::move(*failed));
    }
  }
  HttpStreamResponse response;
  response.headers["Content-Type"] = kContentType;
  response.headers["Accept-Ranges"] = "bytes";
  // Without a Content-Length, the closed connection is what tells the client that the body is
  // over.
  response.headers["Connection"] = "close";
  bool known = total_known_;
  int64_t total = total_length_;
  if (known) response.headers["Content-Length"] = std::to_string(total);
  if (head_only) {
    response.data_provider = [](bool*) { return std::vector<uint8_t>(); };
    return response;
  }
  log("[Media] Streaming whole file" + (known ? " of " + std::to_string(total) + " bytes" : std::string()));
  struct StreamState {
    int64_t position = 0;
    int64_t chunk_seen = -1;
  };
  auto self = shared_from_this();
  auto state = std::make_shared<StreamState>();
  // known and total are copied at the start, so the body keeps to the length its head announced
  // even if the context learns one later. Without a length, the stream runs until a read fails.
  response.data_provider = [self, state, known, total](bool* pending) -> std::vector<uint8_t> {
    if (self->stopped_ || (known && state->position >= total)) return {};
    const int64_t chunk = self->config_.chunk_size;
    int64_t c = state->position - state->position % chunk;
    int64_t until = known ? std::min(c + chunk, total) : c + chunk;
    if (c != state->chunk_seen) {
      state->chunk_seen = c;
      self->fetch_next_chunk(state->position, known ? total - 1 : c + 2 * chunk - 1);
    }
    std::vector<uint8_t> out;
    Piece piece = self->read_piece(state->position, until, kPieceWait, out);
    if (piece == Piece::kData) {
      state->position += int64_t(out.size());
      return out;
    }
    if (piece == Piece::kPending) *pending = true;
    return {};
  };
  return response;
}

void MediaContext::fetch_next_chunk(int64_t pos, int64_t last) {
  // Each chunk's fetch also names the next one, so upstream runs a chunk
  // ahead of the player instead of taking turns with it.
  const int64_t chunk = config_.chunk_size;
  const int64_t c = pos - pos % chunk;
  // With 1000-byte chunks, pos 2300 asks for 2300-3999: the rest of this chunk and the whole next
  // one.
  ensure_fetching(pos, std::min(last, c + 2 * chunk - 1));
}

// The caller must hold prefetch_mutex_, which guards tasks_, and must have entered first in
// in_flight_. The task takes the same lock at its end, on its own thread, to remove that entry.
void MediaContext::start_background_fetch(int64_t first, int64_t last) {
  auto self = shared_from_this();
  tasks_.push_back(FetchThreads::shared().run([self, first, last] {
    self->fetch_range(first, last, kBackgroundTimeoutMs);
    std::lock_guard lock(self->prefetch_mutex_);
    self->in_flight_.erase(first);
  }));
}

// Fills the free background slots with chunks missing ahead of start and, after a seek, with some
// behind it.
void MediaContext::start_read_ahead(int64_t start) {
  const int32_t parallel = config_.parallel_chunk_count;
  if (!config_.enable_parallel_fetch || parallel <= 0 || stopped_) return;
  const int64_t chunk = config_.chunk_size;
  std::lock_guard lock(prefetch_mutex_);
  bool seek = seek_pending_.exchange(false);
  // A seek keeps one forward slot back and allows one extra for rewinding: with 4 in parallel,
  // forward fetches start while fewer than 3 tasks run, and rewind fetches while fewer than 5 do.
  size_t extra = seek ? 1 : 0;
  std::erase_if(tasks_, [](std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (tasks_.size() >= size_t(parallel) + extra) return;
  int64_t total = total_length_;
  int64_t base = start - start % chunk;
  int64_t window_end = base + std::max<int64_t>(config_.buffer_lead_target_bytes, chunk * parallel);
  if (total > 0) window_end = std::min(window_end, total);
  // limit is exclusive and may cut the chunk short. Chunks that are past the end, present or
  // already in flight are passed over.
  auto try_start = [&](int64_t c, int64_t limit, const char* what) {
    if ((total > 0 && c >= total) || cache_.has_chunk(media_id_, c) || in_flight_.count(c)) return;
    int64_t last = std::min(c + chunk, limit);
    if (total > 0) last = std::min(last, total);
    if (last <= c) return;
    in_flight_.insert(c);
    start_background_fetch(c, last - 1);
    if (logs()) log(std::string("[Media] Triggered ") + what + " prefetch for " + std::to_string(c));
  };
  for (const auto& [from, to] : cache_.missing_ranges(media_id_, base, window_end)) {
    for (int64_t c = from - from % chunk; c < to && tasks_.size() < size_t(parallel) - extra; c += chunk) {
      try_start(c, window_end, "background");
    }
  }
  if (seek && config_.rewind_buffer_bytes > 0 && base > 0) {
    // With 1000-byte chunks, base 5000 and 1500 bytes to rewind, the floor 3500 is rounded down to
    // 3000, and the loop takes 4000 and then 3000, nearest first.
    int64_t floor = std::max<int64_t>(base - config_.rewind_buffer_bytes, 0);
    floor -= floor % chunk;
    for (int64_t c = (base - 1) - (base - 1) % chunk; c >= floor && tasks_.size() < size_t(parallel) + extra;
         c -= chunk) {
      try_start(c, base, "rewind");
    }
  }
}

// Fetches on when the answer covers less playing time than configured. available_end is exclusive,
// so it is also the first byte to ask for.
void MediaContext::buffer_ahead(int64_t start, int64_t available_end) {
  if (config_.min_buffer_for_playback_ms < 1 || config_.bytes_per_second_hint < 1) return;
  // 2000 ms at 500000 bytes per second need 1000000 bytes. The cast comes before the product,
  // which could exceed 32 bits.
  int64_t need = int64_t(config_.min_buffer_for_playback_ms) * config_.bytes_per_second_hint / 1000;
  int64_t target = start + need;
  if (total_known_) target = std::min(target, total_length_.load());
  if (target <= available_end) return;
  if (logs()) {
    log("[Media] Buffering logic: need " + std::to_string(need) + " bytes (target=" + std::to_string(target) +
        "), have " + std::to_string(available_end));
  }
  ensure_fetching(available_end, target - 1);
}

// Runs at most once per context, as the exchange lets one caller through. Without a configured
// size it looks two chunks past the answer: with 1000-byte chunks and an answer ending at 999,
// that is 1000-2999.
void MediaContext::start_first_request_prefetch(int64_t request_start, int64_t request_end) {
  if (stopped_ || first_prefetch_started_.exchange(true)) return;
  int64_t size = config_.first_request_prefetch_bytes > 0 ? config_.first_request_prefetch_bytes
                                                          : 2 * int64_t(config_.chunk_size);
  int64_t from = request_end + 1;
  int64_t to = from + size;
  if (total_known_ && total_length_ > 0) to = std::min(to, total_length_.load());
  if (from >= to) return;
  std::vector<MediaCache::Span> spans = cache_.missing_ranges(media_id_, from, to);
  if (spans.size() > 2) spans.resize(2);
  if (spans.empty()) return;
  if (logs(2)) {
    log_verbose("[Prefetch] first_request from=" + std::to_string(request_start) + " window=" +
                std::to_string(from) + "-" + std::to_string(to) + " spans=" + std::to_string(spans.size()));
  }
  auto self = shared_from_this();
  std::lock_guard lock(prefetch_mutex_);
  // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
  // joined first.
  if (first_request_worker_.joinable()) first_request_worker_.join();
  first_request_worker_ = std::thread([self, spans] {
    for (const auto& [a, b] : spans) {
      if (self->stopped_ || a >= b) continue;
      if (self->logs(2)) {
        self->log_verbose("[Prefetch] first_request fetch " + std::to_string(a) + "-" + std::to_string(b - 1));
      }
      self->fetch_range(a, b - 1, 0);
    }
  });
}

// Raises the flag first, so that running fetches cancel and the waits below are short. A second
// call returns at once, without waiting for the first.
void MediaContext::stop() {
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard lock(log_mutex_);
    log_sink_ = nullptr;
    has_sink_ = false;
  }
  // The futures are moved out under the lock and waited for outside it: a background task needs
  // prefetch_mutex_ to finish, so waiting while holding it would never end.
  std::vector<std::future<void>> tasks;
  std::thread worker;
  {
    std::lock_guard lock(prefetch_mutex_);
    tasks.swap(tasks_);
    for (auto& fetch : fetches_) tasks.push_back(std::move(fetch));
    fetches_.clear();
    in_flight_.clear();
    worker = std::move(first_request_worker_);
  }
  if (worker.joinable()) {
    // The worker may hold the last reference, and then the destructor runs on its own thread. A
    // thread cannot join itself, so it is detached.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  for (auto& task : tasks) task.wait();
}

}  // namespace vp
