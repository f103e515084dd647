/*
 * Performs HTTP requests with pooled libcurl handles and answers from the response cache where it
 * can. A get or download first looks for a cached entry: a fresh one ends the call without network
 * traffic, a stale one with a usable body supplies validators for the request. A 304 then reuses
 * the stored body, and a 200 is written to a body file and committed together with its row. If the
 * stored body vanished in the meantime, the request is repeated once without validators. Downloads
 * stream to disk when there is a cache and are watched for cancel, size and stall; posts bypass
 * the cache.
 */
#include "http/http_client.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "http/body_file.h"
#include "http/curl_callbacks.h"
#include "http/curl_handle_pool.h"

namespace catalog::http {

namespace {

constexpr const char* kNoHandle = "Failed to acquire curl handle from pool";

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which for a non-empty list is the pointer
// already owned. Release has to come before reset, or reset would free the list that was just
// extended. On null the old list stays valid and owned.
void append_line(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    list.release();
    list.reset(grown);
  }
}

// The caller's fields in map order, then the validators of `entry`. libcurl
// drops a "Name:" line without a value; "Name;" is its form for a field
// sent with an empty value.
HeaderList request_headers(const HeaderMap& headers, const std::optional<CacheEntry>& entry) {
  HeaderList list;
  for (const auto& [name, value] : headers) append_line(list, value.empty() ? name + ";" : name + ": " + value);
  if (entry) {
    if (!entry->etag.empty()) append_line(list, "If-None-Match: " + entry->etag);
    if (!entry->last_modified.empty()) append_line(list, "If-Modified-Since: " + entry->last_modified);
  }
  return list;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fills `out` only after a complete read, so a failed attempt leaves result.body untouched for the
// transfer that may follow. An empty file counts as a successful read.
bool read_file(const std::string& path, std::string& out) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  out = std::move(content);
  return true;
}

// A header of the response: the usual spelling first, then any other case
// (HTTP/2 sends lower case, some servers "Etag").
std::string response_header(const HeaderMap& headers, const char* name) {
  // An empty value does not count as found; the loop below may still find a filled header under
  // another spelling.
  if (auto it = headers.find(name); it != headers.end() && !it->second.empty()) return it->second;
  for (const auto& [key, value] : headers) {
    if (!value.empty() && strcasecmp(key.c_str(), name) == 0) return value;
  }
  return std::string();
}

// libcurl copies the URL and user agent strings but not the header list, so `headers` and
// `response_headers` must stay alive until the transfer has ended. The timeout covers the whole
// transfer, redirects included, and 0 means no limit.
void set_common_options(CURL* handle, const std::string& url, curl_slist* headers, HeaderMap* response_headers,
                        const std::string& user_agent, uint32_t timeout_seconds) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, response_headers);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
}

void collect_into_string(CURL* handle, std::string* body) {
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
}

// Runs the transfer; sets `error` on failure, `status_code` otherwise.
bool perform(CURL* handle, HttpResult& result) {
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  if (code != CURLE_OK) {
    // download_once recognises a timeout by comparing with this exact text, so it must stay the
    // unmodified curl_easy_strerror string.
    result.error = curl_easy_strerror(code);
    result.status_code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // A positive status shows that a response had begun before the connection failed. status_code
    // itself stays 0 on failure, so this flag is what keeps that fact.
    result.cut_off = status > 0 && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR);
    return false;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  result.status_code = static_cast<int32_t>(status);
  return true;
}

// The transfer callback of a guarded download: libcurl calls it at least
// once a second, also while no byte arrives, so a cancel or a stall is seen
// within about a second.
struct GuardWatch {
  // Keeps a reference to the guard, which must outlive the transfer. The stall clock starts here,
  // so time spent connecting without receiving a byte counts as well.
  explicit GuardWatch(const DownloadGuard& g) : guard(g), last_change(std::chrono::steady_clock::now()) {}

  static int on_progress(void* data, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& watch = *static_cast<GuardWatch*>(data);
    // A non-zero return makes libcurl abort the transfer; the reason is kept in `abort`, since
    // libcurl reports only that a callback stopped it.
    return watch.check(static_cast<uint64_t>(total), static_cast<uint64_t>(now)) ? 0 : 1;
  }

  bool check(uint64_t total, uint64_t received) {
    if (guard.cancel && guard.cancel->load()) return stop(TransferAbort::kCancelled);
    // The announced total is 0 while unknown, so `received` is checked too. With a known total, an
    // oversized body is refused before it has all arrived.
    if (guard.max_bytes > 0 && (received > guard.max_bytes || total > guard.max_bytes)) {
      return stop(TransferAbort::kTooLarge);
    }
    if (guard.on_bytes) guard.on_bytes(received, total);
    const auto now = std::chrono::steady_clock::now();
    if (received != last_received) {
      last_received = received;
      // With stall_seconds 30 and the count stuck at 1000 bytes since second 10, the check stops
      // the transfer from second 40 on. A changed count restarts the wait, and stall_seconds 0
      // turns the check off.
      last_change = now;
    } else if (guard.stall_seconds > 0 && now - last_change >= std::chrono::seconds(guard.stall_seconds)) {
      return stop(TransferAbort::kStalled);
    }
    return true;
  }

