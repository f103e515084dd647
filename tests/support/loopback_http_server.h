#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (or Options::bind_address) for tests: records every request and
// answers each with a handler's scripted response.
//
// Each connection is served on its own thread, so a handler may block (for
// example until N requests are in flight) without stalling other clients.
// Requests are read whole (Content-Length bodies). Connections close after
// each answer unless the server was made with keep_alive, in which case an
// HTTP/1.1 client may send further requests on the same connection.
//
// The handler runs on a connection thread; it must be thread-safe when
// clients connect concurrently. The destructor stops accepting, waits for
// every connection thread and so also for handlers that are still running.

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
  // Every header line as sent: names as spelled, in arrival order.
  std::vector<std::pair<std::string, std::string>> header_lines;
  std::string body;
  uint64_t connection = 0;  // 1 for the first accepted connection, 2 for the next, ...
};

struct CannedResponse {
  int status = 200;
  std::string content_type = "text/plain";  // empty: no Content-Type line
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Scripted misbehaviour, all off by default.
  int delay_ms = 0;                         // wait before the status line
  size_t cut_after = static_cast<size_t>(-1);  // send this many body bytes, then drop the connection
  size_t trickle_bytes = 0;                 // send the body in pieces of this size ...
  int trickle_delay_ms = 0;                 // ... with this pause before each piece
  bool gzip = false;                        // gzip the body, add Content-Encoding: gzip
  bool close = false;                       // close the connection after this answer
};

// How much of an answer's body went out: the whole of it, a scripted cut,
// or as far as the client let it before it closed the connection.
struct SentBody {
  std::string target;
  size_t sent = 0;  // body bytes the kernel took
  size_t size = 0;  // the body's whole length
};

// Canned answers for common scripts.
CannedResponse reply(int status, std::string body, std::string content_type = "text/plain");
CannedResponse redirect_to(int status, const std::string& location);
// The file at `path` answered as a GET or HEAD would be by a static file
// server: 200 with the whole file, 206 for a single satisfiable
// "bytes=a-b" / "bytes=a-" / "bytes=-n" range, 416 for one outside the file,
// 404 when the file cannot be read. Always sends Accept-Ranges: bytes.
CannedResponse serve_file(const RecordedRequest& request, const std::string& path);
// `text` as a gzip member (what Content-Encoding: gzip and .gz files hold).
std::string gzip_text(const std::string& text);
// True when the request's If-None-Match equals a non-empty `etag` or its
// If-Modified-Since equals a non-empty `last_modified` (exact text): the
// caller then answers 304.
bool matches_validators(const RecordedRequest& request, const std::string& etag, const std::string& last_modified);

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  struct Options {
    bool keep_alive = false;
    // A device on a private network namespace answers on its own address
    // and well-known port; everything else stays on loopback.
    std::string bind_address = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
  };

  explicit LoopbackHttpServer(Handler handler = nullptr);
  LoopbackHttpServer(Handler handler, Options options);
  ~LoopbackHttpServer();

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Requests answered so far (recorded once the handler returned);
  // wait_for_requests blocks until `count` arrived or `timeout_ms` passed
  // and returns what arrived.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> wait_for_requests(size_t count, int timeout_ms) const;
  // One record per answer with a body (not HEAD, 204 or 304) once its
  // sending ended, in the order they ended; the wait returns when `count`
  // ended or `timeout_ms` passed.
  std::vector<SentBody> sent_bodies() const;
  std::vector<SentBody> wait_for_sent_bodies(size_t count, int timeout_ms) const;
  // Connections accepted so far.
  uint64_t connections() const { return connections_.load(); }

 private:
  void serve();
  void serve_connection(int fd, uint64_t connection);
  // Answers one request; false when the connection must close.
  bool answer(int fd, const RecordedRequest& request, bool client_keeps_alive);

  Handler handler_;
  Options options_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> connections_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
  std::vector<SentBody> sent_bodies_;
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace testing_support
