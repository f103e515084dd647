#include "proxy/vod/media_context.h"

#include <algorithm>
#include <chrono>

#include "proxy/http_fetcher.h"
#include "proxy/vod/byte_range.h"

namespace vp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kProbeBytes = 1024;
// Arriving bytes go to the chunk file in slices of this size: a small buffer
// that stays warm instead of a fresh chunk-sized one per fetch.
constexpr int64_t kStoreSliceBytes = 512 * 1024;
constexpr int32_t kBackgroundTimeoutMs = 30000;
constexpr int64_t kBufferingLimitMs = 10000;
constexpr const char* kContentType = "video/mp4";

int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

std::string quoted_cut(const std::string& value, size_t limit) {
  if (value.size() <= limit) return "\"" + value + "\"";
  return "\"" + value.substr(0, limit) + "...\"";
}

}  // namespace

MediaContext::MediaContext(std::string media_id, std::string upstream_url, const VodProxyConfig& config,
                           MediaCache& cache, LogSink log_sink, Headers upstream_headers)
    : media_id_(std::move(media_id)),
      config_(config),
      cache_(cache),
      upstream_{std::move(upstream_url), std::move(upstream_headers)},
      log_sink_(std::move(log_sink)) {}

MediaContext::~MediaContext() { stop(); }

void MediaContext::set_upstream(std::string url, Headers headers) {
  std::lock_guard lock(upstream_mutex_);
  upstream_ = Upstream{std::move(url), std::move(headers)};
}

MediaContext::Upstream MediaContext::upstream() const {
  std::lock_guard lock(upstream_mutex_);
  return upstream_;
}

void MediaContext::log(const std::string& message) {
  if (stopped_) return;
  LogSink sink;
  {
    std::lock_guard lock(log_mutex_);
    sink = log_sink_;
  }
  if (sink) sink("[" + media_id_ + "] " + message);
}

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

void MediaContext::adopt_total_length(int64_t total) {
  total_length_ = total;
  total_known_ = true;
}

bool MediaContext::learn_total_length() {
  if (total_known_) return true;
  if (auto stored = cache_.get_total_length(media_id_); stored && *stored > 0) {
    adopt_total_length(*stored);
    log("[Media] Loaded total length from cache: " + std::to_string(*stored));
    return true;
  }
  if (fetch_range(0, kProbeBytes - 1, 0)) {
    if (auto stored = cache_.get_total_length(media_id_); stored && *stored > 0) {
      adopt_total_length(*stored);
      log("[Media] Learned total length: " + std::to_string(*stored));
    }
  }
  return total_known_;
}

bool MediaContext::fetch_range(int64_t start, int64_t end, int32_t timeout_ms) {
  if (stopped_ || start < 0 || end < start) return false;
  const int64_t chunk = config_.chunk_size;
  int64_t rel = start % chunk;
  if (rel != 0 && !cache_.has_chunk(media_id_, start)) {
    log("[Media] Aligning fetch start " + std::to_string(start) + " -> " + std::to_string(start - rel) +
        " to avoid cache holes");
    start -= rel;
  }
  if (auto existing = cache_.get_chunk(media_id_, start)) {
    int64_t stored_end = existing->start + existing->size;
    if (stored_end < start) {
      int64_t total = total_length_;
      if (total != 0 && stored_end >= total) {
        log("[Media] Gap detected but backfill skipped (EOF reached?)");
      } else {
        log("[Media] Detected gap after partial chunk at " + std::to_string(stored_end) + ". Backfilling " +
            std::to_string(start - stored_end) + " bytes.");
        start = stored_end;
      }
    }
  }
  log("[Media] Fetching from upstream: " + std::to_string(start) + "-" + std::to_string(end));

  Upstream source = upstream();
  Headers headers = source.headers;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  RetryPolicy policy{config_.max_http_retries, config_.http_retry_backoff_ms, config_.retry_on_410_gone};

  // Pieces are stored at chunk boundaries as they arrive; an upstream that
  // ignores Range sends from byte 0 and is cut once `end` has arrived.
  int64_t position = -1;
  std::vector<uint8_t> pending;
  pending.reserve(size_t(std::min<int64_t>({chunk, end - start + 1, kStoreSliceBytes})));
  auto flush = [&] {
    if (pending.empty()) return;
    log_verbose("[Media] put_chunk(offset=" + std::to_string(position) + ", size=" + std::to_string(pending.size()) +
                ")");
    cache_.put_chunk(media_id_, position, pending.data(), pending.size());
    position += int64_t(pending.size());
    pending.clear();
  };
  auto sink = [&](const HttpFetchResult& head, const uint8_t* data, size_t size) {
    if (stopped_) return false;
    if (head.status != 200 && head.status != 206) return true;  // an error page: not media bytes
    if (position < 0) {
      position = head.range_start >= 0 ? head.range_start : (head.status == 200 ? 0 : start);
      log("[Media] Storing bytes to cache starting at " + std::to_string(position));
    }
    while (size > 0) {
      int64_t write_pos = position + int64_t(pending.size());
      if (write_pos > end) {
        flush();
        return false;
      }
      size_t room = size_t(chunk - write_pos % chunk);
      size_t take = std::min(room, size);
      pending.insert(pending.end(), data, data + take);
      data += take;
      size -= take;
      if ((position + int64_t(pending.size())) % chunk == 0 || int64_t(pending.size()) >= kStoreSliceBytes) flush();
    }
    return true;
  };
  HttpFetcher fetcher([this](const std::string& line) { log(line); });
  std::optional<HttpFetchResult> result = fetcher.fetch(source.url, start, end, headers, timeout_ms, policy, sink);
  if (stopped_) return false;
  if (!result) {
    log("[Media] Upstream fetch failed");
    return false;
  }
  if (result->status != 200 && result->status != 206) {
    log("[Media] Upstream returned status " + std::to_string(result->status));
    return false;
  }
  if (!total_known_) {
    int64_t learned = result->total_length > 0                                  ? result->total_length
                      : (result->status == 200 && result->content_length > 0) ? result->content_length
                                                                                : 0;
    if (learned > 0) {
      adopt_total_length(learned);
      cache_.set_total_length(media_id_, learned);
      log("[Media] Learned total length from upstream: " + std::to_string(learned));
    }
  }
  flush();
  return true;
}

