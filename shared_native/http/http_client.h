#pragma once
// The core's HTTP client: a GET that can answer from, and revalidate
// against, the on-disk cache; a POST of a text body; and a GET whose body
// goes into a cache body file. Every request runs on a handle borrowed from
// the process-wide CurlHandlePool.
//
// All operations are synchronous and never throw for HTTP or transfer
// problems: they report them in the HttpResult (http_result.h).
//
// Cache rules:
//   - get with use_cache: a fresh entry whose body file opens answers without
//     a request; an entry that needs revalidation (no max-age, or max-age
//     passed) is asked for with If-None-Match / If-Modified-Since, and a 304
//     answers with the stored body. A 200 is written to the body file through
//     a temporary file and stored; without a file no entry is stored.
//   - get without use_cache never touches the cache.
//   - download with a cache always writes the body file (use_cache false is a
//     forced refresh without conditional request). It fails with an error,
//     before any request, when the temporary file cannot be made; a failed
//     or short write fails the transfer. No ".tmp" file remains afterwards.
//   - download without a cache returns the body in `body`.
//
// Ownership and threads: the client shares the cache it is given (callers
// that do not own theirs pass a shared pointer with a no-op deleter). A
// client has no mutable state after construction; any thread may run any
// operation, also several at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/http_cache.h"
#include "http/http_result.h"

namespace catalog::http {

// What may end a download before its answer is whole. A download stops when
// `cancel` becomes true, when no body byte has arrived for `stall_seconds`
// (0: never), or when the body grows (or is announced) beyond `max_bytes`
// (0: no limit); the result then carries the reason in `abort`, an error and
// no body file, and the cache keeps its previous body. The whole-download
// time-out of the client ends it as kTimedOut. `on_bytes`, when set, hears
// the body bytes received so far and the announced size (0 when unknown) on
// the downloading thread, at least once a second while the transfer lasts.
struct DownloadGuard {
  const std::atomic<bool>* cancel = nullptr;
  uint32_t stall_seconds = 0;
  uint64_t max_bytes = 0;
  std::function<void(uint64_t received, uint64_t total)> on_bytes{};
};

class HttpClient {
 public:
  static constexpr const char* kUserAgent = "Orvel/1.0 (Native)";
  static constexpr uint32_t kDownloadTimeoutSeconds = 300;

  // download_timeout_seconds bounds each whole download (0: none).
  explicit HttpClient(std::shared_ptr<HttpCache> cache, uint32_t download_timeout_seconds = kDownloadTimeoutSeconds);
  virtual ~HttpClient();

  // timeout_seconds 0: no time-out.
  virtual HttpResult get(const std::string& url, const HeaderMap& headers, bool use_cache, uint32_t timeout_seconds);
  virtual HttpResult post(const std::string& url, const std::string& body, const HeaderMap& headers,
                          uint32_t timeout_seconds);
  virtual HttpResult download(const std::string& url, const HeaderMap& headers, bool use_cache,
                              const DownloadGuard& guard = {});

 private:
  enum class FreshAnswer { kBody, kFile };
  // Looks `url` up. A fresh entry whose body file is there answers into
  // `result` (the body read, or the file named) and gives true. Otherwise
  // `entry` is left holding the entry to revalidate, if any.
  bool answer_from_cache(const std::string& url, bool allow_conditional, FreshAnswer answer, HttpResult& result,
                         std::optional<CacheEntry>& entry);
  HttpResult get_once(const std::string& url, const HeaderMap& headers, bool use_cache, uint32_t timeout_seconds,
                      bool allow_conditional);
  HttpResult download_once(const std::string& url, const HeaderMap& headers, bool use_cache,
                           bool allow_conditional, const DownloadGuard& guard);

  std::shared_ptr<HttpCache> cache_;
  std::string user_agent_ = kUserAgent;
  uint32_t download_timeout_seconds_;
};

// The cache entry for a 200 answer: validators from ETag / Last-Modified
// (falling back to the lower-case spellings) and the expiry from the first
// "max-age=" of Cache-Control, read like strtol; no number, one outside
// 32 bits, or one that is not positive leaves expires_at 0 (revalidate).
CacheEntry entry_for_response(const std::string& url, const HeaderMap& headers, const std::string& file_path,
                              int64_t now);

}  // namespace catalog::http
