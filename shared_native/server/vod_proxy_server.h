#pragma once
// The core's HTTP/1.1 server: the streaming proxy's media routes, the
// management API, the web console and the push channel "/events" and "/ws".
//
// Listens on all IPv4 interfaces; URLs it hands out name 127.0.0.1. One
// request per connection (no keep-alive, no chunked encoding). A request is
// read in full by the intake (see connection_intake.h), then served by the
// thread that read it when another is free to take the intake over, else by
// the next worker free: as a push-channel upgrade, else the longest matching
// streamed route, else the longest matching buffered route, else (outside
// "/api/") the fallback handler, else 404. Streams and push-channel clients
// leave the workers for threads of their own, so they never starve ordinary
// requests. Those threads are capped (`long_lived_connections`): a stream's
// place is taken before its answer is made, and past the cap the stream is
// answered 503 with "Retry-After" before any of its bytes.
//
// Ownership and lifetime: shared by reference between the proxy core and the
// event forwarders, which call broadcast_text. Routes and the fallback handler
// survive stop and start. The log sink is called on server threads while the
// server runs and is dropped by stop: nothing is logged after stop.
//
// Threads: every public member may be called from any thread, also from
// inside a handler, except stop (and the destructor) from a server thread,
// which raises std::system_error. set_fallback_handler is meant to be called
// once before start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/connection_intake.h"
#include "server/long_lived_connections.h"
#include "server/route_handler.h"
#include "server/route_table.h"
#include "server/server_limits.h"
#include "server/websocket_client.h"
#include "server/worker_pool.h"

namespace vp {

// When the thread that read a request hands the intake on (intake_turn.h).
enum class IntakeHandover { before_serving, after_first_bytes };

class VodProxyServer {
 public:
  using LogSink = std::function<void(const std::string&)>;

  explicit VodProxyServer(LogSink log_sink, ServerLimits limits = {});
  ~VodProxyServer();
  VodProxyServer(const VodProxyServer&) = delete;
  VodProxyServer& operator=(const VodProxyServer&) = delete;

  // Binds `port` (0: any free port) and starts serving; true also when
  // already running. False when the socket cannot be bound or listened on.
  bool start(uint16_t port);
  // Stops accepting, disconnects streams and push clients, joins all threads.
  void stop();
  bool running() const { return running_.load(); }

  uint16_t port() const { return port_.load(); }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  void set_fallback_handler(RouteHandler handler);
  void add_route(std::string prefix, RouteHandler handler);
  // `handover` after_first_bytes: the handler answers from memory or the
  // disk, or calls release_intake_turn before it waits (intake_turn.h).
  void add_stream_route(std::string prefix, StreamRouteHandler handler,
                        IntakeHandover handover = IntakeHandover::before_serving);
  // Removes the prefix from both tables; an unknown prefix is no error.
  void remove_route(const std::string& prefix);

  // Queues `text` as one text frame for every connected push client and
  // returns at once; a client that cannot keep up is dropped.
  void broadcast_text(std::string_view text);

  // Hands a line to the log sink while running; sink exceptions are swallowed.
  void log(const std::string& message);

  size_t queued_connections() const { return workers_.queued(); }
  size_t active_connections() const { return serving_.load(); }
  size_t websocket_client_count() const;
  size_t long_lived_connection_count() const { return long_lived_.count(); }

 private:
  bool admit();
  // The intake's turn on a pool thread; passes the turn on before serving a
  // request it kept, or after its first bytes on an after_first_bytes route.
  void take_intake_turn();
  void pass_intake_on();
  bool deliver(ReceivedRequest& received);
  void handle_request(ReceivedRequest& received);
  // Returns true when the socket was handed to a thread of its own.
  bool try_upgrade(int fd, const HttpRequest& request);
  bool try_stream(int fd, const HttpRequest& request, std::chrono::steady_clock::time_point started);
  HttpResponse buffered_response(const HttpRequest& request);
  void write_response(int fd, const HttpRequest& request, const HttpResponse& response,
                      std::chrono::steady_clock::time_point started);
  void serve_stream(int fd, HttpStreamResponse& response, bool head_sent);
  void serve_websocket(int fd, const std::string& key);
  void log_rejected();

  const ServerLimits limits_;
  std::mutex log_mutex_;
  LogSink log_sink_;
  RouteHandler fallback_handler_;
  RouteTable<RouteHandler> routes_;
  struct StreamRoute {
    StreamRouteHandler handler;
    IntakeHandover handover = IntakeHandover::before_serving;
  };
  RouteTable<StreamRoute> stream_routes_;
  std::atomic<bool> running_{false};
  std::atomic<uint16_t> port_{0};
  const std::string host_ = "127.0.0.1";
  std::mutex lifecycle_mutex_;  // start and stop
  int listen_socket_ = -1;
  std::unique_ptr<ConnectionIntake> intake_;
  WorkerPool workers_;  // the workers and the thread taking the intake's turn
  std::atomic<size_t> serving_{0};
  LongLivedConnections long_lived_;
  std::atomic<uint64_t> peak_queue_depth_{0};
  mutable std::mutex clients_mutex_;
  std::vector<std::shared_ptr<WebSocketClient>> clients_;
};

}  // namespace vp
