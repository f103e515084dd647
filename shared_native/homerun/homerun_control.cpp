/*
 * Opens a TCP connection to a device and trades one request for one reply over it. Connecting
 * resolves the host to IPv4, bounds the handshake with a non-blocking socket, then stores the
 * descriptor in socket_, which alone decides whether the handle counts as connected. A get or set
 * builds a packet, exchange() sends it, receive_frame() collects the answer and parse_reply()
 * turns its bytes into a ControlReply. A send or read that falls short closes the socket, so
 * connect() has to be called again before the next request.
 */
#include "homerun/homerun_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace catalog::homerun {

namespace {

using Clock = std::chrono::steady_clock;

// A dotted address is used without any lookup. Otherwise the first result counts, and asking for
// AF_INET is what makes the cast to sockaddr_in valid.
bool resolve_ipv4(const std::string& host, in_addr& address) {
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

void set_timeouts(int fd, int milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Waits for the non-blocking connect to finish; true when it succeeded.
bool finish_connect(int fd) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  for (;;) {
    // Worked out again on each pass, so a poll cut short by a signal waits only for the remaining
    // time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Writable only means that the attempt has ended; SO_ERROR tells a made connection from a
    // refused one.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

}  // namespace

HomerunControl::~HomerunControl() { disconnect(); }

// Resetting to -1 lets this run repeatedly: a second close could hit a descriptor number the
// system has since given to something else.
void HomerunControl::disconnect() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool HomerunControl::connect(const std::string& host, int32_t port) {
  disconnect();
  host_ = host;
  port_ = port;
  in_addr address{};
  if (!resolve_ipv4(host, address)) return false;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = address;
  target.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  if (!connected && errno == EINPROGRESS) connected = finish_connect(fd);
  if (!connected) {
    ::close(fd);
    return false;
  }
  // Back to blocking sends bounded by the socket's own time-out.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  set_timeouts(fd, kSocketTimeoutMs);
  // Stored last, so a failed attempt leaves the handle unconnected, although host_ and port_
  // already name the new target.
  socket_ = fd;
  return true;
}

HomerunControl::FrameRead HomerunControl::receive_frame(Packet& frame) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  // Only the header is asked for at first, because the full length is unknown until its four bytes
  // are in.
  size_t wanted = kHeaderSize;
  frame.assign(kMaxReplySize, 0);
  size_t have = 0;
  while (have < wanted) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{socket_, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // The socket is blocking by now; MSG_DONTWAIT keeps a wake-up without data from holding recv
    // past the deadline.
    ssize_t count = ::recv(socket_, frame.data() + have, wanted - have, MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (count <= 0) break;
    have += static_cast<size_t>(count);
    if (have == kHeaderSize && wanted == kHeaderSize) {
      // The length is stored high byte first: bytes 0x01 0x04 give 260, so wanted becomes 4 + 260
      // + kCrcSize.
      const size_t payload = (static_cast<size_t>(frame[2]) << 8) | frame[3];
      wanted = kHeaderSize + payload + kCrcSize;
      // Checked before reading on, since the buffer holds just kMaxReplySize bytes.
      if (wanted > kMaxReplySize) {
        frame.resize(have);
        return FrameRead::kTooLong;
      }
    }
  }
  frame.resize(have);
  return have == wanted ? FrameRead::kWhole : FrameRead::kCut;
}

ControlReply HomerunControl::exchange(const Packet& request) {
  if (!is_connected()) return failed_reply("Not connected");
  // MSG_NOSIGNAL turns a connection closed by the peer into an error result instead of a SIGPIPE,
  // which by default ends the process.
  ssize_t sent = ::send(socket_, request.data(), request.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(request.size())) {
    disconnect();
    return failed_reply("Send failed");
  }
  Packet frame;
  const FrameRead read = receive_frame(frame);
  if (read != FrameRead::kWhole) {
    // The rest of that frame may still come: no later reply may be read
    // behind it.
    disconnect();
    if (read == FrameRead::kTooLong) return failed_reply("Response too long");
    if (frame.empty()) return failed_reply("No response");
    // Whatever part arrived says best what went wrong ("Response too short",
    // "Incomplete response").
  }
  return parse_reply(frame.data(), frame.size());
}

ControlReply HomerunControl::get_variable(int32_t tuner, const std::string& variable) {
  if (!is_connected()) return failed_reply("Not connected");
  return exchange(get_request_packet(tuner, variable));
}

ControlReply HomerunControl::set_variable(int32_t tuner, const std::string& variable, const std::string& value,
                                          uint32_t lockkey) {
  if (!is_connected()) return failed_reply("Not connected");
  return exchange(set_request_packet(tuner, variable, value, lockkey));
}

// A successful reply with an empty value looks the same as a failed exchange here.
std::string read_lockkey(HomerunControl& control, int32_t tuner) {
  ControlReply reply = control.get_variable(tuner, "lockkey");
  return reply.success ? reply.value : std::string();
}

}  // namespace catalog::homerun
