/*
 * Performs an HTTP GET through libcurl and repeats it after retryable failures. fetch turns the
 * two range numbers into a range text and runs the retry loop; attempt does a single transfer on a
 * handle borrowed from the process-wide idle set, while the callbacks fill a Transfer on its
 * stack. The status line is parsed before the body arrives, so a sink sees the status with the
 * first bytes. An empty result from attempt means no usable answer, and timed_out_ then tells
 * fetch whether a time limit was the reason.
 */
#include "proxy/http_fetcher.h"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "http/transfer_policy.h"

namespace vp {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 15;
constexpr long kReceiveBufferBytes = 256 * 1024;

// Accepts leading blanks and a minus sign and ignores what follows the digits: "206 Partial
// Content" gives 206. No digits, or a number outside int64, gives nothing.
std::optional<int64_t> read_int64(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + i) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \n\r\t";
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// Easy handles kept between fetches: a handle keeps its connections open, so
// the next range from the same upstream (a seek, the chunk after) skips the
// connect. Reset before reuse, so no option of one fetch leaks into the next.
// The limit covers the fetches a viewer's seeks keep under way at once (each
// seek's chunk and the one after, about two seconds each from a 20 Mbit/s
// upstream): a smaller set closes connections that the next seek then has to
// open again, which under load costs milliseconds before its first byte.
class IdleHandles {
 public:
  static constexpr size_t kMaxIdle = 32;

  // Hands out the handle returned last, whose connections are the least likely to have gone stale.
  // The caller has it alone until give_back, since two threads must not use one easy handle at
  // once.
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }
  // The reset clears the options but keeps open connections, which is the point of the set. Reset
  // and cleanup run outside the lock, so a slow close does not hold up other fetches.
  void give_back(CURL* handle) {
    curl_easy_reset(handle);
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

// Never freed: fetches may still end while the process exits.
IdleHandles& idle_handles() {
  static IdleHandles* handles = new IdleHandles;
  return *handles;
}

// The state the callbacks share during one transfer. sink_stopped tells a sink's refusal from a
// real write error, since libcurl reports both as CURLE_WRITE_ERROR.
struct Transfer {
  HttpFetchResult result;
  const HttpFetcher::CancelCheck* cancelled = nullptr;
  const HttpFetcher::BodySink* sink = nullptr;
  bool sink_stopped = false;
  bool any_body = false;
};

// libcurl calls this for each header line, also for the answers along a redirect chain. A return
// value other than the length would abort the transfer, so lines that cannot be parsed are passed
// over with the full length.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    // A status line starts the head of the next answer of a redirect chain;
    // its code is needed before the body arrives, for a body sink.
    if (line.rfind("HTTP/", 0) == 0) {
      size_t space = line.find(' ');
      auto code = space == std::string_view::npos ? std::nullopt : read_int64(line.substr(space + 1));
      transfer->result.status = code ? int32_t(*code) : 0;
    }
    return length;
  }
  std::string name(trimmed(line.substr(0, colon)));
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  std::string value(trimmed(line.substr(colon + 1)));
  if (name == "content-length") {
    if (auto number = read_int64(value)) transfer->result.content_length = *number;
  } else if (name == "content-range") {
    if (auto range = parse_content_range(value)) {
      transfer->result.range_start = range->start;
      transfer->result.range_end = range->end;
      transfer->result.total_length = range->total;
    }
  }
  transfer->result.headers[std::move(name)] = std::move(value);
  return length;
}

// Returning 0 for a non-empty piece makes libcurl stop with CURLE_WRITE_ERROR. The sink also gets
// the bodies of refused attempts, such as a 503 that is then retried, so it has to look at the
// status in the head.
size_t body_callback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->any_body = transfer->any_body || length > 0;
  if (transfer->sink && *transfer->sink) {
    // The status of the answer the body belongs to is known once the body starts.
    if (!(*transfer->sink)(transfer->result, reinterpret_cast<const uint8_t*>(data), length)) {
      transfer->sink_stopped = true;
      return 0;
    }
    return length;
  }
  transfer->result.body.insert(transfer->result.body.end(), data, data + length);
  return length;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which attempt turns into no
// result. The check is called without a test because attempt installs this callback only when one
// was given.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->cancelled)() ? 1 : 0;
}

// Failures that can strike after good bytes have arrived: a time or low-speed limit, fewer bytes
// than announced, or a broken connection.
bool cut_short(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string unit(value.substr(0, space));
  for (char& c : unit) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (unit != "bytes") return std::nullopt;
  std::string_view rest = value.substr(space + 1);
  size_t dash = rest.find('-');
  size_t slash = rest.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto start = read_int64(rest.substr(0, dash));
  auto end = read_int64(rest.substr(dash + 1, slash - dash - 1));
  if (!start || !end) return std::nullopt;
  ContentRange range{*start, *end, -1};
  std::string_view total_text = rest.substr(slash + 1);
  if (total_text != "*") {
    auto total = read_int64(total_text);
    if (!total) return std::nullopt;
    range.total = *total;
  }
  return range;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // The byte must be unsigned: as a signed char, 0xC3 would be negative and c >> 4 would index
  // before the table. Here it gives 12 and 3, so "%c3".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void HttpFetcher::log(const std::string& line) const {
  if (log_) log_(line);
}