std::optional<std::vector<uint8_t>> MediaContext::read_or_fetch(int64_t start, int64_t end_exclusive) {
  auto data = cache_.get_range(media_id_, start, end_exclusive);
  int64_t wanted = end_exclusive - start;
  if (data && int64_t(data->size()) < wanted) {
    int64_t have = int64_t(data->size());
    log("[Media] Partial cache hit (" + std::to_string(have) + "/" + std::to_string(wanted) + "), fetching remaining " +
        std::to_string(start + have) + "-" + std::to_string(end_exclusive - 1));
    if (fetch_range(start + have, end_exclusive - 1, 0)) data = cache_.get_range(media_id_, start, end_exclusive);
    return data;
  }
  if (data) return data;
  log("[Media] Cache miss for range " + std::to_string(start) + "-" + std::to_string(end_exclusive - 1));
  if (!fetch_range(start, end_exclusive - 1, 0)) {
    log("[Media] Fetch from upstream failed");
    return std::nullopt;
  }
  data = cache_.get_range(media_id_, start, end_exclusive);
  if (!data) log("[Media] ERROR: Cache retrieval failed after successful fetch!");
  return data;
}

HttpResponse MediaContext::handle_request(const HttpRequest& request) {
  if (stopped_) return HttpResponse::internal_error("Context stopped");
  try {
    int64_t n = ++request_count_;
    Clock::time_point began = Clock::now();
    std::string range_text = request.get_header("range").value_or("");
    std::optional<ByteRange> parsed = range_text.empty() ? std::nullopt : parse_range_header(range_text);
    const bool ranged = parsed.has_value();
    const ByteRange range = parsed.value_or(ByteRange{});
    if (config_.log_level >= 2) {
      log_debug("[Req] id=" + std::to_string(n) + " method=" + request.method + " path=" + request.path +
                " range=" + quoted_cut(range_text, 120));
    }
    int64_t start = range.start;
    int64_t end = range.has_end ? range.end : -1;
    log("[Media] Request: " + std::to_string(start) + "-" + (range.has_end ? std::to_string(end) : ""));
    learn_total_length();

    const int64_t chunk = config_.chunk_size;
    if (range.suffix) {
      int64_t length = -start;
      if (length <= 0) return HttpResponse::range_not_satisfiable(total_known_ ? total_length_.load() : 0);
      if (!learn_total_length() || total_length_ <= 0) return HttpResponse::range_not_satisfiable(0);
      start = std::max<int64_t>(total_length_ - length, 0);
      end = total_length_ - 1;
    } else if (end < 0) {
      end = start + chunk - 1;
    }
    // One answer never holds more than a chunk: a short 206 is legal and the
    // player asks again, so memory stays bounded whatever the range names.
    if (end - start + 1 > chunk) end = start + chunk - 1;
    if (config_.max_response_bytes > 0 && config_.max_response_bytes < end - start + 1) {
      end = start + config_.max_response_bytes - 1;
    }
    int64_t total = total_length_;
    if (total_known_) {
      end = std::min(end, total - 1);
      if (total > 0 && (start < 0 || start >= total)) {
        log("[Media] Invalid range start " + std::to_string(start) + " for total_length=" + std::to_string(total));
        return HttpResponse::range_not_satisfiable(total);
      }
    }
    if (end < start) {
      log("[Media] Invalid range " + std::to_string(start) + "-" + std::to_string(end) +
          " for total_length=" + std::to_string(total));
      return HttpResponse::range_not_satisfiable(total_known_ ? total : 0);
    }

    int64_t previous = last_request_start_.exchange(start);
    if (previous < 0) {
      seek_pending_ = false;
    } else if (std::abs(start - previous) > 2 * chunk) {
      seek_pending_ = true;
      cache_.set_seek_position(media_id_, start);
      log("[Media] Detected seek: " + std::to_string(previous) + " -> " + std::to_string(start));
    } else {
      seek_pending_ = false;
    }

    std::optional<std::vector<uint8_t>> data = read_or_fetch(start, end + 1);
    if (data && !data->empty()) {
      start_read_ahead(start);
      buffer_ahead(start, start + int64_t(data->size()));
    }
    HttpResponse answer;
    if (!data || data->empty()) {
      log("[Media] Returning 500 error - no data available");
      answer = HttpResponse::internal_error("Failed to fetch data");
    } else {
      int64_t last = start + int64_t(data->size()) - 1;
      answer = ranged ? HttpResponse::partial_content(std::move(*data), start, last, total_length_, kContentType)
                     : HttpResponse::ok(std::move(*data), kContentType);
      if (config_.enable_first_request_prefetch && n == 1) start_first_request_prefetch(start, last);
    }
    if (config_.log_level > 1) {
      log_debug("[Res] id=" + std::to_string(n) + " status=" + std::to_string(answer.status) +
                " bytes=" + std::to_string(answer.body.size()) + " total_ms=" + std::to_string(elapsed_ms(began)));
    }
    return answer;
  } catch (const std::exception& e) {
    log(std::string("[Media] ERROR: Exception in handle_request: ") + e.what());
    return HttpResponse::internal_error("Internal server error");
  } catch (...) {
    log("[Media] ERROR: Unknown exception in handle_request");
    return HttpResponse::internal_error("Unknown internal error");
  }
}

