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
constexpr auto kDiscardAfterRefusal = std::chrono::milliseconds(1000);

struct Pending {
  int fd;
  net::PeerAddress peer;
  RequestReader reader;
  Clock::time_point deadline;
  Clock::time_point last_data;
  bool body_clock = false;  // the deadline is the body's from here on
  bool discarding = false;  // answered 413; input is thrown away until the deadline
};

}  // namespace

struct ConnectionIntake::Connections {
  std::list<Pending> pending;
};

ConnectionIntake::ConnectionIntake(const ServerLimits& limits, Admit admit, Deliver deliver, Log log)
    : limits_(limits),
      admit_(std::move(admit)),
      deliver_(std::move(deliver)),
      log_(std::move(log)),
      connections_(std::make_unique<Connections>()) {}

ConnectionIntake::~ConnectionIntake() { close_all(); }

void ConnectionIntake::close_all() {
  for (auto& p : connections_->pending) net::close_socket(p.fd);
  connections_->pending.clear();
}

std::optional<ReceivedRequest> ConnectionIntake::run(int listen_fd, const std::atomic<bool>& running) {
  std::list<Pending>& pending = connections_->pending;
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
    pending.erase(it);
    if (!deliver_(received)) kept = std::move(received);
  };
  auto drop = [&](std::list<Pending>::iterator it, const char* line) {
    if (line && running.load()) log_(line);
    net::close_socket(it->fd);
    pending.erase(it);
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

  const HttpResponse refusal = HttpResponse::payload_too_large();
  const std::string refusal_text = refusal.head_text() + std::string(refusal.body_view());
  auto refuse = [&](std::list<Pending>::iterator it, Clock::time_point now) {
    HttpRequest request = it->reader.take_request();
    ssize_t sent = ::send(it->fd, refusal_text.data(), refusal_text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(it->fd, SHUT_WR);
    it->discarding = true;
    it->deadline = now + kDiscardAfterRefusal;
    if (running.load()) {
      log_(access_line(request, refusal, sent == ssize_t(refusal_text.size()) ? refusal_text.size() : 0, 0));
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
    } else if (state == RequestReader::State::kBodyTooLarge) {
      refuse(it, now);
    } else if (state == RequestReader::State::kHeadTooLarge) {
      drop(it, kIncompleteHead);
    } else if (closed) {
      finish_early(it);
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

    // A request kept back ends the turn at once; what this pass left
    // undone is still there for the next turn's poll.
    for (size_t i = 1; i < fds.size() && !kept; ++i) {
      if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) pump(order[i - 1], now);
    }
    if (kept) return kept;

    for (auto it = pending.begin(); it != pending.end() && !kept;) {
      auto next = std::next(it);
      if (it->discarding) {
        if (now >= it->deadline) drop(it, nullptr);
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
      if (pending.size() >= limits_.reading_connections) {
        drop(pending.begin(), "[Server] Connection dropped: too many clients still sending their request");
      }
      now = Clock::now();
      pending.push_back(Pending{fd, net::peer_address(fd), RequestReader(limits_.head_bytes, limits_.body_bytes),
                                now + std::chrono::milliseconds(limits_.head_deadline_ms), now, false});
      // The request often arrives with the connection: serve it without
      // waiting for the next poll.
      pump(std::prev(pending.end()), now);
      if (kept) return kept;
    }
  }
  return std::nullopt;
}

}  // namespace vp