std::optional<HttpFetchResult> HttpFetcher::attempt(const std::string& url, const std::string& range,
                                                    const std::map<std::string, std::string>& headers,
                                                    int32_t timeout_ms, const BodySink& sink) const {
  CURL* handle = idle_handles().take();
  if (!handle) {
    log("[Http] Failed to initialize curl");
    return std::nullopt;
  }
  Transfer transfer;
  transfer.sink = &sink;
  transfer.cancelled = &cancelled_;
  catalog::http::apply_transfer_policy(handle);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (!range.empty()) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  // libcurl keeps a pointer to this list, not a copy, so it has to live until the transfer is
  // over.
  curl_slist* lines = nullptr;
  for (const auto& [name, value] : headers) lines = curl_slist_append(lines, (name + ": " + value).c_str());
  if (lines) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines);
  // Media bodies are megabytes: larger reads mean fewer system calls.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body_callback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  if (cancelled_) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress_callback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  if (timeout_ms > 0) {
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(timeout_ms));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(timeout_ms, 10000)));
  } else {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  }
  CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // This text belongs to the handle, so it is copied before give_back resets the handle.
  const char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    transfer.result.effective_url = effective;
  }
  // The handle forgets the list with its options before the list goes.
  idle_handles().give_back(handle);
  curl_slist_free_all(lines);
  transfer.result.status = int32_t(status);
  // Recorded before the returns below, so fetch can read it when the result is empty. It is also
  // true for a timed-out transfer whose bytes are kept, where fetch does not consult it.
  timed_out_ = code == CURLE_OPERATION_TIMEDOUT;
  if (code == CURLE_ABORTED_BY_CALLBACK) return std::nullopt;
  // A 2xx answer with at least one byte survives a cut: 40000 of 100000 announced bytes end in
  // CURLE_PARTIAL_FILE and are kept. A cut 503 gives no result, so fetch treats it as a network
  // error.
  bool kept_partial = status >= 200 && status <= 299 && transfer.any_body &&
                      (cut_short(code) || (code == CURLE_WRITE_ERROR && transfer.sink_stopped));
  if (code != CURLE_OK && !kept_partial) {
    log("[Http] Fetch failed for " + url + ": " + curl_easy_strerror(code));
    return std::nullopt;
  }
  if (code != CURLE_OK) {
    transfer.result.truncated = true;
    if (!transfer.sink_stopped) log("[Http] Transfer cut short for " + url + ": " + curl_easy_strerror(code));
  }
  // The move is spelled out because a member of a local object would otherwise be copied, body
  // included.
  return std::move(transfer.result);
}

std::optional<HttpFetchResult> HttpFetcher::fetch(const std::string& url, int64_t range_start, int64_t range_end,
                                                  const std::map<std::string, std::string>& headers,
                                                  int32_t timeout_ms, const RetryPolicy& policy,
                                                  const BodySink& sink) const {
  if (log_) log("[Http] Fetching " + url + " with max_retries=" + std::to_string(policy.max_retries));
  if (policy.max_retries < 0) return std::nullopt;
  std::string range;
  // libcurl puts "bytes=" before this text: -1000 asks for the last 1000 bytes, and 0 with 99
  // becomes "0-99". An empty text sends no range header, so with a negative range_end a positive
  // range_start has no effect.
  if (range_start < 0) {
    range = std::to_string(range_start);
  } else if (range_end >= 0) {
    range = std::to_string(range_start) + "-" + std::to_string(range_end);
  }
  int32_t pause = policy.backoff_ms;
  if (cancelled()) return std::nullopt;
  // max_retries 2 allows three transfers, numbered 0 to 2; with a backoff of 50 ms the pauses
  // between them are 50 and 100 ms.
  for (int32_t attempt_number = 0;; ++attempt_number) {
    if (attempt_number > 0) {
      log("[Http] Retry attempt " + std::to_string(attempt_number) + "/" + std::to_string(policy.max_retries) +
          " after " + std::to_string(pause) + "ms backoff");
      // In slices, so a cancellation ends the wait.
      for (int32_t waited = 0; waited < pause && !cancelled(); waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, pause - waited)));
      }
      if (cancelled()) return std::nullopt;
      // Doubling stops at INT32_MAX, because signed overflow is undefined.
      pause = pause > INT32_MAX / 2 ? INT32_MAX : pause * 2;
    }
    std::optional<HttpFetchResult> result = attempt(url, range, headers, timeout_ms, sink);
    if (result) {
      int32_t status = result->status;
      if (status >= 200 && status <= 299) {
        if (attempt_number > 0) log("[Http] Retry succeeded on attempt " + std::to_string(attempt_number + 1));
        return result;
      }
      bool retryable = status == 502 || status == 503 || status == 504 || (status == 410 && policy.retry_on_410_gone);
      if (!retryable) return result;
      log("[Http] Retryable error " + std::to_string(status) + " from " + url);
    } else if (timed_out_ && !policy.retry_after_timeout) {
      log("[Http] No answer in time from " + url);
      return result;
    } else {
      // A cancelled attempt comes through here too; the check in the next round then ends the
      // fetch, unless no retry is left anyway.
      log("[Http] Network error fetching " + url + " (will retry)");
    }
    // The last answer goes back even when it is an error, so a caller sees the final 503 with its
    // body; after a network failure the result is empty.
    if (attempt_number >= policy.max_retries) {
      log("[Http] All retries exhausted for " + url);
      return result;
    }
  }
}

}  // namespace vp
