/*
 * Runs the server's life cycle and carries each received request to its answer. The intake calls
 * admit and deliver; deliver either queues the request for a worker or leaves it to the intake's
 * own thread, and both ways lead to handle_request. From there the socket has one owner at a time:
 * the request's thread, or a long-lived thread once launch succeeded. The intake itself is a turn
 * that pool threads pass on, so code that may wait gives the turn up first. The flag running_ ties
 * it together: sends, streams, logging and the intake all watch it, and stop clears it before it
 * wakes and joins anything.
 */
#include "server/vod_proxy_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <system_error>

#include "server/access_log.h"
#include "server/intake_turn.h"
#include "server/socket_io.h"
#include "server/trusted_client.h"
#include "server/websocket.h"

namespace vp {

namespace {

using Clock = std::chrono::steady_clock;

// A client's queue of unsent frames may hold this much before it is dropped.
constexpr size_t kClientOutboxBytes = 4u * 1024 * 1024;
// Uses the steady clock, so a change of the wall clock cannot distort a duration.
int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

HttpResponse cross_site_refusal() {
  static constexpr std::string_view kBody = "{\"success\":false,\"error\":\"Cross-site request refused\"}";
  HttpResponse response = HttpResponse::ok(std::vector<uint8_t>(kBody.begin(), kBody.end()), "application/json");
  response.status = 403;
  response.reason = "Forbidden";
  return response;
}

}  // namespace

VodProxyServer::VodProxyServer(LogSink log_sink, ServerLimits limits)
    : limits_(limits), log_sink_(std::move(log_sink)), long_lived_(limits.long_lived_connections) {}

// stop throws when it would have to join the calling thread, and an exception leaving a destructor
// would end the process.
VodProxyServer::~VodProxyServer() {
  try {
    stop();
  } catch (...) {
  }
}

std::string VodProxyServer::base_url() const { return "http://" + host_ + ":" + std::to_string(port()); }

void VodProxyServer::set_fallback_handler(RouteHandler handler) { fallback_handler_ = std::move(handler); }
void VodProxyServer::add_route(std::string prefix, RouteHandler handler) {
  routes_.add(std::move(prefix), std::move(handler));
}
void VodProxyServer::add_stream_route(std::string prefix, StreamRouteHandler handler, IntakeHandover handover) {
  stream_routes_.add(std::move(prefix), StreamRoute{std::move(handler), handover});
}
void VodProxyServer::remove_route(const std::string& prefix) {
  routes_.remove(prefix);
  stream_routes_.remove(prefix);
}

// The sink is copied under the lock and called outside it, so a slow sink holds up no other
// thread's logging, and a sink that logs again does not deadlock.
void VodProxyServer::log(const std::string& message) {
  if (!running_.load()) return;
  LogSink sink;
  {
    std::lock_guard lock(log_mutex_);
    sink = log_sink_;
  }
  if (!sink) return;
  try {
    sink(message);
  } catch (...) {
  }
}

bool VodProxyServer::start(uint16_t port) {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (running_.load()) return true;
  // stop leaves the old intake object in place; it is destroyed here, after the threads that could
  // still use it have ended.
  workers_.stop();
  long_lived_.join_all();
  intake_.reset();

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  // Lets a restart bind the same port while connections of the earlier run are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, limits_.listen_backlog) != 0) {
    net::close_socket(fd);
    return false;
  }
  // For port 0 the kernel chose the port at bind, so the address is read back before port_ and the
  // log use it.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // A connection can vanish between poll and accept, and a blocking accept would then hang the
  // intake.
  net::set_nonblocking(fd);
  listen_socket_ = fd;
  port_ = ntohs(address.sin_port);
  peak_queue_depth_ = 0;
  // Set before the threads start and before the first log line: log drops lines and
  // take_intake_turn gives up while the flag is false.
  running_ = true;

  intake_ = std::make_unique<ConnectionIntake>(
      limits_, [this] { return admit(); }, [this](ReceivedRequest& r) { return deliver(r); },
      [this](const std::string& line) { log(line); });
  // One thread more than the workers: whichever is not serving takes the intake.
  workers_.start(limits_.worker_count + 1, limits_.queue_capacity);
  pass_intake_on();
  log("[Server] Started thread pool: workers=" + std::to_string(limits_.worker_count) +
      ", queue_capacity=" + std::to_string(limits_.queue_capacity));
  // What the socket really holds, so the log never names another address or port.
  char bound[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &address.sin_addr, bound, sizeof bound);
  log("[Server] Listening on " + std::string(bound) + ":" + std::to_string(port_) +
      (address.sin_addr.s_addr == htonl(INADDR_ANY) ? " (every address of this machine)" : ""));
  return true;
}