  bool stop(TransferAbort why) {
    abort = why;
    return false;
  }

  const DownloadGuard& guard;
  std::chrono::steady_clock::time_point last_change;
  uint64_t last_received = 0;
  TransferAbort abort = TransferAbort::kNone;
};

}  // namespace

// Builds the row for a new response. For "public, max-age=600" at now = 1000, the match is at 8,
// parsing starts at 16 and expires_at becomes 1600.
CacheEntry entry_for_response(const std::string& url, const HeaderMap& headers, const std::string& file_path,
                              int64_t now) {
  CacheEntry entry;
  entry.url = url;
  entry.etag = response_header(headers, "ETag");
  entry.last_modified = response_header(headers, "Last-Modified");
  entry.file_path = file_path;
  entry.last_checked_at = now;
  const std::string cache_control = response_header(headers, "Cache-Control");
  if (const size_t at = cache_control.find("max-age="); at != std::string::npos) {
    const char* begin = cache_control.c_str() + at + 8;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would otherwise
    // reject a valid number.
    errno = 0;
    const long max_age = std::strtol(begin, &end, 10);
    // A max-age without digits, of zero or less, or above INT32_MAX leaves expires_at at 0, so the
    // entry is revalidated before each use.
    if (end != begin && errno != ERANGE && max_age > 0 && max_age <= INT32_MAX) entry.expires_at = now + max_age;
  }
  return entry;
}

HttpClient::HttpClient(std::shared_ptr<HttpCache> cache, uint32_t download_timeout_seconds)
    : cache_(std::move(cache)), download_timeout_seconds_(download_timeout_seconds) {
  CurlHandlePool::instance().set_user_agent(user_agent_);
}

HttpClient::~HttpClient() = default;

// True means `result` is complete and no request is needed. On false, `entry` is set only if its
// validators may be sent; the callers also take it as permission to handle a 304.
bool HttpClient::answer_from_cache(const std::string& url, bool allow_conditional, FreshAnswer answer,
                                   HttpResult& result, std::optional<CacheEntry>& entry) {
  entry = cache_->lookup(url);
  if (!entry) return false;
  if (entry->is_fresh(unix_now())) {
    // A fresh entry whose file cannot be used falls through to a request instead of failing the
    // call.
    const bool answered = answer == FreshAnswer::kBody ? read_file(entry->file_path, result.body)
                                                       : file_exists(entry->file_path);
    if (answered) {
      result.status_code = 200;
      result.cache_hit = true;
      if (answer == FreshAnswer::kFile) result.file_path = entry->file_path;
      // Serving from the cache stores nothing, so the use is recorded here; otherwise a popular
      // entry could be evicted as least recently used.
      cache_->touch(url);
      return true;
    }
  }
  // Validators only for an entry whose body can still answer a 304.
  if (!allow_conditional || !file_exists(entry->file_path)) entry.reset();
  return false;
}

HttpResult HttpClient::get(const std::string& url, const HeaderMap& headers, bool use_cache,
                           uint32_t timeout_seconds) {
  return get_once(url, headers, use_cache, timeout_seconds, true);
}

// `allow_conditional` is false only on the repeat. The entry is then reset, so the 304 branch
// cannot be entered again and the recursion ends after one step.
HttpResult HttpClient::get_once(const std::string& url, const HeaderMap& headers, bool use_cache,
                                uint32_t timeout_seconds, bool allow_conditional) {
  HttpResult result;
  const bool caching = use_cache && cache_;
  std::optional<CacheEntry> entry;
  if (caching && answer_from_cache(url, allow_conditional, FreshAnswer::kBody, result, entry)) return result;

  PooledCurlHandle lease = CurlHandlePool::instance().acquire();
  if (!lease) {
    result.error = kNoHandle;
    return result;
  }
  HeaderList list = request_headers(headers, entry);
  CURL* handle = lease.get();
  set_common_options(handle, url, list.get(), &result.headers, user_agent_, timeout_seconds);
  collect_into_string(handle, &result.body);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  if (!perform(handle, result)) return result;

  const int64_t now = unix_now();
  // Without an entry, for instance when the caller sent its own validators, a 304 is returned as
  // it came.
  if (result.status_code == 304 && entry) {
    std::string stored;
    if (!read_file(entry->file_path, stored)) {
      // The body went away between the check and the answer: ask again
      // without validators rather than answer 304 with nothing.
      cache_->forget(url);
      lease.release();
      return get_once(url, headers, use_cache, timeout_seconds, false);
    }
    result.body = std::move(stored);
    // status_code stays 304 here, unlike the 200 of a fresh hit, so cache_hit is what marks the
    // body as coming from the cache.
    result.cache_hit = true;
    entry->last_checked_at = now;
    // Storing the entry again saves the check time and makes it most recently used; validators and
    // expiry keep their values.
    cache_->store(*entry);
  } else if (result.status_code == 200 && caching && cache_->has_database()) {
    const CacheEntry fresh = entry_for_response(url, result.headers, cache_->body_path(url), now);
    BodyFile file(fresh.file_path);
    // A body that cannot be written is simply not cached.
    if (file.write_all(result.body)) cache_->store_with_body(fresh, file);
  }
  return result;
}

