#pragma once
// The one upstream GET of the streaming proxy: a byte range (or the whole
// resource) with bounded retries and a doubling pause between them.
//
// Attempts take a libcurl handle from a process-wide idle set (up to 32
// handles) and put it back reset, so connections to an upstream are kept
// alive and reused from one fetch to the next, also after many fetches ran
// at once. Every attempt passes the core's transfer
// policy (http and https only, also after redirects; the CA bundle; no
// signals) and follows at most five redirects.
//
// Time limits: timeout_ms > 0 bounds the whole transfer (and the connection
// by min(timeout_ms, 10 s)); timeout_ms <= 0 bounds only the connection (5 s)
// and aborts a transfer that stays below 1 KiB/s for 15 s, so a slow but
// moving upstream always completes a chunk. A transfer that times out or is
// cut after a 2xx head with bytes received is answered with those bytes and
// `truncated` set, not retried.
//
// Body: collected in `body`, or, when a BodySink is given, handed to the sink
// piece by piece (then `body` stays empty). A sink that returns false ends
// the transfer; the result is returned as received so far, with `truncated`.
//
// Cancellation: a fetcher made with a `cancelled` check asks it about once a
// second during a transfer (also while no byte arrives) and before each
// retry; once it answers true the fetch ends at once and gives no result.
//
// Threads: a fetcher is built per fetch on the fetching thread; fetch takes
// no lock of its own. The log sink is called on the fetching thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp {

struct RetryPolicy {
  int32_t max_retries = 3;  // further attempts after the first; negative: none at all
  int32_t backoff_ms = 100;  // pause before the first retry, doubled after each
  bool retry_on_410_gone = true;
  // Whether an attempt that ran out of time is tried again: a silent
  // upstream stays silent, so a caller that answers a waiting player says so.
  bool retry_after_timeout = true;
};

struct HttpFetchResult {
  int32_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case names, trimmed values
  std::vector<uint8_t> body;
  int64_t content_length = -1;
  int64_t total_length = -1;  // after "/" in content-range; -1 for "*"
  int64_t range_start = -1;
  int64_t range_end = -1;
  bool truncated = false;  // the body ended before the server's end
  // Where the answer came from after redirects: the base that relative
  // references in the body resolve against.
  std::string effective_url;
};

struct ContentRange {
  int64_t start = 0;
  int64_t end = 0;
  int64_t total = -1;
};
// "bytes <start>-<end>/<total|*>".
std::optional<ContentRange> parse_content_range(std::string_view value);

// Lower-case percent-encoding of every byte but letters, digits and "-._~".
std::string url_encode(std::string_view text);

class HttpFetcher {
 public:
  using LogSink = std::function<void(const std::string&)>;
  // Receives the body in order; `head` holds the status and headers of the
  // answer the bytes belong to. Returning false ends the transfer.
  using BodySink = std::function<bool(const HttpFetchResult& head, const uint8_t* data, size_t size)>;

  using CancelCheck = std::function<bool()>;

  explicit HttpFetcher(LogSink log = {}, CancelCheck cancelled = {})
      : log_(std::move(log)), cancelled_(std::move(cancelled)) {}

  // range_start >= 0 and range_end >= 0: that inclusive range; range_start
  // < 0: the last -range_start bytes; range_end < 0: the whole resource.
  // Empty when no response was obtained.
  std::optional<HttpFetchResult> fetch(const std::string& url, int64_t range_start, int64_t range_end,
                                       const std::map<std::string, std::string>& headers, int32_t timeout_ms,
                                       const RetryPolicy& policy, const BodySink& sink = {}) const;
  // Whether the last attempt of the last fetch ended because its time ran
  // out (no answer, or one that stalled), not because it was refused.
  bool timed_out() const { return timed_out_; }

 private:
  void log(const std::string& line) const;
  std::optional<HttpFetchResult> attempt(const std::string& url, const std::string& range,
                                         const std::map<std::string, std::string>& headers, int32_t timeout_ms,
                                         const BodySink& sink) const;

  bool cancelled() const { return cancelled_ && cancelled_(); }

  LogSink log_;
  CancelCheck cancelled_;
  mutable bool timed_out_ = false;
};

}  // namespace vp
