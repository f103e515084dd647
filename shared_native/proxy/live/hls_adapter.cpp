/*
 * Follows a live HLS playlist on a worker thread and pushes the decrypted bytes of new segments to
 * callbacks. A round fetches the playlist, moves on to a variant if it is a master, then walks the
 * segments in order, skipping those already seen and sending a changed init map before the segment
 * that needs it. Segments, maps and keys all come through fetch_segment. The thread's run flag is
 * also the fetcher's cancel check, so stop ends a transfer under way, and nothing can be fetched
 * unless the thread runs.
 */
#include "proxy/live/hls_adapter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdlib>

#include "frame/credential_mask.h"
#include "hls/aes128_cbc_decryptor.h"
#include "hls/hls_playlist.h"
#include "proxy/live/iptv_metrics.h"

namespace vp {
namespace {

const RetryPolicy kFetchPolicy{3, 100, true};
// These attempts multiply with the fetcher's own: a segment that keeps answering 503 costs 3 times
// 4, so 12 transfers, before it is given up.
constexpr int kSegmentAttempts = 3;
constexpr int kMaxConsecutiveFailures = 5;

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Segments cut from one file share its URL, so the byte range is needed to tell them apart.
std::string segment_id(const catalog::hls::HlsSegment& segment) {
  return segment.byte_range ? segment.url + "@" + segment.byte_range->range_text() : segment.url;
}

}  // namespace

HlsAdapter::HlsAdapter(std::string url, std::shared_ptr<IptvLog> log)
    : playlist_url_(std::move(url)), log_(std::move(log)), fetcher_({}, [this] { return !thread_.running(); }) {}

HlsAdapter::~HlsAdapter() { stop(); }

// Half the target duration, kept within 500 and 5000 ms: 6 s gives 3000, 0.5 s gives 500 and 20 s
// gives 5000.
int64_t HlsAdapter::poll_pause_ms(double target_duration) {
  return std::clamp<int64_t>(static_cast<int64_t>(target_duration * 500), 500, 5000);
}

bool HlsAdapter::start() {
  thread_.start({}, [this] { poll_loop(); });
  return true;
}

void HlsAdapter::stop() { thread_.stop(); }

void HlsAdapter::report(const std::string& message) const {
  if (error_callback_) error_callback_(message);
}

void HlsAdapter::poll_loop() {
  while (thread_.running()) {
    poll_once(0);
    int64_t slices = poll_pause_ms(target_duration_) / 100;
    for (int64_t i = 0; i < slices && thread_.running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void HlsAdapter::poll_once(int depth) {
  const std::string session = adapter_log_session(playlist_url_);
  auto result = fetcher_.fetch(playlist_url_, 0, -1, {}, 0, kFetchPolicy);
  // A stop makes the fetch come back empty, which must not be reported as a playlist failure.
  if (!thread_.running()) return;
  if (!result || result->status != 200) {
    log_->log(session, name(), kIptvWarning, "Failed to fetch playlist",
              {{"status", std::to_string(result ? result->status : 0)}});
    report("Failed to fetch HLS playlist");
    return;
  }
  std::string text(result->body.begin(), result->body.end());
  auto variants = catalog::hls::parse_master_playlist(text, playlist_url_);
  if (!variants.empty()) {
    // Takes the front entry of the parsed list. The stored URL is replaced, so later rounds skip
    // the master playlist.
    playlist_url_ = variants.front().url;
    // A master playlist that names another master is followed once more at most.
    if (depth < 2) poll_once(depth + 1);
    return;
  }
  if (auto at = text.find("#EXT-X-TARGETDURATION:"); at != std::string::npos) {
    // 22 is the length of the tag with its colon. A missing, unreadable or non-positive value
    // keeps the previous duration.
    const char* start = text.c_str() + at + 22;
    char* end = nullptr;
    double value = std::strtod(start, &end);
    if (end != start && value > 0) target_duration_ = value;
  }
  catalog::hls::HlsMediaPlaylist playlist = catalog::hls::parse_media_playlist(text, playlist_url_);
  if (!playlist.unsupported.empty()) {
    log_->log(session, name(), kIptvError, "Unsupported live HLS stream", {{"reason", playlist.unsupported}});
    report("Unsupported live HLS stream: " + playlist.unsupported);
    return;
  }
  // The init map in force for the segments after it. It points into playlist.segments, so the loop
  // must not change that list.
  const catalog::hls::HlsSegment* map = nullptr;
  for (const auto& segment : playlist.segments) {
    if (segment.is_map) {
      map = &segment;
      continue;
    }
    // The id is recorded before the download, so a segment that fails is not tried again in a
    // later round while its id is remembered.
    if (!remember(segment_id(segment))) continue;
    bool ok = true;
    const bool units = unit_callbacks_.init && unit_callbacks_.unit;
    std::vector<uint8_t> body;
    // If the map cannot be fetched, sent_map_url_ stays as it was and the segment is skipped and
    // counted as a failure; the next new segment tries the map again.
    if (map && segment_id(*map) != sent_map_url_) {
      ok = fetch_plain(map->url + (map->byte_range ? "\n" + map->byte_range->range_text() : ""), map->key_url,
                       map->iv, body);
      if (ok) {
        sent_map_url_ = segment_id(*map);
        if (units) {
          unit_callbacks_.init(body.data(), body.size());
        } else if (data_callback_) {
          data_callback_(body.data(), body.size());
        }
      }
    }
    if (ok) {
      ok = fetch_plain(segment.url + (segment.byte_range ? "\n" + segment.byte_range->range_text() : ""),
                       segment.key_url, segment.iv, body);
      if (ok) {
        // This goes out before the bytes of the segment, so the call marks where the next unit
        // begins.
        if (units && map) unit_callbacks_.unit();
        if (data_callback_) data_callback_(body.data(), body.size());
      }
    }
    if (ok) {
      // One good segment clears the count, which carries over from round to round. After a report
      // it starts at 0 again, so the next report takes five more failures.
      consecutive_failures_ = 0;
    } else if (++consecutive_failures_ >= kMaxConsecutiveFailures) {
      log_->log(session, name(), kIptvError, "Max consecutive segment failures reached, triggering reconnect",
                {{"failures", std::to_string(consecutive_failures_)}});
      report("Too many consecutive segment failures");
      consecutive_failures_ = 0;
    }
  }
}

// Returns whether the id is new. The set answers the lookup and the queue holds the order for
// dropping the oldest, so both have to change together. kSeenLimit has to exceed the segments a
// playlist lists, or old ones still listed would be fetched again.
bool HlsAdapter::remember(const std::string& id) {
  std::lock_guard<std::mutex> guard(seen_lock_);
  if (!seen_.insert(id).second) return false;
  seen_order_.push_back(id);
  if (seen_order_.size() > kSeenLimit) {
    seen_.erase(seen_order_.front());
    seen_order_.pop_front();
  }
  return true;
}

// A key is kept by URL after its first download. Only a body of exactly 16 bytes is accepted, and
// a failure is not stored, so the next segment asks again.
bool HlsAdapter::key_for(const std::string& key_url, std::array<uint8_t, 16>& key) {
  if (auto it = keys_.find(key_url); it != keys_.end()) {
    key = it->second;
    return true;
  }
  std::vector<uint8_t> body;
  if (!fetch_segment(key_url, body) || body.size() != key.size()) return false;
  std::copy(body.begin(), body.end(), key.begin());
  keys_[key_url] = key;
  return true;
}

// `target` is the URL, optionally followed by a line feed and an inclusive
// byte range "first-last".
bool HlsAdapter::fetch_plain(const std::string& target, const std::string& key_url,
                             const std::array<uint8_t, 16>& iv, std::vector<uint8_t>& body) {
  if (!fetch_segment(target, body)) return false;
  if (!key_url.empty()) {
    std::array<uint8_t, 16> key{};
    if (!key_for(key_url, key)) {
      log_->log(adapter_log_session(playlist_url_), name(), kIptvWarning, "Segment key unavailable");
      return false;
    }
    std::string plain, tail;
    // A thrown error and a false from finish both leave this false. body then still holds the
    // encrypted bytes, so callers must use it only after a true result.
    bool decrypted = false;
    try {
      catalog::hls::Aes128CbcDecryptor decryptor(key, iv);
      plain = decryptor.update(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
      decrypted = decryptor.finish(tail);
    } catch (const std::exception&) {
    }
    if (!decrypted) {
      log_->log(adapter_log_session(playlist_url_), name(), kIptvWarning, "Segment decryption failed");
      return false;
    }
    plain += tail;
    body.assign(plain.begin(), plain.end());
  }
  return true;
}

bool HlsAdapter::fetch_segment(const std::string& target, std::vector<uint8_t>& body) {
  std::string url = target;
  int64_t first = 0;
  int64_t last = -1;
  // For "100-199" after the line feed, strtoll stops at the dash and gives 100, then reads 199
  // from behind it. Without a line feed, 0 and -1 ask for the whole resource.
  if (auto newline = target.find('\n'); newline != std::string::npos) {
    url = target.substr(0, newline);
    std::string range = target.substr(newline + 1);
    first = std::strtoll(range.c_str(), nullptr, 10);
    last = std::strtoll(range.c_str() + range.find('-') + 1, nullptr, 10);
  }
  for (int attempt = 1; attempt <= kSegmentAttempts && thread_.running(); ++attempt) {
    // The measured time includes the fetcher's own retries and pauses.
    int64_t began = steady_ms();
    auto result = fetcher_.fetch(url, first, last, {}, 0, kFetchPolicy);
    int64_t duration = steady_ms() - began;
    if (result && (result->status == 200 || (last >= 0 && result->status == 206))) {
      IptvMetrics::instance().add_segment(result->body.size(), duration);
      if (log_->keeps(kIptvDebug)) {
        log_->log(adapter_log_session(playlist_url_), name(), kIptvDebug, "Segment downloaded",
                  {{"bytes", std::to_string(result->body.size())},
                   {"duration_ms", std::to_string(duration)},
                   {"attempt", std::to_string(attempt)}});
      }
      body = std::move(result->body);
      return true;
    }
    log_->log(adapter_log_session(playlist_url_), name(), kIptvWarning, "Segment download failed",
              {{"segment_url", catalog::log::masked_prefix(url, 64, catalog::log::UrlDetail::kOrigin)},
               {"status", std::to_string(result ? result->status : 0)},
               {"attempt", std::to_string(attempt)},
               {"max_attempts", std::to_string(kSegmentAttempts)}});
    if (attempt == kSegmentAttempts) break;
    // 200 ms after the first failure, 400 ms after the second; stop cuts it short.
    for (int slice = 0; slice < attempt * 4 && thread_.running(); ++slice) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return false;
}

}  // namespace vp