// The exchange lets one call do the work; a second call finds the flag already false and returns.
void VodProxyServer::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (!running_.exchange(false)) return;
  {
    std::lock_guard lock(log_mutex_);
    log_sink_ = nullptr;
  }
  {
    // serve_websocket tests running_ under this same mutex before it lists a client, so a client
    // is either in the list now or sees the cleared flag and leaves.
    std::lock_guard lock(clients_mutex_);
    for (auto& client : clients_) client->disconnect();
  }
  long_lived_.shutdown_all();
  // Shut down, the listening socket refuses new connections and wakes the
  // intake's poll, which then sees the cleared flag; it is closed only after
  // every thread stopped, so no poll meets its number reused.
  ::shutdown(listen_socket_, SHUT_RDWR);
  workers_.stop();
  net::close_socket(listen_socket_);
  listen_socket_ = -1;
  // Done once the pool has stopped, when no thread can be inside the intake any more.
  if (intake_) intake_->close_all();
  long_lived_.join_all();
  std::lock_guard lock(clients_mutex_);
  clients_.clear();
}

// Runs the intake until it keeps a request or ends, then serves the kept one on this same thread.
// The guard holds the turn meanwhile; release_intake_turn, called on the way to the answer, passes
// it to another pool thread.
void VodProxyServer::take_intake_turn() {
  std::optional<ReceivedRequest> kept;
  try {
    kept = intake_->run(listen_socket_, running_);
  } catch (const std::exception& e) {
    log(std::string("[Server] Intake exception: ") + e.what());
  }
  // After stop the turn is not passed on, and a kept request has no other owner, so its socket is
  // closed here.
  if (!running_.load()) {
    if (kept) net::close_socket(kept->fd);
    return;
  }
  HeldIntakeTurn turn([this] { pass_intake_on(); });
  if (kept) handle_request(*kept);
}

void VodProxyServer::pass_intake_on() {
  // Fails only when the pool stops, and then no intake is wanted.
  workers_.submit_first([this](bool run) {
    // A task dropped by the pool comes with run false; it holds no socket, so there is nothing to
    // clean up.
    if (run) take_intake_turn();
  });
}

void VodProxyServer::log_rejected() {
  log("[Server] Connection rejected: thread pool queue full (active=" + std::to_string(active_connections()) +
      ", queued=" + std::to_string(workers_.queued()) + ")");
}

// The result can be out of date by the time the request has been read in full, so deliver still
// handles a queue that refuses.
bool VodProxyServer::admit() {
  if (!workers_.full()) return true;
  log_rejected();
  return false;
}

// False leaves `received` untouched for the intake's thread to serve; true means the socket now
// belongs to a queued task or is closed.
bool VodProxyServer::deliver(ReceivedRequest& received) {
  if (workers_.has_spare_thread()) return false;  // served by the intake's thread
  // Shared because both the task and the failure path below need the socket after the request was
  // moved out of `received`.
  auto shared = std::make_shared<ReceivedRequest>(std::move(received));
  WorkerPool::Task task = [this, shared](bool run) {
    if (run) {
      handle_request(*shared);
    } else {
      net::close_socket(shared->fd);
    }
  };
  if (!workers_.try_submit(task)) {
    net::close_socket(shared->fd);
    log_rejected();
    return true;
  }
  uint64_t depth = workers_.queued();
  uint64_t peak = peak_queue_depth_.load();
  bool raised = false;
  // A failed exchange reloads peak, so the loop ends when this thread raised the peak or another
  // recorded at least this depth.
  while (depth > peak && !(raised = peak_queue_depth_.compare_exchange_weak(peak, depth))) {
  }
  // Below 64 only a new peak at a multiple of 8 is logged: 16 after a peak of 15 is, 12 or a
  // second 16 is not. From 64 on each queued request logs.
  if (depth >= 64 || (raised && depth >= 8 && depth % 8 == 0)) {
    log("[Server] Queue depth now " + std::to_string(depth) + " (active=" + std::to_string(active_connections()) + ")");
  }
  return true;
}

