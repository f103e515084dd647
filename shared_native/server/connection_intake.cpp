#include "server/connection_intake.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <list>
#include <vector>

#include "server/access_log.h"
#include "server/http_response.h"
#include "server/request_reader.h"
#include "server/socket_io.h"

namespace vp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIncompleteHead = "[Server] Connection closed before full request header was received";
constexpr int kAcceptsPerWake = 64;
constexpr size_t kReadBytes = 4096;
constexpr int kReadsPerWake = 16;  // bounds what one fast client takes of a pass
// After a refusal the client's input is read and thrown away until it has
// been quiet this long (or the longer bound passed), so that the client
// reads the answer rather than a reset.
constexpr auto kDiscardUntilQuiet = std::chrono::milliseconds(1000);
constexpr auto kDiscardAtMost = std::chrono::milliseconds(10000);

struct Pending {
  int fd;
  net::PeerAddress peer;
  RequestReader reader;
  Clock::time_point deadline;
  Clock::time_point last_data;
  bool body_clock = false;  // the deadline is the body's from here on
  bool discarding = false;  // answered 413 or 431; input is thrown away
  bool heard = false;       // has sent a byte: counted among the senders, no longer the silent
};

}  // namespace

// In accept order, oldest first. Connections that have sent nothing yet are
// counted apart from those sending a request: a crowd of silent ones then
// never pushes out a client whose request is on its way, and the other way round.
struct ConnectionIntake::Connections {
  std::list<Pending> pending;
  size_t silent = 0;
  size_t sending = 0;

  void erase(std::list<Pending>::iterator it) {
    --(it->heard ? sending : silent);
    pending.erase(it);
  }
  void mark_heard(Pending& p) {
    if (p.heard) return;
    p.heard = true;
    --silent;
    ++sending;
  }
  // The one to go when the senders are too many: the oldest whose head is
  // still incomplete, else the oldest sender.
  std::list<Pending>::iterator sender_to_drop() {
    auto oldest = pending.end();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (!it->heard) continue;
      if (!it->reader.head_complete() || it->discarding) return it;
      if (oldest == pending.end()) oldest = it;
    }
    return oldest;
  }
  std::list<Pending>::iterator oldest_silent() {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (!it->heard) return it;
    }
    return pending.end();
  }
};

ConnectionIntake::ConnectionIntake(const ServerLimits& limits, Admit admit, Deliver deliver, Log log)
    : limits_(limits),
      admit_(std::move(admit)),
      deliver_(std::move(deliver)),
      log_(std::move(log)),
      shed_log_(std::chrono::milliseconds(limits.shed_summary_ms)),
      connections_(std::make_unique<Connections>()) {}

ConnectionIntake::~ConnectionIntake() { close_all(); }

void ConnectionIntake::close_all() {
  for (auto& p : connections_->pending) net::close_socket(p.fd);
  connections_->pending.clear();
  connections_->silent = 0;
  connections_->sending = 0;
}

// One turn of the intake (one `run`): what it polls, the request it keeps
// back, and its steps.
class ConnectionIntake::Turn {
 public:
  Turn(ConnectionIntake& intake, const std::atomic<bool>& running);
  std::optional<ReceivedRequest> serve(int listen_fd);

 private:
  using Connection = std::list<Pending>::iterator;

  // Polls the listener and every connection; false when the poll failed.
  bool poll_connections(int listen_fd);
  bool listener_ready() const { return fds_[0].revents & POLLIN; }
  void read_ready_connections(Clock::time_point now);
  void close_overdue_connections(Clock::time_point now);
  void accept_connections(int listen_fd);

  void hand_over(Connection it);
  void drop(Connection it, const char* line);
  void finish_early(Connection it);
  void refuse(Connection it, Clock::time_point now);
  void pump(Connection it, Clock::time_point now);
  void limit_senders();

  ConnectionIntake& intake_;
  Connections& connections_;
  const std::atomic<bool>& running_;
  std::vector<pollfd> fds_;
  std::vector<Connection> order_;
  std::optional<ReceivedRequest> kept_;
  const HttpResponse body_refusal_;
  const std::string body_refusal_text_;
  const std::string head_refusal_text_;
  const std::string head_refusal_line_;
};

namespace {

std::string answer_text(const HttpResponse& response) {
  return response.head_text() + std::string(response.body_view());
}

}  // namespace

ConnectionIntake::Turn::Turn(ConnectionIntake& intake, const std::atomic<bool>& running)
    : intake_(intake),
      connections_(*intake.connections_),
      running_(running),
      body_refusal_(HttpResponse::payload_too_large()),
      body_refusal_text_(answer_text(body_refusal_)),
      head_refusal_text_(answer_text(HttpResponse::header_fields_too_large())),
      head_refusal_line_("[Server] Request head longer than " + std::to_string(intake.limits_.head_bytes) +
                         " bytes: answered 431") {}

std::optional<ReceivedRequest> ConnectionIntake::run(int listen_fd, const std::atomic<bool>& running) {
  return Turn(*this, running).serve(listen_fd);
}

std::optional<ReceivedRequest> ConnectionIntake::Turn::serve(int listen_fd) {
  while (running_.load()) {
    if (!poll_connections(listen_fd)) continue;
    const Clock::time_point now = Clock::now();
    for (const std::string& line : intake_.shed_log_.summary(now)) intake_.log_(line);

    // A request kept back ends the turn at once; what this pass left
    // undone is still there for the next turn's poll.
    read_ready_connections(now);
    if (kept_) return std::move(kept_);
    limit_senders();

    close_overdue_connections(now);
    if (kept_) return std::move(kept_);

    if (!listener_ready()) continue;
    accept_connections(listen_fd);
    if (kept_) return std::move(kept_);
  }
  return std::nullopt;
}

