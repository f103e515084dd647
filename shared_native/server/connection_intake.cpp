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

std::optional<ReceivedRequest> ConnectionIntake::run(int listen_fd, const std::atomic<bool>& running) {
  Connections& connections = *connections_;
  std::list<Pending>& pending = connections.pending;
  std::vector<pollfd> fds;
  std::vector<std::list<Pending>::iterator> order;
  std::optional<ReceivedRequest> kept;

  auto hand_over = [&](std::list<Pending>::iterator it) {
    ReceivedRequest received;
    received.fd = it->fd;
    received.request = it->reader.take_request();
    received.request.remote_addr = it->peer.text;
    received.peer_is_loopback = it->peer.loopback;
    received.received_at = Clock::now();
    connections.erase(it);
    if (!deliver_(received)) kept = std::move(received);
  };
  auto drop = [&](std::list<Pending>::iterator it, const char* line) {
    if (line && running.load()) {
      if (auto out = shed_log_.shed(line, Clock::now())) log_(*out);
    }
    net::close_socket(it->fd);
    connections.erase(it);
  };
  // A connection that stops sending: with its head in, it is served with
  // the body that arrived; without, it is closed unanswered.
  auto finish_early = [&](std::list<Pending>::iterator it) {
    if (it->reader.head_complete()) {
      hand_over(it);
    } else {
      drop(it, kIncompleteHead);
    }
  };

  const HttpResponse body_refusal = HttpResponse::payload_too_large();
  const std::string body_refusal_text = body_refusal.head_text() + std::string(body_refusal.body_view());
  const HttpResponse head_refusal = HttpResponse::header_fields_too_large();
  const std::string head_refusal_text = head_refusal.head_text() + std::string(head_refusal.body_view());
  const std::string head_refusal_line =
      "[Server] Request head longer than " + std::to_string(limits_.head_bytes) + " bytes: answered 431";
  // Answers at once (the answer is far smaller than a socket's buffer) and
  // reads on for a while; nothing the client sends after is looked at.
  auto refuse = [&](std::list<Pending>::iterator it, Clock::time_point now) {
    const bool head_too_large = it->reader.state() == RequestReader::State::kHeadTooLarge;
    const std::string& text = head_too_large ? head_refusal_text : body_refusal_text;
    HttpRequest request = head_too_large ? HttpRequest{} : it->reader.take_request();
    ssize_t sent = ::send(it->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(it->fd, SHUT_WR);
    it->discarding = true;
    it->deadline = now + kDiscardAtMost;
    if (!running.load()) return;
    if (head_too_large) {
      log_(head_refusal_line);
    } else {
      log_(access_line(request, body_refusal, sent == ssize_t(text.size()) ? text.size() : 0, 0));
    }
  };

  // Reads what the connection has sent and acts on the reader's state.
  auto pump = [&](std::list<Pending>::iterator it, Clock::time_point now) {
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
      connections.mark_heard(*it);
      if (it->discarding) continue;
      auto state = it->reader.feed(std::string_view(buffer, size_t(n)));
      if (state == RequestReader::State::kBody && !it->body_clock) {
        it->body_clock = true;
        it->deadline = now + std::chrono::milliseconds(limits_.body_deadline_ms);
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
  };

  auto limit_senders = [&] {
    while (connections.sending > limits_.reading_connections) {
      drop(connections.sender_to_drop(), "[Server] Connection dropped: too many clients still sending their request");
    }
  };

  while (running.load()) {
    fds.clear();
    order.clear();
    fds.push_back({listen_fd, POLLIN, 0});
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      fds.push_back({it->fd, POLLIN, 0});
      order.push_back(it);
    }
    int ready = ::poll(fds.data(), fds.size(), 100);
    if (ready < 0 && errno != EINTR) continue;
    Clock::time_point now = Clock::now();
    for (const std::string& line : shed_log_.summary(now)) log_(line);

    // A request kept back ends the turn at once; what this pass left
    // undone is still there for the next turn's poll.
    for (size_t i = 1; i < fds.size() && !kept; ++i) {
      if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) pump(order[i - 1], now);
    }
    if (kept) return kept;
    limit_senders();

    for (auto it = pending.begin(); it != pending.end() && !kept;) {
      auto next = std::next(it);
      if (it->discarding) {
        if (now >= it->deadline || now - it->last_data >= kDiscardUntilQuiet) drop(it, nullptr);
      } else if (now >= it->deadline || now - it->last_data >= std::chrono::milliseconds(limits_.idle_ms)) {
        finish_early(it);
      }
      it = next;
    }
    if (kept) return kept;

    if (!(fds[0].revents & POLLIN)) continue;
    for (int accepted = 0; accepted < kAcceptsPerWake && running.load(); ++accepted) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (!admit_()) {
        net::close_socket(fd);
        continue;
      }
      if (connections.silent > 0 && connections.silent >= limits_.silent_connections) {
        drop(connections.oldest_silent(), "[Server] Connection dropped: too many clients connected without a request");
      }
      now = Clock::now();
      pending.push_back(Pending{fd, net::peer_address(fd), RequestReader(limits_.head_bytes, limits_.body_bytes),
                                now + std::chrono::milliseconds(limits_.head_deadline_ms), now});
      ++connections.silent;
      // The request often arrives with the connection: serve it without
      // waiting for the next poll.
      pump(std::prev(pending.end()), now);
      if (kept) return kept;
      limit_senders();
    }
  }
  return std::nullopt;
}

}  // namespace vp
