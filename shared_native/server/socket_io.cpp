/*
 * Socket calls for a server's connections: who the peer is, whether the descriptor blocks, and
 * sending bytes in full. Timeouts matter only in blocking mode, so set_blocking_timeouts also
 * clears O_NONBLOCK. The send loops keep no state between calls; they go on after a partial send
 * or EINTR and stop on any other error, a timeout included. send_two reports how far it got, so a
 * later call can resume there.
 */
#include "server/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace vp::net {

PeerAddress peer_address(int fd) {
  PeerAddress peer;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return peer;
  char text[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) peer.text = text;
    peer.loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) peer.text = text;
    peer.loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return peer;
}

void set_blocking_timeouts(int fd, int timeout_ms) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // 1500 ms becomes 1 s and 500000 microseconds; 0 ms would mean no timeout at all.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool send_all(int fd, std::string_view data, const std::atomic<bool>* keep_going) {
  size_t sent = 0;
  while (sent < data.size()) {
    // Looked at between sends only: a send already blocked runs on until it returns.
    if (keep_going && !keep_going->load()) return false;
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// `from` and the result both count from the start of head. With a head of 100 bytes and a result
// of 350, the next call skips the head and starts at byte 250 of the body.
size_t send_two(int fd, std::string_view head, std::string_view body, const std::atomic<bool>* keep_going,
                size_t from, bool without_waiting) {
  size_t total = head.size() + body.size();
  size_t sent = from;
  while (sent < total) {
    if (keep_going && !keep_going->load()) break;
    iovec parts[2];
    int count = 0;
    if (sent < head.size()) {
      parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
      if (!body.empty()) parts[count++] = {const_cast<char*>(body.data()), body.size()};
    } else {
      size_t offset = sent - head.size();
      parts[count++] = {const_cast<char*>(body.data() + offset), body.size() - offset};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size_t(count);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | (without_waiting ? MSG_DONTWAIT : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  return sent;
}

void close_socket(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace vp::net
