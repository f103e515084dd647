/*
 * Drives a real proxy through the C table functions and keeps what it logs for the tests to
 * search. TableProxy creates the proxy and only then attaches its log callback, so lines from
 * creation itself are not collected. Log lines and searches meet in one list guarded by a mutex.
 * The destructor detaches the callback before destroying the proxy, because the callback writes
 * into the object being torn down.
 */
#pragma once
// Shared by the proxy's tests: a proxy made through the table with its log
// lines collected, and the answer texts of the proxy functions.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "frame/vyk_functions.h"
#include "proxy/proxy_core.h"

namespace vp::test {

inline std::string take_text(char* text) {
  if (!text) return "<null>";
  std::string copy = text;
  zenthra_free_string(text);
  return copy;
}

class TableProxy {
 public:
  explicit TableProxy(const std::string& cache_dir, const std::string& config = "{}") {
    handle_ = vod_proxy_create(cache_dir.c_str(), config.c_str());
    if (!handle_) ADD_FAILURE() << vod_proxy_get_last_error();
    if (handle_) vod_proxy_set_log_callback(handle_, &TableProxy::receive, this);
  }
  ~TableProxy() {
    if (!handle_) return;
    vod_proxy_set_log_callback(handle_, nullptr, nullptr);
    vod_proxy_destroy(handle_);
  }
  // The proxy holds this object's address as user data, so a copy would destroy the same handle
  // twice.
  TableProxy(const TableProxy&) = delete;
  TableProxy& operator=(const TableProxy&) = delete;

  void* handle() const { return handle_; }
  ProxyCore& core() const { return *static_cast<ProxyCore*>(handle_); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(core().port()) + path; }
  std::string prepare(const std::string& id, const std::string& upstream) const {
    return take_text(vod_proxy_prepare_media(handle_, id.c_str(), upstream.c_str(), nullptr, 0));
  }
  bool logged(const std::string& text) { return count(text) > 0; }
  size_t count(const std::string& text) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  // The callback owns the line it is given: it keeps a copy and frees the original.
  static void receive(char* line, void* user_data) {
    auto* self = static_cast<TableProxy*>(user_data);
    {
      std::lock_guard lock(self->mutex_);
      self->lines_.push_back(line);
    }
    std::free(line);
  }

  void* handle_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vp::test
