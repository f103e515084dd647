/*
 * Lends curl handles and takes them back, keeping a few idle ones for reuse. A lease from acquire
 * returns its handle through give_back when it is released or destroyed, and both ends reset the
 * handle and apply the defaults again. The counters and the idle queue change only under the
 * mutex, while the settings are copied out first so that the curl calls can run without it.
 */
#include "http/curl_handle_pool.h"

#include <curl/curl.h>

#include <cstdlib>
#include <vector>

#include "http/transfer_policy.h"

namespace catalog::http {

namespace {
// Stops at zero, because shut_down sets the live count to 0 while leases may still be out; a later
// return would otherwise wrap the unsigned count round.
size_t decrement(size_t value) { return value > 0 ? value - 1 : 0; }
}  // namespace

PooledCurlHandle& PooledCurlHandle::operator=(PooledCurlHandle&& other) noexcept {
  if (this != &other) {
    // The handle held so far goes back first, or it would be lost when overwritten. The source is
    // then emptied so that its destructor returns nothing.
    release();
    handle_ = other.handle_;
    pool_ = other.pool_;
    pooled_ = other.pooled_;
    valid_ = other.valid_;
    other.handle_ = nullptr;
    other.valid_ = false;
  }
  return *this;
}

void PooledCurlHandle::release() {
  if (!handle_ || !valid_) return;
  CURL* handle = handle_;
  // The lease is emptied before the handle goes back, so a second release, or the destructor after
  // an explicit one, does nothing.
  handle_ = nullptr;
  valid_ = false;
  if (pooled_ && pool_) {
    pool_->give_back(handle);
  } else {
    curl_easy_cleanup(handle);
  }
}

CurlHandlePool& CurlHandlePool::instance() {
  // Never destroyed: leases may come back from threads that outlive main.
  static CurlHandlePool* pool = [] {
    auto* made = new CurlHandlePool();
    std::atexit([] { instance().shut_down(); });
    return made;
  }();
  return *pool;
}

CurlHandlePool::CurlHandlePool() {
  curl_global_init(CURL_GLOBAL_ALL);
  const size_t start = std::min(max_idle_, kStartHandles);
  for (size_t i = 0; i < start; ++i) {
    CURL* handle = curl_easy_init();
    if (!handle) continue;
    apply_defaults(handle, user_agent_, timeout_seconds_);
    std::lock_guard<std::mutex> guard(mutex_);
    idle_.push_back(handle);
    ++live_;
    ++created_;
  }
}

// Takes the settings as arguments instead of reading the fields, so callers can run it without
// holding the mutex.
void CurlHandlePool::apply_defaults(CURL* handle, const std::string& user_agent, uint32_t timeout_seconds) const {
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 120L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 60L);
  curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 300L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
  apply_transfer_policy(handle);
}

void CurlHandlePool::set_user_agent(const std::string& user_agent) {
  std::lock_guard<std::mutex> guard(mutex_);
  user_agent_ = user_agent;
}

CurlHandlePool::Stats CurlHandlePool::stats() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return Stats{idle_.size(), live_, in_use_, created_};
}

// Takes an idle handle if there is one, makes a counted one while fewer than 50 are live, and
// beyond that makes a temporary one that is missing from both the live and in-use counts.
PooledCurlHandle CurlHandlePool::acquire() {
  CURL* handle = nullptr;
  bool pooled = true;
  bool make = false;
  std::string user_agent;
  uint32_t timeout_seconds = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    user_agent = user_agent_;
    timeout_seconds = timeout_seconds_;
    if (!idle_.empty()) {
      handle = idle_.front();
      idle_.pop_front();
      ++in_use_;
    } else if (live_ < kMaxLive) {
      // The place is taken before the handle exists. With 49 live, two threads arriving together
      // could otherwise both see room and end at 51.
      ++live_;
      ++in_use_;
      make = true;
    } else {
      pooled = false;
      make = true;
    }
  }
  if (make) {
    handle = curl_easy_init();
    if (!handle) {
      if (pooled) {
        // Gives back the place reserved above; a temporary handle reserved none.
        std::lock_guard<std::mutex> guard(mutex_);
        live_ = decrement(live_);
        in_use_ = decrement(in_use_);
      }
      return PooledCurlHandle();
    }
    apply_defaults(handle, user_agent, timeout_seconds);
    std::lock_guard<std::mutex> guard(mutex_);
    // Temporary handles count here too, so this total can pass the live limit.
    ++created_;
  }
  // Reset keeps the handle's open connections and host-name cache.
  curl_easy_reset(handle);
  // The reset has also cleared every option, and a handle that sat idle picks up a user agent
  // changed in the meantime.
  apply_defaults(handle, user_agent, timeout_seconds);
  return PooledCurlHandle(handle, this, pooled);
}

void CurlHandlePool::give_back(CURL* handle) {
  std::string user_agent;
  uint32_t timeout_seconds = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    in_use_ = decrement(in_use_);
    user_agent = user_agent_;
    timeout_seconds = timeout_seconds_;
  }
  curl_easy_reset(handle);
  apply_defaults(handle, user_agent, timeout_seconds);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // With 10 already idle, or after shut-down, the handle is not queued: it leaves the live count
    // and is destroyed.
    if (!shut_down_ && idle_.size() < max_idle_) {
      idle_.push_back(handle);
      return;
    }
    live_ = decrement(live_);
  }
  curl_easy_cleanup(handle);
}

void CurlHandlePool::shut_down() {
  std::deque<CURL*> handles;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Swapping empties the queue under the lock, so the clean-up can run after it is released.
    handles.swap(idle_);
    live_ = 0;
    shut_down_ = true;
  }
  for (CURL* handle : handles) curl_easy_cleanup(handle);
  curl_global_cleanup();
}

}  // namespace catalog::http