std::optional<HttpStreamResponse> MediaContext::stream_whole(bool head_only) {
  if (stopped_) return std::nullopt;
  learn_total_length();
  HttpStreamResponse response;
  response.headers["Content-Type"] = kContentType;
  response.headers["Accept-Ranges"] = "bytes";
  response.headers["Connection"] = "close";
  bool known = total_known_;
  int64_t total = total_length_;
  if (known) response.headers["Content-Length"] = std::to_string(total);
  if (head_only) {
    response.data_provider = [](bool*) { return std::vector<uint8_t>(); };
    return response;
  }
  log("[Media] Streaming whole file" + (known ? " of " + std::to_string(total) + " bytes" : std::string()));
  // While one chunk goes to the player the next one is fetched, so upstream
  // and player transfers overlap instead of taking turns.
  struct StreamState {
    int64_t position = 0;
    std::future<void> next_fetch;
  };
  auto self = shared_from_this();
  auto state = std::make_shared<StreamState>();
  response.data_provider = [self, state, known, total](bool*) -> std::vector<uint8_t> {
    if (self->stopped_ || (known && state->position >= total)) return {};
    const int64_t chunk = self->config_.chunk_size;
    if (state->next_fetch.valid()) state->next_fetch.wait();
    int64_t until = state->position - state->position % chunk + chunk;
    if (known) until = std::min(until, total);
    auto data = self->read_or_fetch(state->position, until);
    if (!data || data->empty()) return {};
    state->position += int64_t(data->size());
    int64_t next = state->position - state->position % chunk;
    if (next == state->position && (!known || next < total) && !self->cache_.has_chunk(self->media_id_, next)) {
      int64_t last = next + chunk - 1;
      if (known) last = std::min(last, total - 1);
      state->next_fetch = std::async(std::launch::async, [self, next, last] { self->fetch_range(next, last, 0); });
    }
    return std::move(*data);
  };
  return response;
}

void MediaContext::start_background_fetch(int64_t first, int64_t last) {
  auto self = shared_from_this();
  tasks_.push_back(std::async(std::launch::async, [self, first, last] {
    self->fetch_range(first, last, kBackgroundTimeoutMs);
    std::lock_guard lock(self->prefetch_mutex_);
    self->in_flight_.erase(first);
  }));
}