// Owns the socket: when try_upgrade or try_stream returns true it was closed or handed over,
// otherwise it is closed at the end, also after an exception. The counter goes down on each way
// out.
void VodProxyServer::handle_request(ReceivedRequest& received) {
  struct Serving {
    std::atomic<size_t>& count;
    explicit Serving(std::atomic<size_t>& c) : count(c) { ++count; }
    ~Serving() { --count; }
  } serving(serving_);
  int fd = received.fd;
  try {
    net::set_blocking_timeouts(fd, limits_.idle_ms);
    HttpRequest& request = received.request;
    // From here is_loopback holds the verdict on trust, not the bare fact that the peer is local;
    // handlers and try_upgrade read it that way.
    request.is_loopback = is_trusted_client(received.peer_is_loopback, request, port());
    // Tested ahead of the routes, so push-channel upgrades and streams are refused too.
    if (is_cross_site_request(request)) {
      release_intake_turn();
      write_response(fd, request, cross_site_refusal(), received.received_at);
      net::close_socket(fd);
      return;
    }
    if (try_upgrade(fd, request)) return;
    if (try_stream(fd, request, received.received_at)) return;
    release_intake_turn();
    write_response(fd, request, buffered_response(request), received.received_at);
  } catch (const std::exception& e) {
    log(std::string("[Server] Connection handling exception: ") + e.what());
  } catch (...) {
    log("[Server] Unhandled exception escaped handle_connection");
  }
  net::close_socket(fd);
}

// Returns false only while nothing has been sent, so the request can still go to the other routes.
bool VodProxyServer::try_upgrade(int fd, const HttpRequest& request) {
  if ((request.path != "/events" && request.path != "/ws") || !is_websocket_upgrade(request)) return false;
  release_intake_turn();
  if (!request.is_loopback) {
    HttpResponse denied = HttpResponse::internal_error("WebSocket access denied");
    denied.status = 403;
    denied.reason = "Forbidden";
    net::send_two(fd, denied.head_text(), denied.body_view(), &running_);
    net::close_socket(fd);
    return true;
  }
  // Copied because the client's thread outlives the request.
  std::string key = request.headers.at("sec-websocket-key");
  if (long_lived_.launch(fd, [this, fd, key] { serve_websocket(fd, key); })) return true;
  HttpResponse busy = HttpResponse::service_unavailable("Too many open connections");
  net::send_two(fd, busy.head_text(), busy.body_view(), &running_);
  net::close_socket(fd);
  return true;
}

// Returns false, with nothing sent, when no route matches or the handler declines or throws; the
// caller then tries the buffered routes.
bool VodProxyServer::try_stream(int fd, const HttpRequest& request, Clock::time_point started) {
  auto route = stream_routes_.find(request.path);
  if (!route) return false;
  // The place is taken before the answer is made: once its head and first
  // bytes are out, a stream without a thread could only end short of the
  // length its head announced. Nor does a refused stream start anything
  // upstream (a live path may replace the channel that is playing).
  LongLivedConnections::Slot slot = long_lived_.reserve();
  if (!slot) {
    release_intake_turn();
    log("[Server] Stream refused: " + std::to_string(limits_.long_lived_connections) + " connections already open");
    write_response(fd, request, HttpResponse::service_unavailable("Too many open streams"), started);
    net::close_socket(fd);
    return true;
  }
  // Such a handler may wait on something slow, and new requests would go unread meanwhile.
  if (route->handover == IntakeHandover::before_serving) release_intake_turn();
  std::optional<HttpStreamResponse> response;
  try {
    response = route->handler(request);
  } catch (const std::exception& e) {
    log(std::string("[Server] Stream handler exception: ") + e.what());
  }
  if (!response) return false;
  // Shared so that the launched thread can keep it beyond this call, while this frame still has it
  // if launch fails.
  auto shared = std::make_shared<HttpStreamResponse>(std::move(*response));
  bool head_sent = false;
  if (!shared->first_bytes.empty()) {
    // Sent from here: handing them to a new thread first costs a thread start
    // and a wake-up before the player sees a byte.
    const std::string head = shared->head_text();
    std::string_view body(reinterpret_cast<const char*>(shared->first_bytes.data()), shared->first_bytes.size());
    // While this thread may still hold the intake, a client that reads
    // slowly must not keep it: what the socket does not take at once
    // follows after the turn was handed on.
    size_t sent = net::send_two(fd, head, body, &running_, 0, true);
    release_intake_turn();
    // Resumes at the byte reached: with a head of 100 bytes, a body of 1000 and 600 sent, it goes
    // on at body byte 500.
    if (sent < head.size() + body.size()) sent = net::send_two(fd, head, body, &running_, sent);
    if (sent != head.size() + body.size()) {
      net::close_socket(fd);
      return true;
    }
    shared->first_bytes = {};
    head_sent = true;
  }
  // Needed for an after_first_bytes route whose answer brought no first bytes.
  release_intake_turn();
  if (long_lived_.launch(std::move(slot), fd, [this, fd, shared, head_sent] { serve_stream(fd, *shared, head_sent); })) {
    return true;
  }
  // No thread to be had: this one serves the stream rather than cut it.
  log("[Server] Stream served on a request worker: no thread could be started");
  serve_stream(fd, *shared, head_sent);
  net::close_socket(fd);
  return true;
}

