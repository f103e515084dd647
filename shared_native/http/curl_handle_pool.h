#pragma once
// The process-wide pool of libcurl easy handles, so that open connections,
// TLS sessions and resolved host names survive from one request to the next.
//
// At most kMaxLive pooled handles exist at a time (idle plus lent); at most
// max_idle (10) wait in the idle queue, and kStartHandles are made up front.
// Beyond kMaxLive a request gets a temporary handle that is destroyed when it
// is released. Every handle is reset and given the defaults (keep-alive
// probes, DNS cache, redirects, decoding, user agent, time-out, HTTP/2, the
// transfer policy and the CA bundle) when it is made, lent and returned.
//
// Threads: any thread may acquire; the fields are guarded by the pool's
// mutex and libcurl calls run outside it. The pool is made on first use and
// never freed; at process exit its idle handles are cleaned up, and a lease
// returned after that is cleaned up directly.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

typedef void CURL;

namespace catalog::http {

class CurlHandlePool;

// The lease an operation holds while it uses a handle. Move-only; the
// destructor hands the handle back to its pool (or destroys a temporary one).
class PooledCurlHandle {
 public:
  PooledCurlHandle() = default;
  PooledCurlHandle(CURL* handle, CurlHandlePool* pool, bool pooled)
      : handle_(handle), pool_(pool), pooled_(pooled), valid_(handle != nullptr) {}
  ~PooledCurlHandle() { release(); }
  PooledCurlHandle(PooledCurlHandle&& other) noexcept { *this = std::move(other); }
  PooledCurlHandle& operator=(PooledCurlHandle&& other) noexcept;
  PooledCurlHandle(const PooledCurlHandle&) = delete;
  PooledCurlHandle& operator=(const PooledCurlHandle&) = delete;

  explicit operator bool() const { return valid_ && handle_ != nullptr; }
  CURL* get() const { return handle_; }
  bool pooled() const { return pooled_; }
  void release();

 private:
  CURL* handle_ = nullptr;
  CurlHandlePool* pool_ = nullptr;
  bool pooled_ = false;
  bool valid_ = false;
};

class CurlHandlePool {
 public:
  static constexpr size_t kMaxLive = 50;
  static constexpr size_t kDefaultMaxIdle = 10;
  static constexpr size_t kStartHandles = 3;
  static constexpr const char* kDefaultUserAgent = "Orvel/1.0 (Native)";

  struct Stats {
    size_t idle;
    size_t live;
    size_t in_use;
    size_t created;
  };

  static CurlHandlePool& instance();

  // An empty lease when no handle can be made.
  PooledCurlHandle acquire();
  void set_user_agent(const std::string& user_agent);
  Stats stats() const;

 private:
  friend class PooledCurlHandle;
  CurlHandlePool();
  void give_back(CURL* handle);
  void shut_down();
  void apply_defaults(CURL* handle, const std::string& user_agent, uint32_t timeout_seconds) const;

  mutable std::mutex mutex_;
  std::deque<CURL*> idle_;
  std::string user_agent_ = kDefaultUserAgent;
  uint32_t timeout_seconds_ = 60;
  size_t max_idle_ = kDefaultMaxIdle;
  size_t created_ = 0;
  size_t live_ = 0;
  size_t in_use_ = 0;
  bool shut_down_ = false;
};

}  // namespace catalog::http
