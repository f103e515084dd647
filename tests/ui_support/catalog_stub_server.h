#pragma once
// A stand-in for the core's management API on 127.0.0.1 (tests only): each
// route path (without its query) answers a scripted response; requests are
// counted as they arrive, before they are answered, and a route can be held
// so its requests wait until `release()`, which lets a test drive time-outs
// with a fake clock while the request is really in flight.
//
// Handlers run on the server's connection threads. The destructor releases
// every held request first, then stops the server (which joins them).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace app::testing {

class CatalogStubServer {
 public:
  using Route = std::function<testing_support::CannedResponse(const testing_support::RecordedRequest&)>;

  CatalogStubServer() = default;
  ~CatalogStubServer() { release(); }

  uint16_t port() const { return server_.port(); }

  void on(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void json(const std::string& path, std::string body, int status = 200) {
    on(path, [body, status](const testing_support::RecordedRequest&) {
      return testing_support::reply(status, body, "application/json");
    });
  }
  void hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    changed_.notify_all();
  }

  // Requests to `path` that arrived so far (answered or still waiting).
  std::vector<testing_support::RecordedRequest> arrived(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<testing_support::RecordedRequest> found;
    for (const auto& request : arrived_) {
      if (pathOf(request.target) == path) found.push_back(request);
    }
    return found;
  }
  size_t count(const std::string& path) const { return arrived(path).size(); }
  size_t total() const {
    std::lock_guard lock(mutex_);
    return arrived_.size();
  }

  static std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }
  static std::string queryOf(const std::string& target) {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
  }

 private:
  testing_support::CannedResponse answer(const testing_support::RecordedRequest& request) {
    const std::string path = pathOf(request.target);
    Route route;
    {
      std::unique_lock lock(mutex_);
      arrived_.push_back(request);
      // Bounded, so a test that forgets to release cannot hang.
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_.count(path) == 0; });
      auto found = routes_.find(path);
      if (found != routes_.end()) route = found->second;
    }
    if (!route) return testing_support::reply(404, "Not Found");
    return route(request);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Route> routes_;
  std::set<std::string> held_;
  std::vector<testing_support::RecordedRequest> arrived_;
  // Last, so it stops (joining its handlers) before the state above goes.
  testing_support::LoopbackHttpServer server_{[this](const testing_support::RecordedRequest& r) { return answer(r); }};
};

}  // namespace app::testing
