#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records every request and
// answers each with a handler's response. Requests are read whole
// (Content-Length bodies); one thread serves connections one at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  explicit LoopbackHttpServer(Handler handler = nullptr);
  ~LoopbackHttpServer();

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Requests seen so far; wait_for_requests blocks until `count` arrived or
  // `timeout_ms` passed and returns what arrived.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> wait_for_requests(size_t count, int timeout_ms) const;

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace testing_support