HttpResult HttpClient::post(const std::string& url, const std::string& body, const HeaderMap& headers,
                            uint32_t timeout_seconds) {
  HttpResult result;
  PooledCurlHandle lease = CurlHandlePool::instance().acquire();
  if (!lease) {
    result.error = kNoHandle;
    return result;
  }
  HeaderList list = request_headers(headers, std::nullopt);
  // The default type is added only if the map has no field under exactly this key.
  if (headers.find("Content-Type") == headers.end()) append_line(list, "Content-Type: application/json");
  CURL* handle = lease.get();
  set_common_options(handle, url, list.get(), &result.headers, user_agent_, timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so `body` must live until perform returns. The
  // explicit size below lets the body contain zero bytes.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  collect_into_string(handle, &result.body);
  perform(handle, result);
  return result;
}

HttpResult HttpClient::download(const std::string& url, const HeaderMap& headers, bool use_cache,
                                const DownloadGuard& guard) {
  return download_once(url, headers, use_cache, true, guard);
}

// With a cache the body goes to a file even when use_cache is false; that flag only skips the
// lookup, and a 200 is still stored. Without a cache the body is collected in result.body.
HttpResult HttpClient::download_once(const std::string& url, const HeaderMap& headers, bool use_cache,
                                     bool allow_conditional, const DownloadGuard& guard) {
  HttpResult result;
  std::optional<CacheEntry> entry;
  if (use_cache && cache_ && answer_from_cache(url, allow_conditional, FreshAnswer::kFile, result, entry))
    return result;

  PooledCurlHandle lease = CurlHandlePool::instance().acquire();
  if (!lease) {
    result.error = kNoHandle;
    return result;
  }
  std::unique_ptr<BodyFile> file;
  if (cache_) {
    file = std::make_unique<BodyFile>(cache_->body_path(url));
    // Checked before the request, so a body file that cannot be set up costs no transfer.
    if (!file->ok()) {
      result.error = file->error();
      return result;
    }
  }
  HeaderList list = request_headers(headers, entry);
  CURL* handle = lease.get();
  set_common_options(handle, url, list.get(), &result.headers, user_agent_, download_timeout_seconds_);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  if (file) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file->sink());
  } else {
    collect_into_string(handle, &result.body);
  }
  GuardWatch watch(guard);
  // libcurl calls the progress function only when NOPROGRESS is 0; without this line the guard
  // would never run.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, GuardWatch::on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
  if (!perform(handle, result)) {  // the BodyFile removes its temporary file
    result.abort = watch.abort;
    // The guard's own reason takes precedence; a timeout is reported only if the guard did not
    // stop the transfer.
    if (watch.abort == TransferAbort::kNone && result.error == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) {
      result.abort = TransferAbort::kTimedOut;
    }
    result.body.clear();
    return result;
  }

  const int64_t now = unix_now();
  if (result.status_code == 304 && entry) {
    // Another thread may have evicted the file while the request was running.
    if (!file_exists(entry->file_path)) {
      cache_->forget(url);
      lease.release();
      // Drops this attempt's temporary file before the repeat opens its own BodyFile for the same
      // path.
      file.reset();
      return download_once(url, headers, use_cache, false, guard);
    }
    result.cache_hit = true;
    result.file_path = entry->file_path;
    entry->last_checked_at = now;
    cache_->store(*entry);
  } else if (result.status_code == 200 && file) {
    const CacheEntry fresh = entry_for_response(url, result.headers, file->final_path(), now);
    if (cache_->store_with_body(fresh, *file)) {
      result.file_path = fresh.file_path;
    } else {
      // The caller asked for a file, so a failed commit turns the 200 into an error; get_once
      // ignores the same failure because it already holds the body.
      result.status_code = 0;
      result.error = file->error();
    }
  }
  return result;
}

}  // namespace catalog::http
