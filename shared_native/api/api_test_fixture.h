/*
 * Gives API tests two ways in: call() sends a real HTTP request to the running server, while
 * serve() picks a handler from the saved routes and runs it in the test's own thread, which lets
 * remote() pose as another machine. FakeSync can hold a sync open, so a test can look at the state
 * in between: set hold, trigger the sync, wait_calls(), check, then release(). SetUp builds the
 * stores before the API that points to them, and TearDown releases a held sync before stopping the
 * server.
 */
#pragma once
// The management API on a real local server over a temporary catalogue and
// settings store, with a fake sync engine that records what it was asked.

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/management_api.h"
#include "content/content_store.h"
#include "epg/epg_store.h"
#include "server/server_test_support.h"
#include "server/vod_proxy_server.h"
#include "settings/settings_store.h"
#include "support/test_files.h"

namespace api_testing {

class FakeSync : public catalog::api::SyncControl {
 public:
  // Counts how often it is asked; the counter is mutable because the method is const.
  bool running() const override {
    ++running_asked;
    return engine_running;
  }
  // Records the call and wakes wait_calls() before it blocks, so a test can see a sync that has
  // begun but not finished. `progress` runs with the mutex held, so it must not call wait_calls()
  // or release(), which would deadlock.
  void sync(int64_t provider_id, bool force, Progress progress) override {
    std::unique_lock lock(mutex);
    calls.push_back({provider_id, force, engine_running.load()});
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
    if (progress) progress("{\"type\":\"sync_progress\"}");
    finished += 1;
  }
  uint64_t start_maintenance(Progress) override {
    maintenance = true;
    return 1;
  }
  void stop_maintenance(uint64_t) override { maintenance = false; }

  struct Call {
    int64_t provider_id;
    bool force;
    bool engine_was_running;  // the engine's own pass was still on when asked
  };
  // Waits for calls that have started, not finished, and counts from the beginning of the test.
  // Returns false when the time runs out.
  bool wait_calls(size_t count, std::chrono::milliseconds within = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, within, [&] { return calls.size() >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    // Wakes all waiters, since held syncs and wait_calls() share one condition variable.
    changed.notify_all();
  }

  std::atomic<bool> engine_running{false};
  mutable std::atomic<int> running_asked{0};
  std::atomic<bool> maintenance{false};
  std::atomic<int> finished{0};
  // Guards `calls` and `hold`; the atomics beside them can be read without it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  bool hold = false;
};

class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    content = std::make_unique<catalog::content::ContentStore>(folder.file("content.db"));
    settings = std::make_unique<catalog::settings::SettingsStore>(folder.file("settings.db"));
    settings->set("web_server_password", "ab12");
    epg = catalog::epg::EpgStore::open(folder.file("guide.db"));
    sync = std::make_shared<FakeSync>();
    server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
    api = catalog::api::ManagementApi::create(content.get(), epg.get(), settings.get(), sync);
    api->register_routes(server);
    ASSERT_TRUE(server->start(0));
    for (auto& route : api->routes()) routes.push_back(std::move(route));
  }
  void TearDown() override {
    // A sync still waiting on `hold` would otherwise never return.
    sync->release();
    server->stop();
  }

  vp::test::CurlResult call(const std::string& method, const std::string& path,
                            const std::optional<std::string>& body = std::nullopt,
                            std::vector<std::string> headers = {}) {
    // The console and the UI send their bodies as JSON; curl's default type
    // would be refused.
    const bool typed = std::any_of(headers.begin(), headers.end(), [](const std::string& h) {
      // "content-type:" is 13 characters long, so a header with a name but nothing after the colon
      // does not count as typed.
      return h.size() > 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0;
    });
    if ((body || method == "POST") && !typed) headers.push_back("Content-Type: application/json");
    return vp::test::curl_request(server->base_url() + path, method, body, headers);
  }

  // The header the internal control routes ask for, as the UI sends it.
  std::string control_key_header() const { return "X-Control-Key: " + api->control_key(); }

  // Serves a request record as the server would, for peers a loopback test
  // cannot be (the decision is the request's is_loopback flag).
  vp::HttpResponse serve(vp::HttpRequest request) {
    const catalog::api::ApiRoute* best = nullptr;
    for (const auto& route : routes) {
      // Among the matching keys the longest wins; with equal lengths the earlier route stays.
      if (catalog::api::route_key_matches(route.key, request.path) &&
          (!best || route.key.size() > best->key.size())) {
        best = &route;
      }
    }
    if (!best) return vp::HttpResponse::not_found();
    return best->handler(request);
  }
  // Header names are written in lower case, the form in which the handlers look them up. A token
  // is turned into the full "Bearer" header.
  static vp::HttpRequest remote(std::string method, std::string path, std::string body = "",
                                std::string token = "") {
    vp::HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.remote_addr = "10.20.0.7";
    if (request.method == "POST") request.headers["content-type"] = "application/json";
    if (!token.empty()) request.headers["authorization"] = "Bearer " + token;
    return request;
  }

  // Members are destroyed in reverse order, so the folder goes last, after the stores whose files
  // lie in it. The API is declared after the stores because it holds raw pointers to them.
  testing_support::ScopedTempDir folder{"api-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  std::unique_ptr<catalog::content::ContentStore> content;
  std::unique_ptr<catalog::settings::SettingsStore> settings;
  std::unique_ptr<catalog::epg::EpgStore> epg;
  std::shared_ptr<FakeSync> sync;
  std::shared_ptr<vp::VodProxyServer> server;
  std::shared_ptr<catalog::api::ManagementApi> api;
  std::vector<catalog::api::ApiRoute> routes;
};

inline std::string body_of(const vp::HttpResponse& response) { return std::string(response.body_view()); }

}  // namespace api_testing