void MediaContext::start_read_ahead(int64_t start) {
  const int32_t parallel = config_.parallel_chunk_count;
  if (!config_.enable_parallel_fetch || parallel <= 0 || stopped_) return;
  const int64_t chunk = config_.chunk_size;
  std::lock_guard lock(prefetch_mutex_);
  bool seek = seek_pending_.exchange(false);
  size_t extra = seek ? 1 : 0;
  std::erase_if(tasks_, [](std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (tasks_.size() >= size_t(parallel) + extra) return;
  int64_t total = total_length_;
  int64_t base = start - start % chunk;
  int64_t window_end = base + std::max<int64_t>(config_.buffer_lead_target_bytes, chunk * parallel);
  if (total > 0) window_end = std::min(window_end, total);
  auto try_start = [&](int64_t c, int64_t limit, const char* what) {
    if ((total > 0 && c >= total) || cache_.has_chunk(media_id_, c) || in_flight_.count(c)) return;
    int64_t last = std::min(c + chunk, limit);
    if (total > 0) last = std::min(last, total);
    if (last <= c) return;
    in_flight_.insert(c);
    start_background_fetch(c, last - 1);
    log(std::string("[Media] Triggered ") + what + " prefetch for " + std::to_string(c));
  };
  for (const auto& [from, to] : cache_.missing_ranges(media_id_, base, window_end)) {
    for (int64_t c = from - from % chunk; c < to && tasks_.size() < size_t(parallel) - extra; c += chunk) {
      try_start(c, window_end, "background");
    }
  }
  if (seek && config_.rewind_buffer_bytes > 0 && base > 0) {
    int64_t floor = std::max<int64_t>(base - config_.rewind_buffer_bytes, 0);
    floor -= floor % chunk;
    for (int64_t c = (base - 1) - (base - 1) % chunk; c >= floor && tasks_.size() < size_t(parallel) + extra;
         c -= chunk) {
      try_start(c, base, "rewind");
    }
  }
}

void MediaContext::buffer_ahead(int64_t start, int64_t available_end) {
  if (config_.min_buffer_for_playback_ms < 1 || config_.bytes_per_second_hint < 1) return;
  const int64_t chunk = config_.chunk_size;
  int64_t need = int64_t(config_.min_buffer_for_playback_ms) * config_.bytes_per_second_hint / 1000;
  int64_t target = start + need;
  if (total_known_) target = std::min(target, total_length_.load());
  int64_t have = available_end;
  Clock::time_point began = Clock::now();
  while (have < target && !stopped_) {
    auto stored = cache_.get_chunk(media_id_, have);
    if (stored && stored->start + stored->size > have) {
      have = stored->start + stored->size;
      continue;
    }
    int64_t next = std::min(have + chunk, target);
    if (have >= next) break;
    log("[Media] Buffering logic: need " + std::to_string(need) + " bytes (target=" + std::to_string(target) +
        "), have " + std::to_string(have));
    if (!fetch_range(have, next - 1, 0)) {
      log("[Media] Buffering fetch failed, proceeding with what we have.");
      break;
    }
    if (elapsed_ms(began) > kBufferingLimitMs) {
      log("[Media] Buffering timed out, proceeding.");
      break;
    }
    have = next;
  }
}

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
  log_verbose("[Prefetch] first_request from=" + std::to_string(request_start) + " window=" + std::to_string(from) +
              "-" + std::to_string(to) + " spans=" + std::to_string(spans.size()));
  auto self = shared_from_this();
  std::lock_guard lock(prefetch_mutex_);
  if (first_request_worker_.joinable()) first_request_worker_.join();
  first_request_worker_ = std::thread([self, spans] {
    for (const auto& [a, b] : spans) {
      if (self->stopped_ || a >= b) continue;
      self->log_verbose("[Prefetch] first_request fetch " + std::to_string(a) + "-" + std::to_string(b - 1));
      self->fetch_range(a, b - 1, 0);
    }
  });
}

void MediaContext::stop() {
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard lock(log_mutex_);
    log_sink_ = nullptr;
  }
  std::vector<std::future<void>> tasks;
  std::thread worker;
  {
    std::lock_guard lock(prefetch_mutex_);
    tasks.swap(tasks_);
    in_flight_.clear();
    worker = std::move(first_request_worker_);
  }
  if (worker.joinable()) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  for (auto& task : tasks) task.wait();
}

}  // namespace vp