HttpResponse VodProxyServer::buffered_response(const HttpRequest& request) {
  try {
    if (auto handler = routes_.find(request.path)) return (*handler)(request);
    // An unknown API path gets a plain 404 instead of whatever the fallback serves for ordinary
    // paths.
    if (request.path.rfind("/api/", 0) == 0) {
      log("[Server] Unmatched API route: " + request.method + " " + path_for_log(request.path));
      return HttpResponse::not_found();
    }
    if (fallback_handler_) return fallback_handler_(request);
    return HttpResponse::not_found();
  } catch (const std::exception& e) {
    log(std::string("[Server] Request handler exception: ") + e.what());
    return HttpResponse::internal_error(e.what());
  } catch (...) {
    log("[Server] Request handler exception: unknown");
    return HttpResponse::internal_error("Unknown error");
  }
}

void VodProxyServer::write_response(int fd, const HttpRequest& request, const HttpResponse& response,
                                    Clock::time_point started) {
  std::string head = response.head_text();
  std::string_view body = response.body_view();
  size_t sent = net::send_two(fd, head, body, &running_);
  // Logged: head and body, the head alone, or nothing, by what fully went out.
  size_t bytes = sent == head.size() + body.size() ? sent : sent >= head.size() ? head.size() : 0;
  // Counts from the moment the request was received, so time spent in the queue is included.
  int64_t duration = elapsed_ms(started);
  if (!response.quiet_when_sent || bytes != head.size() + body.size()) {
    log(access_line(request, response, bytes, duration));
  }
  if (duration >= limits_.slow_request_ms) {
    log("[Server][SlowRequest] " + request.method + " " + path_for_log(request.path) + " took " +
        std::to_string(duration) + "ms (active=" + std::to_string(active_connections()) +
        ", queued=" + std::to_string(workers_.queued()) + ")");
  }
}

// A non-empty piece is sent, an empty one with pending set is asked for again after a pause, and
// an empty one without it ends the stream. The socket stays open on return; the caller's side
// closes it.
void VodProxyServer::serve_stream(int fd, HttpStreamResponse& response, bool head_sent) {
  if (!running_.load()) return;
  if (!head_sent && !net::send_all(fd, response.head_text(), &running_)) return;
  while (running_.load()) {
    bool pending = false;
    std::vector<uint8_t> piece;
    try {
      piece = response.data_provider(&pending);
    } catch (const std::exception& e) {
      log(std::string("[Server] Data provider exception: ") + e.what());
      return;
    }
    if (!piece.empty()) {
      if (!net::send_all(fd, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()),
                         &running_)) {
        return;
      }
    } else if (pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(limits_.stream_idle_poll_ms));
    } else {
      return;
    }
  }
}

void VodProxyServer::serve_websocket(int fd, const std::string& key) {
  if (!running_.load() || key.empty()) return;
  // The handshake goes out before the client is listed, so no broadcast frame can come ahead of
  // it.
  if (!net::send_all(fd, websocket_handshake_response(key), &running_)) return;
  auto client = std::make_shared<WebSocketClient>(fd);
  {
    std::lock_guard lock(clients_mutex_);
    if (!running_.load()) return;
    clients_.push_back(client);
  }
  log("[WebSocket] Client connected on fd=" + std::to_string(fd));
  client->serve(running_, limits_.idle_ms);
  std::lock_guard lock(clients_mutex_);
  // A broadcast may have removed the client already; then nothing matches and the erase is empty.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void VodProxyServer::broadcast_text(std::string_view text) {
  auto frame = std::make_shared<const std::string>(encode_text_frame(text));
  // Works on a copy of the list, so the lock is not held while frames are queued. The frame is
  // encoded once and shared by the clients.
  std::vector<std::shared_ptr<WebSocketClient>> targets;
  {
    std::lock_guard lock(clients_mutex_);
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->connected; }),
                   clients_.end());
    targets = clients_;
  }
  // A frame larger than the usual bound raises the bound to its own size; 5 MiB would otherwise
  // not fit even an empty queue of 4 MiB.
  for (auto& client : targets) client->enqueue(frame, std::max(kClientOutboxBytes, frame->size()));
}

// Clients that lost their connection stay listed until their thread ends or the next broadcast, so
// only connected ones are counted.
size_t VodProxyServer::websocket_client_count() const {
  std::lock_guard lock(clients_mutex_);
  return size_t(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->connected.load(); }));
}

}  // namespace vp