bool ConnectionIntake::Turn::poll_connections(int listen_fd) {
  fds_.clear();
  order_.clear();
  fds_.push_back({listen_fd, POLLIN, 0});
  for (auto it = connections_.pending.begin(); it != connections_.pending.end(); ++it) {
    fds_.push_back({it->fd, POLLIN, 0});
    order_.push_back(it);
  }
  int ready = ::poll(fds_.data(), fds_.size(), 100);
  return !(ready < 0 && errno != EINTR);
}

void ConnectionIntake::Turn::read_ready_connections(Clock::time_point now) {
  for (size_t i = 1; i < fds_.size() && !kept_; ++i) {
    if (fds_[i].revents & (POLLIN | POLLERR | POLLHUP)) pump(order_[i - 1], now);
  }
}

// Past its deadline, or quiet too long: a refused connection is closed, any
// other served with what it sent (or closed without its head).
void ConnectionIntake::Turn::close_overdue_connections(Clock::time_point now) {
  const auto idle = std::chrono::milliseconds(intake_.limits_.idle_ms);
  for (auto it = connections_.pending.begin(); it != connections_.pending.end() && !kept_;) {
    auto next = std::next(it);
    if (it->discarding) {
      if (now >= it->deadline || now - it->last_data >= kDiscardUntilQuiet) drop(it, nullptr);
    } else if (now >= it->deadline || now - it->last_data >= idle) {
      finish_early(it);
    }
    it = next;
  }
}

void ConnectionIntake::Turn::accept_connections(int listen_fd) {
  const ServerLimits& limits = intake_.limits_;
  for (int accepted = 0; accepted < kAcceptsPerWake && running_.load(); ++accepted) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    if (!intake_.admit_()) {
      net::close_socket(fd);
      continue;
    }
    if (connections_.silent > 0 && connections_.silent >= limits.silent_connections) {
      drop(connections_.oldest_silent(), "[Server] Connection dropped: too many clients connected without a request");
    }
    const Clock::time_point now = Clock::now();
    connections_.pending.push_back(Pending{fd, net::peer_address(fd),
                                           RequestReader(limits.head_bytes, limits.body_bytes),
                                           now + std::chrono::milliseconds(limits.head_deadline_ms), now});
    ++connections_.silent;
    // The request often arrives with the connection: serve it without
    // waiting for the next poll.
    pump(std::prev(connections_.pending.end()), now);
    if (kept_) return;
    limit_senders();
  }
}

void ConnectionIntake::Turn::hand_over(Connection it) {
  ReceivedRequest received;
  received.fd = it->fd;
  received.request = it->reader.take_request();
  received.request.remote_addr = it->peer.text;
  received.peer_is_loopback = it->peer.loopback;
  received.received_at = Clock::now();
  connections_.erase(it);
  if (!intake_.deliver_(received)) kept_ = std::move(received);
}

void ConnectionIntake::Turn::drop(Connection it, const char* line) {
  if (line && running_.load()) {
    if (auto out = intake_.shed_log_.shed(line, Clock::now())) intake_.log_(*out);
  }
  net::close_socket(it->fd);
  connections_.erase(it);
}

// A connection that stops sending: with its head in, it is served with the
// body that arrived; without, it is closed unanswered.
void ConnectionIntake::Turn::finish_early(Connection it) {
  if (it->reader.head_complete()) {
    hand_over(it);
  } else {
    drop(it, kIncompleteHead);
  }
}

// Answers at once (the answer is far smaller than a socket's buffer) and
// reads on for a while; nothing the client sends after is looked at.
void ConnectionIntake::Turn::refuse(Connection it, Clock::time_point now) {
  const bool head_too_large = it->reader.state() == RequestReader::State::kHeadTooLarge;
  const std::string& text = head_too_large ? head_refusal_text_ : body_refusal_text_;
  HttpRequest request = head_too_large ? HttpRequest{} : it->reader.take_request();
  ssize_t sent = ::send(it->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(it->fd, SHUT_WR);
  it->discarding = true;
  it->deadline = now + kDiscardAtMost;
  if (!running_.load()) return;
  if (head_too_large) {
    intake_.log_(head_refusal_line_);
  } else {
    intake_.log_(access_line(request, body_refusal_, sent == ssize_t(text.size()) ? text.size() : 0, 0));
  }
}

// Reads what the connection has sent and acts on the reader's state.
void ConnectionIntake::Turn::pump(Connection it, Clock::time_point now) {
  bool closed = false;
  for (int reads = 0; reads < kReadsPerWake; ++reads) {
    char buffer[kReadBytes];
    ssize_t n = ::recv(it->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed = true;
      break;
    }
    it->last_data = now;
    connections_.mark_heard(*it);
    if (it->discarding) continue;
    auto state = it->reader.feed(std::string_view(buffer, size_t(n)));
    if (state == RequestReader::State::kBody && !it->body_clock) {
      it->body_clock = true;
      it->deadline = now + std::chrono::milliseconds(intake_.limits_.body_deadline_ms);
    }
    if (state != RequestReader::State::kHead && state != RequestReader::State::kBody) break;
  }
  if (it->discarding) {
    if (closed) drop(it, nullptr);
    return;
  }
  auto state = it->reader.state();
  if (state == RequestReader::State::kComplete) {
    hand_over(it);
  } else if (state == RequestReader::State::kBodyTooLarge || state == RequestReader::State::kHeadTooLarge) {
    refuse(it, now);
  } else if (closed) {
    finish_early(it);
  }
}

void ConnectionIntake::Turn::limit_senders() {
  while (connections_.sending > intake_.limits_.reading_connections) {
    drop(connections_.sender_to_drop(), "[Server] Connection dropped: too many clients still sending their request");
  }
}

}  // namespace vp
